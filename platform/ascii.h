// Runs of ASCII, sixteen at a time, narrowed from UTF-16 or widened to it: the fast
// path that the code-page conversions and the kanji converters share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The length, in units, of the run of little-endian UTF-16 units below 0x80 at the
// start of s[0..units) (2*units bytes, any alignment). With kStore, the run is also
// narrowed to bytes at d, which has room for `units` bytes; bytes behind the run may be
// overwritten. Without kStore, d is not used.
template <bool kStore = true>
inline size_t NarrowAsciiRun(const uint8_t* s, size_t units, uint8_t* d) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  while (units - i >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 16));
    if constexpr (kStore) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
    }
    // Two mask bits per unit, set for the units that are ASCII.
    const unsigned ascii =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero))) |
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(b, high), zero)))
            << 16;
    if (ascii != 0xFFFFFFFFu) return i + static_cast<size_t>(__builtin_ctz(~ascii)) / 2;
    i += 16;
  }
  // Fewer than 16 left: blocks of 8 (or of 4 when there are fewer than 8 in all), the
  // last block ending at the end and so reading again some units already seen.
  const size_t block = units >= 8 ? 8 : 4;
  while (i < units && units >= block) {
    const size_t at = units - i >= block ? i : units - block;
    __m128i a;
    if (block == 8) {
      a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * at));
    } else {
      uint64_t w;
      std::memcpy(&w, s + 2 * at, 8);
      a = _mm_cvtsi64_si128(static_cast<long long>(w));
    }
    if constexpr (kStore) {
      const __m128i packed = _mm_packus_epi16(a, a);
      if (block == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + at), packed);
      } else {
        const int four = _mm_cvtsi128_si32(packed);
        std::memcpy(d + at, &four, 4);
      }
    }
    const unsigned all = block == 8 ? 0xFFFFu : 0xFFu;
    const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero))) & all;
    if (ascii != all) return at + static_cast<size_t>(__builtin_ctz(~ascii)) / 2;
    i = at + block;
  }
#endif
  while (i < units && s[2 * i + 1] == 0 && s[2 * i] < 0x80) {
    if constexpr (kStore) d[i] = s[2 * i];
    ++i;
  }
  return i;
}

// The length of the run of bytes below 0x80 at the start of s[0..n). With kStore, the
// run is also widened to little-endian UTF-16 units at d, which has room for 2n bytes
// (any alignment); bytes behind the run may be overwritten. Without kStore, d is not
// used.
template <bool kStore = true>
inline size_t WidenAsciiRun(const uint8_t* s, size_t n, uint8_t* d) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if constexpr (kStore) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
  // Fewer than 16 left: as in NarrowAsciiRun, blocks of 8 or 4, the last one ending at
  // the end.
  const size_t block = n >= 8 ? 8 : 4;
  while (i < n && n >= block) {
    const size_t at = n - i >= block ? i : n - block;
    __m128i v;
    if (block == 8) {
      v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at));
    } else {
      int four;
      std::memcpy(&four, s + at, 4);
      v = _mm_cvtsi32_si128(four);
    }
    if constexpr (kStore) {
      const __m128i wide = _mm_unpacklo_epi8(v, zero);
      if (block == 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * at), wide);
      else _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * at), wide);
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v)) & (block == 8 ? 0xFFu : 0xFu);
    if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
    i = at + block;
  }
#else
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (w & 0x8080808080808080ull) break;
    if constexpr (kStore) {
      for (int k = 0; k < 8; ++k) {
        d[2 * (i + k)] = s[i + k];
        d[2 * (i + k) + 1] = 0;
      }
    }
    i += 8;
  }
#endif
  while (i < n && s[i] < 0x80) {
    if constexpr (kStore) {
      d[2 * i] = s[i];
      d[2 * i + 1] = 0;
    }
    ++i;
  }
  return i;
}
