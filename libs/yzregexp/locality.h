// Whether a pattern looks at nothing but the text it matches, so that where it matches
// does not depend on what lies around that text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yzregexp {

// Reads the n units of a pattern body (bytes, without k). True when it holds no
// anchor (^ $ \A \z \Z \G), word boundary (\b \B), \K, lookaround, group option,
// verb, conditional or \Q quoting, and is not extended: then a match of a line alone
// at a position is also a match at that position of any text the line lies in, and a
// search over many lines meets every line that matches alone (and perhaps others,
// through matches that run across line ends). False also for whatever it cannot
// read with certainty (a class holding [ , \c).
bool LooksOnlyAtMatch(const uint32_t* u, size_t n, bool extended);

}  // namespace yzregexp
