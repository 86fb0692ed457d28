// The Shift_JIS byte classes, defined once for every layer: the component, the code
// pages, the kanji converters and the pattern library. The lead-byte set is fixed
// (0x81-0x9F, 0xE0-0xFC), whatever code page the text is in.
#pragma once

#include <cstdint>

// A byte that starts a double-byte character.
constexpr bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A byte that can follow a lead byte: 0x40-0x7E and 0x80-0xFC.
constexpr bool IsSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
