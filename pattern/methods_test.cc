// The string and byte-array pattern methods, called late bound as a script does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/script.h"

using namespace script;
using Strings = std::vector<std::string>;

namespace {

// The lower bound of an array result (every array result has 0).
LONG LowerBound(const Value& v) {
  LONG lo = -1;
  if (v.vt() & VT_ARRAY) SafeArrayGetLBound(v.v.parray, 1, &lo);
  return lo;
}

// The pieces of an array of byte arrays.
Strings ByteArrays(const Value& v) {
  Strings out;
  if (v.vt() != (VT_ARRAY | VT_VARIANT)) return out;
  auto* e = static_cast<const VARIANT*>(v.v.parray->pvData);
  for (ULONG i = 0; i < v.v.parray->rgsabound[0].cElements; ++i) {
    EXPECT_EQ(e[i].vt, VT_ARRAY | VT_UI1);
    LONG lo = -1;
    SafeArrayGetLBound(e[i].parray, 1, &lo);
    EXPECT_EQ(lo, 0);
    out.emplace_back(static_cast<const char*>(e[i].parray->pvData), e[i].parray->rgsabound[0].cElements);
  }
  return out;
}

}  // namespace

TEST(PatternMethods, Match) {
  Script yz("Yorozu");
  struct Case {
    const char* expr;
    const char* target;
    const char* want;
  } cases[] = {
      {"/b+/", "abbc", "1"},                       // no groups: "1"
      {"/(b+)(c)/", "abbc", "bb"},                 // the first group's text
      {"/x(y)?z/", "xz", ""},                      // the first group took no part
      {"/(?:a)(b)?/", "a", ""},
      {"/q/", "abc", "0"},                         // no match
      {"/^$/", "", "1"},                           // empty target
      {"m{(\\d+)}", "tel 0312", "0312"},
      {"/(漢)字/k", "漢字", "漢"},                  // double-byte characters
      {"/\\\\/k", "表", "0"},                       // a trail byte 0x5C is no backslash
      {"/(a/", "a", "missing closing parenthesis at offset 3 of the expression"},
  };
  for (const Case& c : cases) {
    Value r = yz.Call("Match", {Text(c.expr), Text(c.target)});
    EXPECT_EQ(r.hr, S_OK) << c.expr;
    EXPECT_EQ(r.vt(), VT_BSTR) << c.expr;
    EXPECT_EQ(r.Text(), c.want) << c.expr << " on " << c.target;
  }
  // A null expression is the empty text, which the library refuses.
  Value none;
  none.v.vt = VT_BSTR;
  none.v.bstrVal = nullptr;
  EXPECT_EQ(yz.Call("Match", {none, Text("abc")}).Text(), "empty expression");
}

TEST(PatternMethods, Replace) {
  Script yz("Yorozu");
  struct Case {
    const char* expr;
    const char* target;
    const char* want;
  } cases[] = {
      {"s/x/y/", "abc", "abc"},                   // nothing replaced: the target
      {"s/b/X/", "abcb", "aXcb"},
      {"s/b/X/g", "abcb", "aXcX"},
      {"s/(\\w+) (\\w+)/$2 $1/", "hello world", "world hello"},
      {"s/c/[$`|$&|$']/", "abcde", "ab[ab|c|de]de"},
      {"s/^/>/mg", "a\nb", ">a\n>b"},
      {"s/ー/-/gk", "ソーダー", "ソ-ダ-"},
      {"s/.*//", "abc", ""},                       // replaced by nothing
      {"m/x/", "x", "must start 's'"},
      {"", "x", "must start 's'"},
      {" s/x/y/", "x", "must start 's'"},          // the check is of the first byte
      {"s/a/$x/", "a",
       "variables are not supported in a replacement (write \\$ for a dollar sign) at offset 4 "
       "of the expression"},
  };
  for (const Case& c : cases) {
    Value r = yz.Call("Replace", {Text(c.expr), Text(c.target)});
    EXPECT_EQ(r.hr, S_OK) << c.expr;
    EXPECT_EQ(r.Text(), c.want) << c.expr << " on " << c.target;
  }
}

TEST(PatternMethods, Translate) {
  Script yz("Yorozu");
  struct Case {
    const char* expr;
    const char* target;
    LONG value;
    const char* out;
  } cases[] = {
      {"tr/a-c/A-C/", "abcabd", 5, "ABCABd"},
      {"tr/a-z//", "ab1c", 3, "ab1c"},             // counting only
      {"tr/a-z//cd", "ab1c2", 2, "abc"},
      {"tr/a//s", "aaab", 3, "ab"},
      {"tr/ぁ-ん/ァ-ン/k", "ひらがなabc", 4, "ヒラガナabc"},
      {"tr/a/b/", "", 0, ""},
      {"s/a/b/", "abc", -1, "must start with 'tr'"},
      {"y/a/b/", "abc", -1, "must start with 'tr'"},
      {"tr/z-a//", "abc", -1,
       "invalid range (its end comes before its start) in the tr list at offset 4 of the "
       "expression"},
  };
  for (const Case& c : cases) {
    Ref out;
    out.target = Long(42);  // whatever it held is cleared
    Value r = yz.Call("Translate", {Text(c.expr), Text(c.target)}, {{2, &out}});
    EXPECT_EQ(r.hr, S_OK) << c.expr;
    EXPECT_EQ(r.Long(), c.value) << c.expr;
    EXPECT_EQ(out.target.vt(), VT_BSTR) << c.expr;
    EXPECT_EQ(out.target.Text(), c.out) << c.expr;
  }
}

TEST(PatternMethods, Split) {
  Script yz("Yorozu");
  struct Case {
    const char* expr;
    const char* target;
    LONG limit;
    Strings want;
  } cases[] = {
      {"/,/", "a,b,,c,,", 0, {"a", "b", "", "c"}},          // trailing empties dropped
      {"/,/", "a,b,,c,,", -1, {"a", "b", "", "c", "", ""}},
      {"/,/", "a,b,,c,,", 2, {"a", "b,,c,,"}},
      {"/,/", ",a", 0, {"", "a"}},                            // a leading empty piece stays
      {"/(-)/", "1-2", 0, {"1", "-", "2"}},                   // groups add their text
      {"//", "abc", 0, {"a", "b", "c"}},
      {"//k", "漢字か", 0, {"漢", "字", "か"}},
      {"/,/", "", 0, {}},                                     // no pieces: an empty array
      {"/x/", "abc", 0, {"abc"}},
  };
  for (const Case& c : cases) {
    Value r = yz.Call("Split", {Text(c.expr), Text(c.target), Long(c.limit)});
    EXPECT_EQ(r.hr, S_OK) << c.expr;
    EXPECT_EQ(r.vt(), VT_ARRAY | VT_VARIANT) << c.expr;
    EXPECT_EQ(LowerBound(r), 0) << c.expr;
    EXPECT_EQ(r.Texts(), c.want) << c.expr << " on " << c.target << " limit " << c.limit;
  }
  // The limit is optional; a bad expression gives the library's message.
  EXPECT_EQ(yz.Call("Split", {Text("/ /"), Text("a b")}).Texts(), (Strings{"a", "b"}));
  Value bad = yz.Call("Split", {Text("/[a/"), Text("abc")});
  EXPECT_EQ(bad.vt(), VT_BSTR);
  EXPECT_NE(bad.Text().find("missing terminating ]"), std::string::npos) << bad.Text();
}

TEST(PatternMethods, MatchEx) {
  Script yz("Yorozu");
  Value r = yz.Call("MatchEx", {Text("/(\\d+)-(\\d+)/"), Text("tel 03-1234 end")});
  EXPECT_EQ(LowerBound(r), 0);
  EXPECT_EQ(r.Texts(), (Strings{"03-1234", "tel ", " end", "03", "1234"}));
  // A group that took no part is empty; a match at the start has nothing before it.
  EXPECT_EQ(yz.Call("MatchEx", {Text("/a(x)?(b)/"), Text("abc")}).Texts(),
            (Strings{"ab", "", "c", "", "b"}));
  // No match: the empty string, not an empty array.
  Value none = yz.Call("MatchEx", {Text("/z/"), Text("abc")});
  EXPECT_EQ(none.vt(), VT_BSTR);
  EXPECT_EQ(none.Text(), "");
  none = yz.Call("MatchEx", {Text("/z/"), Text("abc"), Long(1)});
  EXPECT_EQ(none.vt(), VT_BSTR);
  EXPECT_EQ(none.Text(), "");
  Value bad = yz.Call("MatchEx", {Text("/(/"), Text("abc"), Long(1)});
  EXPECT_EQ(bad.vt(), VT_BSTR);
  EXPECT_NE(bad.Text().find("missing closing parenthesis"), std::string::npos);

  struct Case {
    const char* expr;
    const char* target;
    Strings want;
  } every[] = {
      {"/\\d/", "a1b2c3", {"1", "2", "3"}},
      {"/\\d+/", "12 345 6", {"12", "345", "6"}},
      {"/x*/", "axb", {"", "x", "", ""}},          // empty matches are stepped past
      {"/(?=漢)/k", "漢字漢", {"", ""}},            // one whole character at a time
      {"/[ぁ-ん]+/k", "ひらカタがな", {"ひら", "がな"}},
  };
  for (const Case& c : every) {
    Value all = yz.Call("MatchEx", {Text(c.expr), Text(c.target), Long(1)});
    EXPECT_EQ(LowerBound(all), 0) << c.expr;
    EXPECT_EQ(all.Texts(), c.want) << c.expr << " on " << c.target;
  }
  // At most 4096 matches.
  Value many = yz.Call("MatchEx", {Text("/a/"), Text(std::string(5000, 'a')), Long(1)});
  EXPECT_EQ(many.Texts().size(), 4096u);
}

TEST(PatternMethods, SplitBAndMatchB) {
  Script yz("Yorozu");
  const std::string bytes("a\0b,\xff\x81,,c", 9);
  Value r = yz.Call("SplitB", {Text("/,/"), Bytes(bytes)});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(LowerBound(r), 0);
  EXPECT_EQ(ByteArrays(r), (Strings{std::string("a\0b", 3), "\xff\x81", "", "c"}));
  EXPECT_EQ(ByteArrays(yz.Call("SplitB", {Text("/,/"), Bytes(bytes), Long(2)})),
            (Strings{std::string("a\0b", 3), "\xff\x81,,c"}));
  EXPECT_EQ(ByteArrays(yz.Call("SplitB", {Text("/\\x00/"), Bytes(bytes)})),
            (Strings{"a", "b,\xff\x81,,c"}));
  // With k a lead byte at the very end is a character of its own.
  EXPECT_EQ(ByteArrays(yz.Call("SplitB", {Text("//k"), Bytes("a\x82\xa0\x82")})),
            (Strings{"a", "\x82\xa0", "\x82"}));
  Value empty = yz.Call("SplitB", {Text("/,/"), Bytes("")});
  EXPECT_EQ(empty.vt(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(ByteArrays(empty), Strings{});
  Value bad = yz.Call("SplitB", {Text("/(/"), Bytes(bytes)});
  EXPECT_EQ(bad.vt(), VT_BSTR);
  EXPECT_FALSE(bad.Text().empty());

  struct Case {
    const char* expr;
    std::string target;
    LONG want;
  } cases[] = {
      {"/a/", "abc", 1},
      {"/c/", "abc", 3},
      {"/z/", "abc", 0},
      {"/a/", "", 0},                               // no data
      {"/\\x00b/", std::string("a\0b", 3), 2},      // NUL is an ordinary byte
      {"/b/", std::string("\0\0\0b", 4), 4},
      {"/(/", "abc", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(yz.Call("MatchB", {Text(c.expr), Bytes(c.target)}).Long(), c.want) << c.expr;
  // Not a byte array: no data.
  EXPECT_EQ(yz.Call("MatchB", {Text("/a/"), Text("abc")}).Long(), 0);
}
