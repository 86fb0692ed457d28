// Shift_JIS lead bytes and character search.
#include "core/sjis.h"

const bool kSjisLead[256] = {
#define Y true
#define N false
    // 0x00-0x7F
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    // 0x80-0x9F: 0x81-0x9F lead
    N, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y,
    // 0xA0-0xDF: single-byte katakana
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    // 0xE0-0xFF: 0xE0-0xFC lead
    Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, N, N, N,
#undef Y
#undef N
};

const char* FindFirstChar(const char* s, char c) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (IsSjisLead(*p)) {
      if (!*++p) break;
      continue;
    }
    if (*p == static_cast<unsigned char>(c)) return reinterpret_cast<const char*>(p);
  }
  return nullptr;
}

const char* FindLastChar(const char* s, char c) {
  const char* hit = nullptr;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (IsSjisLead(*p)) {
      if (!*++p) break;
      continue;
    }
    if (*p == static_cast<unsigned char>(c)) hit = reinterpret_cast<const char*>(p);
  }
  return hit;
}
