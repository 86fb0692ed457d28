// StringArrayResult (core/boundary.h) on the pieces the pattern methods make: each
// element must be what the code page's own conversion (MultiByteToWideChar) makes of its
// piece up to its first NUL, in every code page, for pieces of every length around the
// eight-byte steps of the ASCII fast path.
#include "pattern/results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

TEST(Results, PiecesAgreeWithTheGeneralConversion) {
  // Pieces of every length around the eight-byte steps, with one byte that is not
  // plain ASCII (NUL, a lead byte, high bytes) at each place, or none.
  std::vector<std::string> texts;
  for (size_t len = 0; len <= 19; ++len) {
    std::string plain(len, 'a');
    for (size_t i = 0; i < len; ++i) plain[i] = char('a' + i % 26);
    texts.push_back(plain);
    for (size_t at = 0; at < len; ++at) {
      for (char bad : {'\0', '\x83', '\x80', '\xFF', '\x7F'}) {
        std::string t = plain;
        t[at] = bad;
        texts.push_back(t);
      }
    }
  }
  std::vector<TextPiece> pieces;
  for (const std::string& t : texts) pieces.push_back({t.data(), t.size()});
  for (UINT cp : {932u, 65001u, 1252u, 12345u}) {
    VARIANT v;
    ASSERT_EQ(StringArrayResult(&v, pieces.data(), pieces.size(), cp), S_OK);
    auto* e = static_cast<VARIANT*>(v.parray->pvData);
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(e[i].vt, VT_BSTR);
      // A piece ends at its first NUL; a code page that converts nothing gives "".
      const std::string text = texts[i].substr(0, texts[i].find('\0'));
      std::basic_string<OLECHAR> want(text.size(), OLESTR('\0'));
      want.resize(text.empty() ? 0
                               : static_cast<size_t>(MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()),
                                                                         want.data(), static_cast<int>(want.size()))));
      EXPECT_EQ(std::basic_string<OLECHAR>(e[i].bstrVal, SysStringLen(e[i].bstrVal)), want)
          << "code page " << cp << ", piece " << i;
    }
    VariantClear(&v);
  }
}

TEST(Results, GroupRangeKeepsToTheGroups) {
  // Two groups: entries 0-2. Entry 3 exists here but is no group of the pattern.
  char text[] = "abcdef";
  char* starts[] = {text, text + 1, nullptr, text + 3};
  char* ends[] = {text + 4, text + 2, nullptr, text + 4};
  YzRegexp r{};
  r.group_start = starts;
  r.group_end = ends;
  r.group_count = 2;
  const char *s = nullptr, *e = nullptr;
  ASSERT_TRUE(GroupRange(&r, 1, text, text + 6, &s, &e));
  EXPECT_EQ(std::string(s, e), "b");
  EXPECT_FALSE(GroupRange(&r, 2, text, text + 6, &s, &e));  // took no part
  EXPECT_FALSE(GroupRange(&r, 3, text, text + 6, &s, &e));  // group N+1 of N
  EXPECT_FALSE(GroupRange(&r, -1, text, text + 6, &s, &e));
  EXPECT_FALSE(GroupRange(&r, 0, text + 1, text + 6, &s, &e));  // outside the target
}

}  // namespace
