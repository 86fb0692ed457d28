// YzSubst: the output buffer, replacement forms perl cannot be compared on (k), and
// the errors of replacement text.
#include <gtest/gtest.h>

#include <string>

#include "libs/yzregexp/yzregexp.h"

namespace {

// The count and the output, or "error: ..." and the code.
std::pair<int, std::string> Subst(const char* expr, std::string target) {
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  const int rc = YzSubst(expr, target.data(), target.data() + target.size(), &h, msg);
  std::pair<int, std::string> r{rc, rc < 0 ? std::string("error: ") + msg
                                           : std::string(h->out_start, h->out_end)};
  if (rc >= 0) {
    EXPECT_EQ(*h->out_end, '\0');
  }
  YzRegfree(h);
  return r;
}

using R = std::pair<int, std::string>;

TEST(Subst, OutputIsTheWholeNewTextEvenWhenNothingChanged) {
  EXPECT_EQ(Subst("s/x/y/", "abc"), (R{0, "abc"}));
  EXPECT_EQ(Subst("s/x/y/", ""), (R{0, ""}));
  EXPECT_EQ(Subst("s/b/\\0/", "abc"), (R{1, std::string("a\0c", 3)}));
  EXPECT_EQ(Subst("s/(a)|b/[$1]/g", "ab"), (R{2, "[a][]"}));
  EXPECT_EQ(Subst("s/(a)/$9${12}/", "ab"), (R{1, "b"}));
  EXPECT_EQ(Subst("s/a/$/", "ab"), (R{1, "$b"}));
  EXPECT_EQ(Subst("s/a/@x/", "ab"), (R{1, "@xb"}));
  EXPECT_EQ(Subst("s/a/\\cA/", "a"), (R{1, "\x01"}));
}

TEST(Subst, DoubleByteCharactersWithK) {
  // \U changes ASCII only and never the trail byte of a double-byte character (0x83
  // 0x61 has the trail 'a').
  EXPECT_EQ(Subst("s/(.+)/\\U$1/k", "a\x83\x61z"), (R{1, "A\x83\x61Z"}));
  EXPECT_EQ(Subst("s/(.+)/\\U$1/", "a\x83\x61z"), (R{1, "A\x83\x41Z"}));
  EXPECT_EQ(Subst("s/(.)/\\u$1/k", "\x83\x61z"), (R{1, "\x83\x61z"}));
  EXPECT_EQ(Subst("s/x/\\x{8d5c}/k", "x"), (R{1, "\x8d\x5c"}));
  EXPECT_EQ(Subst("s//-/gk", "\x93\xFA" "a"), (R{3, "-\x93\xFA-a-"}));
  // The replacement's own trail byte 0x5C escapes nothing.
  EXPECT_EQ(Subst("s/a/\x95\x5C$&/k", "a"), (R{1, "\x95\x5C" "a"}));
  EXPECT_EQ(Subst("s/$/\x83/k", "a").second,
            "error: no closing '/' for the '/' at offset 3 of the expression (with k the lead "
            "byte at offset 4 takes the '/' after it)");
  EXPECT_EQ(Subst("s/$/x/\x83", "a").second,
            "error: unexpected byte 0x83 after the expression at offset 6");
}

TEST(Subst, BadReplacementsAreErrors) {
  const char* cases[][2] = {
      {"s/a/$x/", "variables are not supported in a replacement (write \\$ for a dollar sign) at offset 4"},
      {"s/a/${x}/", "variables are not supported in a replacement at offset 4"},
      {"s/a/${1/", "missing '}' after ${ at offset 4"},
      {"s/a/\\Qx/", "\\Q is not supported"},
      {"s/a/\\x{100}/", "\\x value does not fit in a byte"},
      {"s/a/\\x{4142}/k", "\\x value is not a Shift_JIS character"},
      {"s/a/\\x{41/", "missing '}' of \\x{...}"},
      {"s/a/\\x{4g}/", "bad \\x{...} escape"},
  };
  for (auto& c : cases) {
    const R r = Subst(c[0], "a");
    EXPECT_EQ(r.first, YZ_E_SYNTAX) << c[0];
    EXPECT_NE(r.second.find(c[1]), std::string::npos) << c[0] << " gave " << r.second;
  }
}

}  // namespace
