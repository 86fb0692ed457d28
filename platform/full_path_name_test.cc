/*
 * Runs GetFullPathNameA over a table of paths, checking the length, the full name and the file
 * part, then tries a buffer that is too small and a null filePart.
 */
#include "platform/full_path_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GetFullPathName, FilePartPointsAtTheLastComponent) {
  struct Case {
    const char* name;
    const char* full;
    const char* part;  // null: none
  } cases[] = {
      {"/a/b/c.txt", "/a/b/c.txt", "c.txt"},
      {"/a/./b/../c", "/a/c", "c"},
      {"/a/b/", "/a/b/", nullptr},
      {"/", "/", nullptr},
  };
  for (const Case& c : cases) {
    char buf[64];
    // Starts non-null, so the null expected for "/a/b/" and "/" must have been stored by the call.
    char* part = buf + 60;  // not touched when null is right
    const DWORD n = GetFullPathNameA(c.name, sizeof buf, buf, &part);
    ASSERT_EQ(n, strlen(c.full)) << c.name;
    EXPECT_STREQ(buf, c.full);
    if (c.part) {
      ASSERT_NE(part, nullptr) << c.name;
      EXPECT_STREQ(part, c.part);
    } else {
      EXPECT_EQ(part, nullptr) << c.name;
    }
  }
  char small[4];
  char* part = nullptr;
  // Eight characters and the NUL make 9; as 9 is not below 4, part keeps its null.
  EXPECT_EQ(GetFullPathNameA("/abc/def", sizeof small, small, &part), 9u);  // the size needed
  EXPECT_EQ(part, nullptr);
  char eight[8];
  EXPECT_EQ(GetFullPathNameA("/x", sizeof eight, eight, nullptr), 2u);
}

}  // namespace
