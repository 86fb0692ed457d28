// The forms of DetectCode's block walk (internal to kconv/): each processor takes the
// fastest one it has; the tests run every form the processor can run.
#pragma once

namespace kconv_detail {

enum class DetectWalk { kPlain, kPopcnt, kAvx2 };

// Whether this processor can run the form.
bool CanRunDetectWalk(DetectWalk walk);
// Makes DetectCode use the form from now on (one the processor can run); returns the
// form used before.
DetectWalk UseDetectWalk(DetectWalk walk);

}  // namespace kconv_detail
