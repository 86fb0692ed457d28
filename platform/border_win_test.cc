// The border on Windows: the ANSI code page is the system's text, another code page is
// converted to it and back.
#include <gtest/gtest.h>

#include "platform/border.h"

namespace {

TEST(BorderWin, AnsiIsTheSystemText) {
  ASSERT_EQ(GetACP(), 932u);  // LANG=ja_JP.UTF-8 under Wine
  EXPECT_EQ(ToSystemText("\x82\xA0z\xFF"), "\x82\xA0z\xFF");
  EXPECT_EQ(FromSystemText(std::string("\x82\xA0")), "\x82\xA0");
  const char utf8[] = "\xE3\x81\x82.txt";  // あ.txt
  EXPECT_EQ(ToSystemText(utf8, sizeof utf8 - 1, CP_UTF8), "\x82\xA0.txt");
  EXPECT_EQ(FromSystemText("\x82\xA0.txt", 6, CP_UTF8), utf8);
  EXPECT_EQ(ToSystemText("", 0, CP_UTF8), "");
}

}  // namespace
