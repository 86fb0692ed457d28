// Pair starts of a block of bytes, from bit masks. Internal to kconv/.
//
// In Shift_JIS and EUC-JP a first byte of a pair takes the next byte with it, whatever
// that byte is. Within a run of such first-byte candidates the pairs therefore start at
// the run's first byte and at every other byte after it, and the byte after a run ends
// a pair when the run's length is odd.
#pragma once

#include <cstdint>

namespace kconv_detail {

// high: bit k set when byte k of a block can start a pair; byte 0 starts a character.
// The result has bit k set when byte k starts a pair (its second byte is k+1, which may
// be the first byte of the next block when k is the block's last bit).
constexpr uint64_t PairStarts(uint64_t high) {
  constexpr uint64_t even = 0x5555555555555555ull;
  const uint64_t starts = high & ~(high << 1);
  // Adding its start bit clears a run that starts at an even bit (the carry runs through
  // it); runs starting at odd bits stay whole.
  const uint64_t evenRuns = high & ~(high + (starts & even));
  return (evenRuns & even) | (high & ~evenRuns & ~even);
}

static_assert(PairStarts(0b0111) == 0b0101);
static_assert(PairStarts(0b0110) == 0b0010);
static_assert(PairStarts(0b1101'1110) == 0b0100'1010);

}  // namespace kconv_detail
