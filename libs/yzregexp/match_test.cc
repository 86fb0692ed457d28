// YzMatch beyond what the perl comparison covers: group pointers, bytes with NULs,
// the k option's characters, and patterns that backtrack without end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/yzregexp/yzregexp.h"

namespace {

// Runs YzMatch and returns the match and group texts ("-" for a group that took no
// part), or "no" / "error: ...".
std::vector<std::string> Match(const char* expr, std::string target) {
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  const int rc = YzMatch(expr, target.data(), target.data() + target.size(), &h, msg);
  std::vector<std::string> r;
  if (rc < 0) r.push_back(std::string("error: ") + msg);
  else if (rc == 0) r.push_back("no");
  else
    for (intptr_t i = 0; i <= h->group_count; ++i)
      r.push_back(h->group_start[i] ? std::string(h->group_start[i], h->group_end[i]) : "-");
  YzRegfree(h);
  return r;
}

using V = std::vector<std::string>;

TEST(Match, GroupsPointIntoTheTarget) {
  std::string t = "tel 03-1234 end";
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  ASSERT_EQ(YzMatch("/(\\d+)-(\\d+)(x)?/", t.data(), t.data() + t.size(), &h, msg), 1);
  ASSERT_EQ(h->group_count, 3);
  EXPECT_EQ(h->group_start[0], t.data() + 4);
  EXPECT_EQ(h->group_end[0], t.data() + 11);
  EXPECT_EQ(h->group_start[2], t.data() + 7);
  EXPECT_EQ(h->group_start[3], nullptr);
  EXPECT_EQ(h->group_end[3], nullptr);
  // No match: the lists stay, every entry null.
  ASSERT_EQ(YzMatch("/(\\d+)-(\\d+)(x)?/", t.data(), t.data() + 3, &h, msg), 0);
  ASSERT_EQ(h->group_count, 3);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(h->group_start[i], nullptr);
  YzRegfree(h);
}

TEST(Match, ByteTargetsWithNuls) {
  using namespace std::string_literals;
  EXPECT_EQ(Match("/b\\0(c+)/", "a\0b\0cc\0"s), (V{"b\0cc"s, "cc"}));
  EXPECT_EQ(Match("/^a.b$/s", "a\0b"s), (V{"a\0b"s}));
  EXPECT_EQ(Match("/[^\\0]+$/", "\0\0xy"s), (V{"xy"}));
  // Without k every byte is a character, Shift_JIS or not.
  EXPECT_EQ(Match("/^..$/", "\x93\xFA"), (V{"\x93\xFA"}));
}

TEST(Match, DoubleByteCharactersWithK) {
  const std::string nihongo = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語
  struct Case {
    const char* expr;
    std::string target;
    V want;
  };
  const Case cases[] = {
      {"/^(.)/k", nihongo, {"\x93\xFA", "\x93\xFA"}},
      {"/^.{3}$/k", nihongo, {nihongo}},
      {"/^.{3}$/", nihongo, {"no"}},
      // 'A' is the trail byte of "ア" (0x83 0x41): no match inside a character.
      {"/A/k", "\x83\x41", {"no"}},
      {"/A/", "\x83\x41", {"A"}},
      // A trail byte 0x5C is not a backslash in the pattern.
      {"/\x83\x5C+/k", "x\x83\x5C\x83\x5C", {"\x83\x5C\x83\x5C"}},
      {"/[\x82\x9F-\x82\xF1]+/k", "\x8A\xBF\x82\xA0\x82\xA2\x83\x41", {"\x82\xA0\x82\xA2"}},
      {"/[^\x82\xA0]/k", "\x82\xA0\x82\xA2", {"\x82\xA2"}},
      {"/\\x{8341}/k", "a\x83\x41", {"\x83\x41"}},
      {"/\\W/k", "a\x83\x41", {"\x83\x41"}},
      // A lead byte at the very end of the target is a character of its own.
      {"/.$/k", "a\x83", {"\x83"}},
      {"/(.)(.)$/k", "\x83\x41\x83", {"\x83\x41\x83", "\x83\x41", "\x83"}},
      {"/\\x83/k", "\x83\x41", {"no"}},
      {"/i/ik", "\x83\x49I", {"I"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Match(c.expr, c.target), c.want) << c.expr;
}

TEST(Match, GlobalOptionStillGivesTheFirstMatch) {
  EXPECT_EQ(Match("/(\\d)/g", "a1b2"), (V{"1", "1"}));
}

TEST(Match, RunawayBacktrackingIsAnError) {
  // Exponential in the target's length: the limits stop each of these quickly.
  const std::string as = std::string(40, 'a') + "cb";
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  char* s = const_cast<char*>(as.data());
  char* e = s + as.size();
  EXPECT_EQ(YzMatch("/(a+)+b/", s, e, &h, msg), YZ_E_LIMIT);
  EXPECT_STREQ(msg, "pattern needs too much backtracking (match limit exceeded)");
  EXPECT_EQ(YzMatch("/(a|aa)+b/k", s, e, &h, msg), YZ_E_LIMIT);
  EXPECT_EQ(YzSubst("s/(a|aa)+b/x/g", s, e, &h, msg), YZ_E_LIMIT);
  EXPECT_EQ(h->out_start, nullptr);
  EXPECT_EQ(YzSplit("/(a*)*b/", s, e, 0, &h, msg), YZ_E_LIMIT);
  const std::string words = std::string(60, 'w') + "!";
  EXPECT_EQ(YzMatch("/^(\\w+\\s?)*$/", const_cast<char*>(words.data()),
                    const_cast<char*>(words.data()) + words.size(), &h, msg),
            YZ_E_LIMIT);
  // A long but linear match is no error.
  const std::string many(1 << 20, 'a');
  EXPECT_EQ(YzMatch("/^(a|b)*$/", const_cast<char*>(many.data()),
                    const_cast<char*>(many.data()) + many.size(), &h, msg),
            1)
      << msg;
  YzRegfree(h);
}

}  // namespace
