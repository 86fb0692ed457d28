// The record and handle contract: field positions, reuse of the compiled expression,
// messages, and errors as negative results that leave the handle usable.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "libs/yzregexp/engine.h"
#include "libs/yzregexp/yzregexp.h"

namespace yzregexp {
namespace {

// Offsets are counted in pointer sizes, so the same expectations hold for 32-bit and 64-bit
// builds. The total of 11 slots makes group_count, in slot 10, the last field.
TEST(Record, PointerSizedFieldsInTheirPlaces) {
  constexpr size_t p = sizeof(void*);
  static_assert(sizeof(intptr_t) == p);
  EXPECT_EQ(offsetof(YzRegexp, out_start), 0 * p);
  EXPECT_EQ(offsetof(YzRegexp, out_end), 1 * p);
  EXPECT_EQ(offsetof(YzRegexp, split_list), 3 * p);
  EXPECT_EQ(offsetof(YzRegexp, engine), 4 * p);
  EXPECT_EQ(offsetof(YzRegexp, group_start), 8 * p);
  EXPECT_EQ(offsetof(YzRegexp, group_end), 9 * p);
  EXPECT_EQ(offsetof(YzRegexp, group_count), 10 * p);
  EXPECT_EQ(sizeof(YzRegexp), 11 * p);
}

// Begin raises this count before it compiles, so failed attempts are included. The handle must
// already have an engine.
size_t Compiles(YzRegexp* h) { return static_cast<Engine*>(h->engine)->compiles; }

TEST(Handle, KeepsTheCompiledExpressionUntilAnotherComes) {
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  std::string lines[] = {"abc 12", "no digits", "x 7"};
  int hits = 0;
  // The calls return 1, 0 and 1; an error would be negative and spoil the sum.
  for (std::string& l : lines) hits += YzMatch("/(\\d+)/", l.data(), l.data() + l.size(), &h, msg);
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(Compiles(h), 1u);
  YzRegexp* first = h;
  std::string t = "a-b";
  EXPECT_EQ(YzMatch("/-/", t.data(), t.data() + t.size(), &h, msg), 1);
  EXPECT_EQ(YzMatch("/-/", t.data(), t.data() + t.size(), &h, msg), 1);
  EXPECT_EQ(Compiles(h), 2u);
  // The same text for another function is another expression (split reads " " and
  // /^/ its own way).
  EXPECT_EQ(YzSplit("/-/", t.data(), t.data() + t.size(), 0, &h, msg), 2);
  EXPECT_EQ(Compiles(h), 3u);
  // Begin makes a record just when the handle is null, so the address survives each recompile.
  EXPECT_EQ(h, first);
  YzRegfree(h);
}

TEST(Handle, ChainsTransliterationsThroughOneHandle) {
  // As a caller does for case and width changes: each step reads the previous output.
  const char* steps[] = {"tr/a-z/A-Z/k", "tr/\x82\x81-\x82\x9A/\x82\x60-\x82\x79/k",
                         "tr/A-Z/a-z/"};
  std::string text = "ab\x82\x81\x82\x82z";  // "abａｂz"
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  for (const char* e : steps) {
    ASSERT_GE(YzTrans(e, text.data(), text.data() + text.size(), &h, msg), 0) << msg;
    // The copy must be taken before the next call, since Begin resets out_start and out_end.
    text.assign(h->out_start, h->out_end);
  }
  // The last step has no k and works on bytes. The trail bytes 0x60 and 0x61 of the wide letters
  // lie outside A-Z (0x41 to 0x5A), so it lowers just the plain letters.
  EXPECT_EQ(text, "ab\x82\x60\x82\x61z");  // "abＡＢz"
  YzRegfree(h);
}

TEST(Handle, MessageIsEmptyOnSuccessAndNoMatch) {
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE] = "stale";
  std::string t = "abc";
  EXPECT_EQ(YzMatch("/x/", t.data(), t.data() + t.size(), &h, msg), 0);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(YzMatch("/b/", t.data(), t.data() + t.size(), &h, nullptr), 1);
  // An empty target may come as two null pointers.
  EXPECT_EQ(YzMatch("/^$/", nullptr, nullptr, &h, msg), 1);
  // Begin swaps the two nulls for the engine's own byte with length 0, so ^ still matches once and
  // the output is the replacement alone.
  EXPECT_EQ(YzSubst("s/^/x/", nullptr, nullptr, &h, msg), 1);
  EXPECT_EQ(std::string(h->out_start, h->out_end), "x");
  EXPECT_EQ(YzSplit("/,/", nullptr, nullptr, -1, &h, msg), 0);
  YzRegfree(h);
  YzRegfree(nullptr);
}

TEST(Handle, ErrorsAreNegativeWithAMessageAndLeaveTheHandleUsable) {
  struct Bad {
    char fn;  // m s t p
    const char* expr;
    int code;
    const char* message;
  };
  // An error found at the end of the pattern is reported just past its last byte. In /(ab/ the
  // body takes offsets 1 to 3, so the message says 4; in m{a[} it takes 2 and 3, which gives 4
  // again.
  const Bad cases[] = {
      {'m', "/(ab/", YZ_E_SYNTAX, "missing closing parenthesis at offset 4 of the expression"},
      {'m', "m{a[}", YZ_E_SYNTAX, "missing terminating ] for character class at offset 4"},
      {'m', "/a{3,2}/", YZ_E_SYNTAX, "numbers out of order"},
      // k: the offset counts bytes, not characters.
      {'m', "/\x93\xFA(/k", YZ_E_SYNTAX, "missing closing parenthesis at offset 4"},
      {'m', "/abc", YZ_E_SYNTAX, "no closing '/'"},
      {'m', "/abc/z", YZ_E_SYNTAX, "unknown option 'z'"},
      {'m', nullptr, YZ_E_SYNTAX, "no expression"},
      {'s', "s/a/$x/", YZ_E_SYNTAX, "variables are not supported"},
      {'s', "s/(a/b/", YZ_E_SYNTAX, "missing closing parenthesis"},
      {'s', "tr/a/b/", YZ_E_SYNTAX, "expression must be s/"},
      {'t', "tr/z-a/x/", YZ_E_SYNTAX, "invalid range"},
      {'t', "tr/a/b/x", YZ_E_SYNTAX, "unknown option 'x'"},
      {'p', "/[/", YZ_E_SYNTAX, "missing terminating ]"},
      {'p', "s/a/b/", YZ_E_SYNTAX, "expression must be m/"},
  };
  // One handle goes through the whole table, so from the second case on each error follows a
  // successful /a/ match and must clear the group pointers which that match set.
  YzRegexp* h = nullptr;
  std::string t = "aaa";
  for (const Bad& c : cases) {
    char msg[YZ_MSG_SIZE] = "";
    char* s = t.data();
    char* e = s + t.size();
    int rc = c.fn == 'm'   ? YzMatch(c.expr, s, e, &h, msg)
             : c.fn == 's' ? YzSubst(c.expr, s, e, &h, msg)
             : c.fn == 't' ? YzTrans(c.expr, s, e, &h, msg)
                           : YzSplit(c.expr, s, e, 0, &h, msg);
    EXPECT_EQ(rc, c.code) << (c.expr ? c.expr : "null");
    EXPECT_NE(std::string(msg).find(c.message), std::string::npos)
        << (c.expr ? c.expr : "null") << " gave: " << msg;
    // Begin stores the new record in the handle before it looks at the expression, so even the
    // first failing case leaves h set.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->out_start, nullptr);
    EXPECT_EQ(h->split_list, nullptr);
    EXPECT_EQ(h->group_start, nullptr);
    // The next call on the same handle works.
    EXPECT_EQ(YzMatch("/a/", s, e, &h, msg), 1);
    EXPECT_STREQ(msg, "");
  }
  char msg[YZ_MSG_SIZE];
  EXPECT_EQ(YzMatch("/a/", t.data() + 2, t.data(), &h, msg), YZ_E_TARGET);
  EXPECT_EQ(YzMatch("/a/", t.data(), nullptr, &h, msg), YZ_E_TARGET);
  // Without a handle there is no record to clear, so Fail just writes the message; h keeps its
  // record and is freed below.
  EXPECT_EQ(YzMatch("/a/", t.data(), t.data() + 1, nullptr, msg), YZ_E_TARGET);
  YzRegfree(h);
}

TEST(Handle, LongMessagesAreCutToTheBuffer) {
  // A pattern error's text plus offset stays within 255 bytes and NUL-terminated.
  std::string expr = "/" + std::string(300, '(') + "/";
  // The spare bytes behind YZ_MSG_SIZE hold 'Z', so a terminator written one byte too far would
  // show at msg[YZ_MSG_SIZE].
  char msg[YZ_MSG_SIZE + 8];
  std::fill(std::begin(msg), std::end(msg), 'Z');
  YzRegexp* h = nullptr;
  std::string t = "a";
  EXPECT_LT(YzMatch(expr.c_str(), t.data(), t.data() + 1, &h, msg), 0);
  EXPECT_LT(std::string(msg).size(), size_t(YZ_MSG_SIZE));
  EXPECT_EQ(msg[YZ_MSG_SIZE], 'Z');
  YzRegfree(h);
}

}  // namespace
}  // namespace yzregexp
