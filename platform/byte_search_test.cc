#include "platform/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

const void* NaiveLast(const std::string& s, size_t from, size_t n, char c) {
  for (size_t i = n; i > 0; --i)
    if (s[from + i - 1] == c) return s.data() + from + i - 1;
  return nullptr;
}

const void* NaiveFind(const std::string& hay, size_t from, size_t n, const std::string& needle) {
  auto begin = hay.begin() + static_cast<std::ptrdiff_t>(from);
  auto end = begin + static_cast<std::ptrdiff_t>(n);
  auto it = std::search(begin, end, needle.begin(), needle.end());
  return it == end && !needle.empty() ? nullptr : hay.data() + (it - hay.begin());
}

// Every length up to a few blocks, at every alignment, over a small alphabet so that
// partial matches abound; the answers of a plain loop are the oracle.
TEST(ByteSearch, AgreesWithAPlainLoop) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::string s(80, 'a');
    for (char& c : s) c = static_cast<char>('a' + rng() % 3);
    const size_t from = rng() % 16, n = rng() % (s.size() - from + 1);
    for (char c : {'a', 'b', 'c', 'z'}) ASSERT_EQ(FindLastByte(s.data() + from, c, n), NaiveLast(s, from, n, c));
    for (size_t m = 0; m <= 20; ++m) {
      const size_t at = rng() % s.size();
      std::string needle = s.substr(at, m);
      if (round % 4 == 0 && !needle.empty()) needle.back() = 'z';
      ASSERT_EQ(FindBytes(s.data() + from, n, needle.data(), needle.size()), NaiveFind(s, from, n, needle))
          << "round " << round << " m " << m;
    }
  }
}

// Reads stay inside the range: a match that would need the byte after it is none.
TEST(ByteSearch, StaysInsideTheRange) {
  const std::string s = "0123456789abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(FindBytes(s.data(), 21, "jk", 2), s.data() + 19);
  EXPECT_EQ(FindBytes(s.data(), 20, "jk", 2), nullptr);
  EXPECT_EQ(FindLastByte(s.data() + 1, '0', 35), nullptr);
  EXPECT_EQ(FindLastByte(s.data(), 'z', 35), nullptr);
}

}  // namespace
