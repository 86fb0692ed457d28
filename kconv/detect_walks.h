// The forms of DetectCode's block walk (internal to kconv/): each processor takes the
// fastest one it has; the tests run every form the processor can run. And its walk in
// pieces, which long buffers take.
#pragma once

#include <cstddef>

namespace kconv_detail {

enum class DetectWalk { kPlain, kPopcnt, kAvx2 };

// Whether this processor can run the form.
bool CanRunDetectWalk(DetectWalk walk);
// Makes DetectCode use the form from now on (one the processor can run); returns the
// form used before.
DetectWalk UseDetectWalk(DetectWalk walk);

// DetectCode as long buffers take it: in pieces of about `piece` bytes, each starting
// after a byte below 0x80.
int DetectCodeInPieces(const char* bytes, size_t n, size_t piece);

}  // namespace kconv_detail
