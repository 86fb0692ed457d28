// Names between the ANSI code page and UTF-8.
#include "platform/border.h"

#include <gtest/gtest.h>

namespace {

TEST(Border, AnsiToUtf8AndBack) {
  struct Case {
    UINT cp;
    std::string ansi, system;
  } cases[] = {
      {932, "d/file.txt", "d/file.txt"},
      {932, "\x93\xfa\x96\x7b\x8c\xea.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},  // 日本語
      {932, "\x83\x5c.csv", "\xe3\x82\xbd.csv"},            // ソ: its trail byte is 0x5C
      {932, "\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},        // half-width ｱｲ
      {932, "\x87\x40", "\xe2\x91\xa0"},                    // ①, an NEC extension
      {65001, "\xe6\x97\xa5", "\xe6\x97\xa5"},
      {51932, "\xc6\xfc", "\xe6\x97\xa5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToSystemText(c.ansi.data(), c.ansi.size(), c.cp), c.system) << c.cp << " " << c.ansi;
    EXPECT_EQ(FromSystemText(c.system.data(), c.system.size(), c.cp), c.ansi) << c.cp << " " << c.ansi;
  }
}

TEST(Border, BytesOutsideEitherPassUnchanged) {
  // 0x80, 0xFD and a lead byte without its trail are no characters of 932: they pass.
  const std::string odd = "a\x80\xfd" "b\x81";
  EXPECT_EQ(ToSystemText(odd.data(), odd.size(), 932), odd);
  // Bytes that are not UTF-8 come back as they are; a character 932 lacks is "?".
  const std::string raw = "x\x93\xfa\xff";
  EXPECT_EQ(FromSystemText(raw.data(), raw.size(), 932), raw);
  const std::string emoji = "a\xf0\x9f\x98\x80.txt";  // U+1F600
  EXPECT_EQ(FromSystemText(emoji.data(), emoji.size(), 932), "a?.txt");
  EXPECT_EQ(FromSystemText(emoji.data(), emoji.size(), 65001), emoji);
  EXPECT_EQ(ToSystemText(nullptr, 0, 932), "");
  // No character hides in what UTF-8 forbids: an overlong "/" (C0 AF, E0 80 AF,
  // F0 80 80 AF), an encoded surrogate, a value past U+10FFFF.
  for (const std::string bad : {"d\xc0\xaf" "x", "d\xe0\x80\xaf", "d\xf0\x80\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
    EXPECT_EQ(FromSystemText(bad.data(), bad.size(), 932), bad);
}

}  // namespace
