// Vector scanners over text, beside the ASCII runs of platform/ascii.h: the first NUL
// unit of UTF-16, whether bytes or UTF-16 units are plain ASCII, and widening plain
// ASCII to UTF-16.
// Each works at any alignment and never reads outside the range it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/wintypes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The index of the first unit U+0000 among the little-endian UTF-16 units
// s[0..units) (2*units bytes), or units. Thirty-two units at a time.
inline size_t FindZeroUnit(const uint8_t* s, size_t units) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; units - i >= 32; i += 32) {
    const auto* q = reinterpret_cast<const __m128i*>(s + 2 * i);
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(q), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(q + 1), zero);
    const __m128i c = _mm_cmpeq_epi16(_mm_loadu_si128(q + 2), zero);
    const __m128i d = _mm_cmpeq_epi16(_mm_loadu_si128(q + 3), zero);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
  }
#endif
  while (i < units && (s[2 * i] | s[2 * i + 1]) != 0) ++i;
  return i;
}
inline size_t FindZeroUnit(const OLECHAR* s, size_t units) {
  return FindZeroUnit(reinterpret_cast<const uint8_t*>(s), units);
}

// The length of the run of bytes 0x01-0x7F at the start of p[0..n): it ends at a NUL,
// at a byte of 0x80 or more, or at n. Sixteen bytes at a time.
inline size_t PlainAsciiRun(const uint8_t* p, size_t n) {
  size_t j = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; n - j >= 16; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v)) |
                       static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    if (m != 0) return j + static_cast<size_t>(__builtin_ctz(m));
  }
#endif
  while (j < n && p[j] - 1u < 0x7Fu) ++j;  // 0x01-0x7F
  return j;
}

// Whether the size bytes at p are all 0x01-0x7F, eight at a time.
inline bool IsPlainAscii(const unsigned char* p, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // A byte of 0x80 or more sets its high bit; with none such, a NUL borrows from it.
  auto clean = [](uint64_t w) { return ((w | (w - kOnes)) & kHigh) == 0; };
  auto load8 = [](const unsigned char* q) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    return w;
  };
  if (size < 8) {
    for (size_t i = 0; i < size; ++i)
      if (p[i] - 1u >= 0x7Fu) return false;
    return true;
  }
  for (size_t i = 0; i + 8 < size; i += 8)
    if (!clean(load8(p + i))) return false;
  return clean(load8(p + size - 8));  // the last eight, overlapping
}

// Whether the units s[0..units) are all U+0001-U+007F, eight at a time.
inline bool IsPlainAsciiUnits(const OLECHAR* s, size_t units) {
#if defined(__SSE2__)
  if (units >= 8) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(0x80);
    // Compared as signed: units from U+8000 on are below 1.
    auto clean = [&](size_t i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      return _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi16(v, zero), _mm_cmplt_epi16(v, top))) == 0xFFFF;
    };
    for (size_t i = 0; i + 8 < units; i += 8)
      if (!clean(i)) return false;
    return clean(units - 8);  // the last eight, overlapping
  }
#endif
  for (size_t i = 0; i < units; ++i)
    if (static_cast<uint16_t>(s[i]) - 1u >= 0x7Fu) return false;
  return true;
}

// Widens size bytes below 0x80 into the UTF-16 units d, eight at a time.
inline void WidenPlainAscii(const unsigned char* p, size_t size, OLECHAR* d) {
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) d[i] = p[i];
    return;
  }
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto eight = [&](size_t i) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
  };
  for (size_t i = 0; i + 8 < size; i += 8) eight(i);
  eight(size - 8);  // the last eight, overlapping
#else
  for (size_t i = 0; i < size; ++i) d[i] = p[i];
#endif
}
