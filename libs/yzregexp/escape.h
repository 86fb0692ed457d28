// Escapes that replacement texts and tr lists share. Internal to libyzregexp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yzregexp {

inline int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a \x escape whose digits start at t[*i] (right after the "x"): up to two
// hexadecimal digits, or {HEX...}. Moves *i past them. Null when well formed, else what
// is wrong with it.
inline const char* ReadHexEscape(const char* t, size_t n, size_t* i, uint32_t* v) {
  *v = 0;
  if (*i < n && t[*i] == '{') {
    size_t j = *i + 1;
    while (j < n && t[j] != '}') {
      const int h = HexValue(uint8_t(t[j]));
      if (h < 0 || *v > 0xFFFFFF) return "bad \\x{...} escape";
      *v = *v * 16 + uint32_t(h);
      ++j;
    }
    if (j >= n) return "missing '}' of \\x{...}";
    *i = j + 1;
    return nullptr;
  }
  for (int m = 0; m < 2 && *i < n && HexValue(uint8_t(t[*i])) >= 0; ++m)
    *v = *v * 16 + uint32_t(HexValue(uint8_t(t[(*i)++])));
  return nullptr;
}

}  // namespace yzregexp
