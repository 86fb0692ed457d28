// The expression parser: operators, delimiters, escaped delimiters, options, the k
// scanning of double-byte characters, and the messages of malformed expressions.
#include "libs/yzregexp/parse.h"

#include <gtest/gtest.h>

#include <cstring>

namespace yzregexp {
namespace {

// Checks ParseExpression through tables of accepted and refused expressions, with single cases for
// offsets, the awk split and the length limit. A row of the accepted table names the form asked
// for and the parts and options expected; the options are compared as one string built by Flags. A
// refused row names a piece of the message that must appear. Rows are independent of each other,
// since each is parsed into a fresh Expression and error string.
struct Good {
  const char* expr;
  Op op;
  const char* part1;
  const char* part2;
  const char* flags;  // letters of the options that ended up set
};

// Appends letters in a fixed order, whatever order the expression had them in, so expected strings
// must follow it: i m s x g c d S k and the quote. Squeeze is a capital S to keep it apart from
// dotall: tr/a-z/A-Z/cds gives cdS.
std::string Flags(const Expression& x) {
  std::string f;
  if (x.caseless) f += 'i';
  if (x.multiline) f += 'm';
  if (x.dotall) f += 's';
  if (x.extended) f += 'x';
  if (x.global) f += 'g';
  if (x.complement) f += 'c';
  if (x.del) f += 'd';
  if (x.squeeze) f += 'S';
  if (x.k) f += 'k';
  if (x.literal_replacement) f += '\'';
  return f;
}

TEST(Parse, FormsDelimitersAndOptions) {
  const Good cases[] = {
      {"/abc/", Op::kMatch, "abc", "", ""},
      {"m/abc/imsxg", Op::kMatch, "abc", "", "imsxg"},
      {"  m#a/b#i  ", Op::kMatch, "a/b", "", "i"},
      {"m {a}", Op::kMatch, "a", "", ""},
      // Escaped delimiters: the backslash goes, except before a bracket of a pattern.
      {"/a\\/b/", Op::kMatch, "a/b", "", ""},
      {"m|a\\|b|", Op::kMatch, "a|b", "", ""},
      {"m{a\\{2\\}}", Op::kMatch, "a\\{2\\}", "", ""},
      {"m{a{2}}", Op::kMatch, "a{2}", "", ""},
      {"m(a(b)c)", Op::kMatch, "a(b)c", "", ""},
      {"/a\\\\/", Op::kMatch, "a\\\\", "", ""},
      {"s/a/b/g", Op::kSubst, "a", "b", "g"},
      {"s{a}{b}", Op::kSubst, "a", "b", ""},
      {"s{a} \n [b]", Op::kSubst, "a", "b", ""},
      {"s{a}/b/", Op::kSubst, "a", "b", ""},
      {"s|a\\|b|c\\|d|", Op::kSubst, "a|b", "c|d", ""},
      {"s{a}{x\\}y}", Op::kSubst, "a", "x}y", ""},
      {"s'a'$1'", Op::kSubst, "a", "$1", "'"},
      {"s///", Op::kSubst, "", "", ""},
      {"tr/a-z/A-Z/cds", Op::kTrans, "a-z", "A-Z", "cdS"},
      {"y/a/b/", Op::kTrans, "a", "b", ""},
      {"tr[a-c] [x]", Op::kTrans, "a-c", "x", ""},
      {"tr{\\}}{x}", Op::kTrans, "}", "x", ""},
      // k: the trail byte 0x5C of "\x83\x5C" is no backslash, so the delimiter after it
      // ends the pattern; without k it is escaped.
      {"/\x83\x5C/k", Op::kMatch, "\x83\x5C", "", "k"},
      {"s/\x83\x5C/\x95\x5C/gk", Op::kSubst, "\x83\x5C", "\x95\x5C", "gk"},
      {"/\x83\x5C/k/", Op::kMatch, "\x83/k", "", ""},
      {"tr/\x82\x60-\x82\x79/\x82\x81-\x82\x9A/k", Op::kTrans, "\x82\x60-\x82\x79",
       "\x82\x81-\x82\x9A", "k"},
  };
  for (const Good& c : cases) {
    Expression x;
    std::string err;
    // Stops the test at the first row that does not parse, because the parts compared below would
    // mean nothing. The length comes from strlen, so a row cannot hold a NUL byte.
    ASSERT_TRUE(ParseExpression(c.expr, std::strlen(c.expr), c.op, false, &x, &err))
        << c.expr << ": " << err;
    EXPECT_EQ(x.part1, c.part1) << c.expr;
    EXPECT_EQ(x.part2, c.part2) << c.expr;
    EXPECT_EQ(Flags(x), c.flags) << c.expr;
    // The parser promises one offset for each byte of the part, which is what lets a later message
    // point back into the expression.
    ASSERT_EQ(x.pos1.size(), x.part1.size());
  }
}

TEST(Parse, OffsetsPointIntoTheExpression) {
  Expression x;
  std::string err;
  // The ten bytes are s at 0, the first pair of braces at 1 and 6, and the second at 7 and 9. The
  // kept backslash has its own offset, 3, and the c lies at 8.
  ASSERT_TRUE(ParseExpression("s{a\\}b}{c}", 10, Op::kSubst, false, &x, &err));
  EXPECT_EQ(x.part1, "a\\}b");
  EXPECT_EQ(x.pos1, (std::vector<uint32_t>{2, 3, 4, 5}));
  EXPECT_EQ(x.pos2, (std::vector<uint32_t>{8}));
}

// One Expression serves all three calls, so the last check also shows that the awk flag of the
// first does not survive a later parse.
TEST(Parse, SplitAwkModeOnlyForALoneSpace) {
  Expression x;
  std::string err;
  ASSERT_TRUE(ParseExpression(" ", 1, Op::kMatch, true, &x, &err));
  EXPECT_TRUE(x.awk);
  // Without for_split the space is trimmed away like any other blank, and nothing is left to
  // parse.
  EXPECT_FALSE(ParseExpression(" ", 1, Op::kMatch, false, &x, &err));
  // With delimiters around it the space is an ordinary one-byte pattern, even for a split.
  ASSERT_TRUE(ParseExpression("/ /", 3, Op::kMatch, true, &x, &err));
  EXPECT_FALSE(x.awk);
}

TEST(Parse, MalformedExpressionsSayWhatAndWhere) {
  struct Bad {
    const char* expr;
    Op op;
    const char* message;
  };
  // Offsets count from 0 over the whole expression. For s{a} the missing second part is reported
  // at 4, its length, because that is where the delimiter should have stood.
  const Bad cases[] = {
      {"/abc", Op::kMatch, "no closing '/' for the '/' at offset 0"},
      {"m{a{b}", Op::kMatch, "no closing '}' for the '{' at offset 1"},
      {"s/a/b", Op::kSubst, "no closing '/' for the '/' at offset 3"},
      {"s{a}", Op::kSubst, "missing delimiter of the second part at offset 4"},
      {"s{a}b", Op::kSubst, "missing delimiter of the second part at offset 4"},
      {"tr/abc/", Op::kTrans, "no closing '/'"},
      {"/a/q", Op::kMatch, "unknown option 'q' at offset 3"},
      {"/a/e", Op::kMatch, "unknown option 'e'"},
      {"s/a/b/e", Op::kSubst, "unknown option 'e' at offset 6"},
      {"tr/a/b/g", Op::kTrans, "unknown option 'g' at offset 7"},
      {"/a/i;", Op::kMatch, "unexpected ';' after the expression at offset 4"},
      {"/a/i\x81", Op::kMatch, "unexpected byte 0x81 after the expression at offset 4"},
      {"abc", Op::kMatch, "expression must be"},
      {"mx", Op::kMatch, "expression must be"},
      {"m", Op::kMatch, "missing delimiter after the operator at offset 1"},
      {"m\\a\\", Op::kMatch, "missing delimiter"},
      {"", Op::kMatch, "empty expression"},
      {"   ", Op::kMatch, "empty expression"},
      {"s/a/b/", Op::kMatch, "expression must be m/PATTERN/ or /PATTERN/"},
      {"/a/", Op::kSubst, "expression must be s/PATTERN/REPLACEMENT/"},
      {"s/a/b/", Op::kTrans, "expression must be tr/SEARCH/REPLACE/"},
      // k: a trail byte swallows the delimiter, and a lead byte at the end is alone.
      {"/\x83/k", Op::kMatch, "no closing '/'"},
      {"/a\x83", Op::kMatch, "no closing '/'"},
      {"m{\x83\x5C}kq", Op::kMatch, "unknown option 'q' at offset 6"},
  };
  for (const Bad& c : cases) {
    Expression x;
    std::string err;
    EXPECT_FALSE(ParseExpression(c.expr, std::strlen(c.expr), c.op, false, &x, &err)) << c.expr;
    // Looks for the message as a substring, so rows may leave out its tail or its offset.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.expr << " gave: " << err;
  }
  Expression x;
  std::string err;
  // Two delimiters around 2097152 letters, above the limit of 1048576 bytes. The expression is
  // otherwise well formed, so only its length can get it refused.
  const std::string huge = "/" + std::string(2 << 20, 'a') + "/";
  EXPECT_FALSE(ParseExpression(huge.data(), huge.size(), Op::kMatch, false, &x, &err));
  // Compared whole, unlike the table rows, as this message carries no offset.
  EXPECT_EQ(err, "expression too long");
  const char k_lone[] = "s/a/\x83";
  EXPECT_FALSE(ParseExpression(k_lone, 6, Op::kSubst, false, &x, &err));
}

}  // namespace
}  // namespace yzregexp
