// The hexadecimal digit rule shared by ByteArray (mode 1) and URL decoding: it never
// refuses a character, it maps digits and A-F/a-f to their values and any other
// character by the same arithmetic (8-bit wrap-around).
#pragma once

#include <cstdint>

inline uint8_t HexDigitValue(uint8_t c) {
  if (c <= '9') return static_cast<uint8_t>(c - 0x30);
  if (c <= 'F') return static_cast<uint8_t>(c - 0x37);
  return static_cast<uint8_t>(c - 0x57);
}

// The byte of two digits: (value of hi) << 4 | value of lo, kept to 8 bits.
inline uint8_t HexPairValue(uint8_t hi, uint8_t lo) {
  return static_cast<uint8_t>(HexDigitValue(hi) << 4 | HexDigitValue(lo));
}
