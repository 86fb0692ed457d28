// Searches in byte ranges: the last occurrence of a byte, and the first occurrence of a
// byte string. Both read only inside the range they are given, at any alignment. Here
// they are the C library's memrchr and memmem; on Windows, whose C runtime has neither,
// our own, sixteen bytes at a time where SSE2 is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(_WIN32)

// The last byte c among p[0..n), or null.
inline const void* FindLastByte(const void* p, int c, size_t n) { return memrchr(p, c, n); }

// The first occurrence of needle[0..m) in hay[0..n), or null; hay itself for m 0.
inline const void* FindBytes(const void* hay, size_t n, const void* needle, size_t m) {
  if (m == 0) return hay;
  return memmem(hay, n, needle, m);
}

#else  // Windows

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The last byte c among p[0..n), or null.
inline const void* FindLastByte(const void* p, int c, size_t n) {
  const auto* s = static_cast<const uint8_t*>(p);
  const auto b = static_cast<uint8_t>(c);
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(b));
  while (n >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
    if (mask) return s + n - 16 + (31 - __builtin_clz(mask));
    n -= 16;
  }
#endif
  while (n > 0) {
    if (s[--n] == b) return s + n;
  }
  return nullptr;
}

// The first occurrence of needle[0..m) in hay[0..n), or null; hay itself for m 0.
// Candidates are the places where both the first and the last byte of the needle sit,
// found sixteen at a time; each is then compared whole.
inline const void* FindBytes(const void* hay, size_t n, const void* needle, size_t m) {
  const auto* h = static_cast<const uint8_t*>(hay);
  const auto* w = static_cast<const uint8_t*>(needle);
  if (m == 0) return h;
  if (m > n) return nullptr;
  if (m == 1) return memchr(h, w[0], n);
  const size_t last = n - m;  // the last place a match can start
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(w[0]));
  const __m128i final = _mm_set1_epi8(static_cast<char>(w[m - 1]));
  for (; i <= last && last - i >= 15; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(z, final))));
    while (mask) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (memcmp(h + at + 1, w + 1, m - 2) == 0) return h + at;
      mask &= mask - 1;
    }
  }
#endif
  for (; i <= last; ++i) {
    const void* f = memchr(h + i, w[0], last - i + 1);
    if (!f) return nullptr;
    i = static_cast<size_t>(static_cast<const uint8_t*>(f) - h);
    if (memcmp(h + i + 1, w + 1, m - 1) == 0) return h + i;
  }
  return nullptr;
}

#endif  // _WIN32
