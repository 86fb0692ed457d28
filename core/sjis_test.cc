// Shift_JIS-aware character search.
#include "core/sjis.h"

#include <gtest/gtest.h>

TEST(Sjis, LeadByteSet) {
  for (int c = 0; c < 256; ++c) {
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(IsSjisLead(static_cast<unsigned char>(c)), lead) << c;
  }
}

TEST(Sjis, SearchSkipsTrailBytes) {
  const char* path = "a\\b\\c";
  EXPECT_EQ(FindLastChar(path, '\\'), path + 3);
  EXPECT_EQ(FindFirstChar(path, '\\'), path + 1);
  // 0x95 0x5C is one kanji: its trail byte is not a backslash.
  EXPECT_EQ(FindLastChar("\x95\x5Cx", '\\'), nullptr);
  EXPECT_EQ(FindFirstChar("\x95\x5C\\", '\\') != nullptr, true);
  // A lead byte right before the end never reads past it.
  const char* tail = "xb\x95";
  EXPECT_EQ(FindLastChar(tail, 'b'), tail + 1);
  EXPECT_EQ(FindFirstChar("", 'a'), nullptr);
}
