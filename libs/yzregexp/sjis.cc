// Shift_JIS to one-unit-per-character decoding for the k option.
#include "libs/yzregexp/sjis.h"

#include <cstring>

namespace yzregexp {

size_t DecodeSjis(const uint8_t* s, size_t n, uint32_t* out) {
  size_t i = 0, u = 0;
  while (i < n) {
    // ASCII runs dominate typical text: widen them 16 bytes at a time.
    if (i + 16 <= n) {
      uint64_t a, b;
      std::memcpy(&a, s + i, 8);
      std::memcpy(&b, s + i + 8, 8);
      if (((a | b) & 0x8080808080808080ULL) == 0) {
        for (size_t j = 0; j < 16; ++j) out[u + j] = s[i + j];
        i += 16;
        u += 16;
        continue;
      }
    }
    const uint8_t c = s[i];
    if (IsSjisLead(c) && i + 1 < n) {
      out[u++] = uint32_t(c) << 8 | s[i + 1];
      i += 2;
    } else {
      out[u++] = c;
      ++i;
    }
  }
  return u;
}

}  // namespace yzregexp
