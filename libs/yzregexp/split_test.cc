// YzSplit: the split list's pointers, groups that took no part, k.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/yzregexp/yzregexp.h"

namespace {

TEST(Split, PiecesPointIntoTheTarget) {
  std::string t = "a,b,,c,,";
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  ASSERT_EQ(YzSplit("/,/", t.data(), t.data() + t.size(), 0, &h, msg), 4);
  const char* want[][2] = {{t.data(), t.data() + 1}, {t.data() + 2, t.data() + 3},
                           {t.data() + 4, t.data() + 4}, {t.data() + 5, t.data() + 6}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(h->split_list[2 * i], want[i][0]);
    EXPECT_EQ(h->split_list[2 * i + 1], want[i][1]);
  }
  // A group that took no part is an empty piece inside the target, never null.
  ASSERT_EQ(YzSplit("/(;)|,/", t.data(), t.data() + 3, 0, &h, msg), 3);
  EXPECT_EQ(h->split_list[2], t.data() + 1);
  EXPECT_EQ(h->split_list[3], t.data() + 1);
  YzRegfree(h);
}

std::vector<std::string> Split(const char* expr, std::string t, int limit) {
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  const int n = YzSplit(expr, t.data(), t.data() + t.size(), limit, &h, msg);
  std::vector<std::string> r;
  if (n < 0) r.push_back(std::string("error: ") + msg);
  for (int i = 0; i < n; ++i) r.emplace_back(h->split_list[2 * i], h->split_list[2 * i + 1]);
  YzRegfree(h);
  return r;
}

using V = std::vector<std::string>;

TEST(Split, CharactersWithK) {
  // A lead byte at the end stands alone; without k bytes are split.
  EXPECT_EQ(Split("//k", "\x93\xFA" "a\x83", 0), (V{"\x93\xFA", "a", "\x83"}));
  EXPECT_EQ(Split("//", "\x93\xFA", 0), (V{"\x93", "\xFA"}));
  // The trail byte '|' (0x7C) of 0x83 0x7C is no separator with k.
  EXPECT_EQ(Split("/\\|/k", "a\x83\x7C|b", 0), (V{"a\x83\x7C", "b"}));
  EXPECT_EQ(Split("/\\|/", "a\x83\x7C|b", 0), (V{"a\x83", "", "b"}));
  EXPECT_EQ(Split("/,/", "a,b", INT32_MIN), (V{"a", "b"}));
}

}  // namespace

// Each call has a budget: however many match attempts it makes, and however many
// pieces it would make, it ends with YZ_E_LIMIT instead of running for minutes or
// taking gigabytes.
TEST(Budget, CallsEndWithTheLimitError) {
  struct Case {
    const char* fn;
    const char* expr;
    std::string target;
  } cases[] = {
      // Every attempt scans to the end of the target: quadratic in it.
      {"match", "/(a{1000}){1000}/", std::string(999999, 'a')},
      {"match", "/(a{1000}){1000}/", std::string(500000, 'a') + "b" + std::string(500000, 'a')},
      {"split", "/(a{1000}){1000}/", std::string(999999, 'a')},
      {"subst", "s/(a{1000}){1000}/x/g", std::string(999999, 'a')},
      // One piece a byte: more pieces than one call may make.
      {"split", "//", std::string(5000000, 'x')},
  };
  for (Case& c : cases) {
    YzRegexp* h = nullptr;
    char msg[YZ_MSG_SIZE];
    char* s = c.target.data();
    char* e = s + c.target.size();
    int32_t rc = c.fn[0] == 'm'   ? YzMatch(c.expr, s, e, &h, msg)
                 : c.fn[1] == 'p' ? YzSplit(c.expr, s, e, 0, &h, msg)
                                  : YzSubst(c.expr, s, e, &h, msg);
    EXPECT_EQ(rc, YZ_E_LIMIT) << c.fn << " " << c.expr << ": " << msg;
    YzRegfree(h);
  }
}
