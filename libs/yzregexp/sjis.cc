// Shift_JIS to one-unit-per-character decoding for the k option.
#include "libs/yzregexp/sjis.h"

namespace yzregexp {

size_t DecodeSjis(const uint8_t* s, size_t n, uint32_t* out) {
  size_t i = 0, u = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      // ASCII runs dominate typical text: copy them without the lead test.
      out[u++] = b;
      ++i;
    } else if (IsSjisLead(b) && i + 1 < n) {
      out[u++] = uint32_t(b) << 8 | s[i + 1];
      i += 2;
    } else {
      out[u++] = b;
      ++i;
    }
  }
  return u;
}

}  // namespace yzregexp
