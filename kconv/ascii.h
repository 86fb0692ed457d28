// Runs of 7-bit bytes, copied 16 at a time: the common stretch of every converter.
// Internal to kconv/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kconv_detail {

// Copies the run of bytes below 0x80 at the start of s[0..n) to d and returns its
// length. REQUIRES: d has room for n bytes; bytes of d behind the run may be
// overwritten (the caller writes over them next).
inline size_t CopyAsciiRun(const uint8_t* s, size_t n, uint8_t* d) {
  size_t i = 0;
#if defined(__SSE2__)
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#else
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    std::memcpy(d + i, &w, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
#endif
  while (i < n && s[i] < 0x80) {
    d[i] = s[i];
    ++i;
  }
  return i;
}

}  // namespace kconv_detail
