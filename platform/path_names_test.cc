// Paths here: '/' alone separates and roots a path; a backslash is a name's byte.
#include "platform/path_names.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/library.h"

namespace {

// Checks the path helpers with tables and single calls; bytes that would separate on Windows are
// among the inputs, to show that '/' alone counts here.
TEST(PathNames, RelativeSeparatorsAndJoins) {
  struct {
    const char* path;
    bool relative;
  } relative[] = {{"/x", false}, {"/", false}, {"x", true}, {"", true}, {"./x", true},
                  {"\\x", true}, {"C:\\x", true}, {"\\\\server\\share", true}};
  for (auto& c : relative) EXPECT_EQ(IsRelativePath(c.path), c.relative) << c.path;
  EXPECT_TRUE(IsRelativePath(nullptr));

  struct {
    const char* folder;
    const char* name;
    const char* joined;
  } joins[] = {{"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"/", "b", "/b"},
               {"a\\", "b", "a\\/b"}, {"d\x95\x5c", "b", "d\x95\x5c/b"}};
  for (auto& c : joins) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;

  const char* p = "/a/b\\c";
  // The slashes stand at 0 and 2; the search from the end passes over the backslash at 4.
  EXPECT_EQ(LastSeparator(p, strlen(p)), 2u);
  // With no separator the answer is the length itself, 3, which is no index into the text.
  EXPECT_EQ(LastSeparator("abc", 3), 3u);
  EXPECT_TRUE(EndsInSeparator("a/", 2));
  EXPECT_FALSE(EndsInSeparator("a\\", 2));
  EXPECT_FALSE(EndsInSeparator("", 0));
  EXPECT_EQ(DirectoryOf("/d/\x95\x5c.txt"), "/d/");
  EXPECT_EQ(DirectoryOf("a\\b.txt"), "");
  EXPECT_STREQ(kFallbackTempFolder, "/tmp/");
}

}  // namespace
