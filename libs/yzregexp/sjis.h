// The k option's view of Shift_JIS text: one 32-bit code unit per character, a
// double-byte character as lead * 256 + trail, every other byte as its own value, so
// that PCRE2's 32-bit library and the tr tables see one unit per character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sjis.h"

namespace yzregexp {

// The fixed lead-byte set: 0x81-0x9F and 0xE0-0xFC (platform/sjis.h).
using ::IsSjisLead;

// Bytes a unit stands for: 2 for a double-byte character, 1 otherwise.
inline size_t UnitWidth(uint32_t u) { return u > 0xFF ? 2 : 1; }

// True when u can be written back as one character: a byte, or a lead byte followed by
// any byte.
inline bool IsSjisUnit(uint32_t u) { return u <= 0xFF || (u <= 0xFFFF && IsSjisLead(uint8_t(u >> 8))); }

// True for a double-byte unit of a valid Shift_JIS form: a lead byte and a trail byte
// 0x40-0x7E or 0x80-0xFC.
inline bool IsValidDouble(uint32_t u) {
  const uint32_t t = u & 0xFF;
  return u > 0xFF && u <= 0xFFFF && IsSjisLead(uint8_t(u >> 8)) && t >= 0x40 && t <= 0xFC &&
         t != 0x7F;
}

// Place of a unit among all characters in code order: bytes first, then the valid
// double-byte characters (188 for each lead byte). u must be a byte or IsValidDouble.
inline size_t CharIndex(uint32_t u) {
  if (u <= 0xFF) return u;
  const uint32_t lead = u >> 8, t = u & 0xFF;
  const uint32_t li = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  return 256 + li * 188 + (t < 0x7F ? t - 0x40 : t - 0x41);
}

// Decodes n bytes of s into out (room for n units) and returns the number of units. A
// lead byte and the byte after it make one unit; a lead byte at the very end is a unit
// of its own.
size_t DecodeSjis(const uint8_t* s, size_t n, uint32_t* out);

}  // namespace yzregexp
