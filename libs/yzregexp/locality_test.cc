// LooksOnlyAtMatch: which patterns look at nothing but their match.
#include "libs/yzregexp/locality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Local(const std::string& p, bool extended = false) {
  std::vector<uint32_t> u(p.begin(), p.end());
  for (size_t i = 0; i < p.size(); ++i) u[i] = static_cast<unsigned char>(p[i]);
  return yzregexp::LooksOnlyAtMatch(u.data(), u.size(), extended);
}

TEST(LooksOnlyAtMatch, Table) {
  struct Case {
    const char* pattern;
    bool local;
  } cases[] = {
      {"ERROR", true}, {"[0-9]{4}ms", true}, {"(a|b)+c", true}, {"(?:ab)*", true},
      {"(?>a+)b", true}, {"[^a]\\d\\s\\w.", true}, {"(x)\\1", true}, {"\\x{41}\\p{L}", true},
      {"[]^$]", true}, {"[\\]x]", true}, {"a\\.b\\/c", true}, {"", true},
      // Anchors, boundaries, lookaround, options, verbs, quoting: they look around.
      {"^a", false}, {"a$", false}, {"\\ba", false}, {"\\Ba", false}, {"\\Aa", false},
      {"a\\z", false}, {"a\\Z", false}, {"\\Ga", false}, {"a\\Kb", false}, {"a(?=b)", false},
      {"(?<=a)b", false}, {"(?<!a)b", false}, {"(?!a)b", false}, {"(?i)a", false},
      {"(?<n>a)", false}, {"(*UTF)a", false}, {"(?(1)a|b)", false}, {"\\Q^\\E", false},
      {"\\p{^L}", false},
      // What the scan cannot read with certainty.
      {"[[:alpha:]]", false}, {"\\c^", false}, {"[\\c]]", false}, {"a\\", false}, {"[ab", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Local(c.pattern), c.local) << c.pattern;
  EXPECT_FALSE(Local("a b", true));  // extended: comments can hold anything
}

}  // namespace
