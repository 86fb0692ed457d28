// SortStrings: the key rule, the order, and agreement with a reference sort.
#include "files/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Sorted(std::vector<std::string> in, bool desc, size_t offset, size_t length) {
  std::vector<char*> p;
  for (std::string& s : in) p.push_back(s.data());
  SortStrings(p.data(), p.size(), desc, offset, length);
  return std::vector<std::string>(p.begin(), p.end());
}

using V = std::vector<std::string>;

TEST(SortStrings, KeyRule) {
  struct Case {
    V in;
    bool desc;
    size_t offset, length;
    V out;
  } cases[] = {
      {{"b", "a", "c"}, false, 0, 0, {"a", "b", "c"}},
      {{"b", "a", "c"}, true, 0, 0, {"c", "b", "a"}},
      {{"x-b", "y-a"}, false, 2, 0, {"y-a", "x-b"}},
      // Shorter than the offset: compared whole ("a" < "x-b" < "y-a" by whole text).
      {{"y-a", "a"}, false, 2, 0, {"a", "y-a"}},
      // A key of length 1 at offset 1: only the second byte counts...
      {{"zb9", "ya1"}, false, 1, 1, {"ya1", "zb9"}},
      // ...unless a remainder is shorter than the length: then the remainders whole.
      {{"zb", "yab"}, false, 1, 5, {"yab", "zb"}},
      {{"ab", "a", ""}, false, 0, 0, {"", "a", "ab"}},  // a prefix comes first
      {{"\xE0", "\x7F", "a"}, false, 0, 0, {"a", "\x7F", "\xE0"}},  // unsigned bytes
      {{"B", "a", "A", "b"}, false, 0, 0, {"A", "B", "a", "b"}},    // case-sensitive
      {{"only"}, false, 0, 0, {"only"}},
      {{}, false, 0, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(c.in, c.desc, c.offset, c.length), c.out);
}

// Against std::sort with the same key, on shapes that trouble quicksorts: random,
// sorted, reversed, all equal, few distinct values, organ pipe; and strings that share
// long beginnings, which the whole-string sort's buckets cannot tell apart.
TEST(SortStrings, AgreesWithReferenceOnManyShapes) {
  std::mt19937 rng(7);
  auto word = [&](size_t len, int alphabet) {
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>('!' + rng() % alphabet));
    return s;
  };
  for (size_t n : {2u, 3u, 17u, 1000u, 20000u}) {
    V random, few, shared;
    for (size_t i = 0; i < n; ++i) {
      random.push_back(word(1 + rng() % 12, 90));
      few.push_back(word(3, 2));
      // Beyond the first 8 bytes, or ending within them: "shared-pr", "shared-", ...
      shared.push_back(std::string("shared-prefix").substr(0, 6 + rng() % 8) + word(rng() % 4, 3));
    }
    V sorted = random;
    std::sort(sorted.begin(), sorted.end());
    V reversed(sorted.rbegin(), sorted.rend());
    V equal(n, "same");
    V organ = sorted;
    std::reverse(organ.begin() + static_cast<long>(n / 2), organ.end());
    for (const V* in : {&random, &few, &shared, &sorted, &reversed, &equal, &organ}) {
      for (bool desc : {false, true}) {
        V expect = *in;
        std::sort(expect.begin(), expect.end(), [&](const std::string& a, const std::string& b) {
          return desc ? a > b : a < b;
        });
        ASSERT_EQ(Sorted(*in, desc, 0, 0), expect) << n;
      }
      // Fixed-length keys at an offset: the sequence of keys must be ordered.
      V keyed;
      for (const std::string& s : *in) keyed.push_back("##" + s + "xyzxyzxyzxyz");
      V out = Sorted(keyed, false, 2, 4);
      for (size_t i = 1; i < out.size(); ++i) ASSERT_LE(out[i - 1].substr(2, 4), out[i].substr(2, 4));
      V a = out, b = keyed;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b);  // nothing lost or duplicated
    }
  }
}

}  // namespace
