// Japanese code conversion: the one entry point ConvertCode, and the JIS X 0208 pair
// arithmetic that other folders share.
//
// Codes are those of kconv/detect.h: 1 Shift_JIS, 2 EUC-JP, 3 JIS, 4 UTF-16LE, 5 UTF-8
// (0 as intype: detect). Shift_JIS, EUC-JP and JIS convert into each other directly;
// UTF-16 goes through the code page's platform conversion (the Shift_JIS side is text
// in that code page, 932 normally); UTF-8 through our own UTF-8/UTF-16 transcoder. Every
// other pair is a chain of these through Shift_JIS or UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kconv/detect.h"
#include "platform/wintypes.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// Converts bytes[0..n) from intype to outtype and returns a new buffer of
// *outLength bytes, followed by a NUL. Fewer than 2 bytes, the same code twice, a code
// outside 1-5, or a pair without a conversion give a copy. intype 0 detects (ASCII is
// taken as Shift_JIS). Invalid bytes are converted by rule, never reported; UTF-8 input
// ends at its first invalid byte for the codes 1-3. Null with *outLength 0 only when
// memory cannot be had. The input is only read, never past n.
std::unique_ptr<char[]> ConvertCode(const char* bytes, size_t n, int intype, int outtype,
                                    size_t* outLength, UINT codepage);

// JIS X 0208 row/cell bytes (0x21-0x7E each) to the Shift_JIS pair, as (s1 << 8) | s2.
// No range test: any two bytes give two bytes.
constexpr uint16_t JisToSjisCode(int j1, int j2) {
  int s1 = ((j1 - 0x21) >> 1) + 0x81;
  if (s1 > 0x9F) s1 += 0x40;
  int s2;
  if (j1 & 1) {
    s2 = j2 + 0x1F;
    if (s2 >= 0x7F) ++s2;
  } else {
    s2 = j2 + 0x7E;
  }
  return static_cast<uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

// A Shift_JIS pair (lead 0x81-0x9F or 0xE0-0xFC) to its JIS X 0208 row/cell bytes, as
// (j1 << 8) | j2. No range test: any two bytes give two bytes.
constexpr uint16_t SjisToJisCode(int s1, int s2) {
  int j1 = s1 <= 0x9F ? 2 * (s1 - 0x71) + 1 : 2 * (s1 - 0xB1) + 1;
  if (s2 > 0x7F) --s2;
  int j2;
  if (s2 >= 0x9E) {
    j2 = s2 - 0x7D;
    ++j1;
  } else {
    j2 = s2 - 0x1F;
  }
  return static_cast<uint16_t>(((j1 & 0xFF) << 8) | (j2 & 0xFF));
}

#pragma GCC visibility pop
