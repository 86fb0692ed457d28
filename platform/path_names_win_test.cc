// Paths on Windows (ANSI code page 932 under the tests): '\' and '/' separate, a trail
// byte 0x5C (表 is 0x95 0x5C, ソ 0x83 0x5C) does not, and a relative path is what
// shlwapi's PathIsRelativeA says it is.
#include <windows.h>

#include "platform/path_names.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/library.h"

namespace {

TEST(PathNamesWin, RelativeAsPathIsRelativeA) {
  HMODULE shlwapi = LoadLibraryA("shlwapi.dll");
  ASSERT_NE(shlwapi, nullptr);
  using Fn = BOOL(WINAPI*)(const char*);
  auto isRelative = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "PathIsRelativeA")));
  ASSERT_NE(isRelative, nullptr);
  for (const char* p : {"\\x", "C:\\x", "C:x", "c:/x", "\\\\server\\share", "x", "x\\y", "", ".\\x", "..",
                        "/x", "\x95\x5c", "\x83\x5c\\x"}) {
    EXPECT_EQ(IsRelativePath(p), isRelative(p) != FALSE) << p;
  }
  EXPECT_FALSE(IsRelativePath("\\\\server\\share"));
  EXPECT_FALSE(IsRelativePath("C:\\x"));
  EXPECT_TRUE(IsRelativePath("x\\y"));
  FreeLibrary(shlwapi);
}

TEST(PathNamesWin, SeparatorsAndJoins) {
  struct {
    const char* folder;
    const char* name;
    const char* joined;
  } joins[] = {{"C:\\d", "n", "C:\\d\\n"},  {"C:\\d\\", "n", "C:\\d\\n"},  {"C:/d/", "n", "C:/d/n"},
               {"", "n", "n"},              {"C:\\\x95\x5c", "n", "C:\\\x95\x5c\\n"},
               {"\x83\x5c", "n", "\x83\x5c\\n"}};
  for (auto& c : joins) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;
  EXPECT_EQ(DirectoryOf("C:\\\x95\x5c.txt"), "C:\\");
  EXPECT_EQ(DirectoryOf("C:\\\x83\x5c\\a.txt"), "C:\\\x83\x5c\\");
  EXPECT_EQ(DirectoryOf("\x95\x5c"), "");
  EXPECT_EQ(DirectoryOf("a/b\\c"), "a/b\\");
  EXPECT_TRUE(EndsInSeparator("a\\", 2));
  EXPECT_FALSE(EndsInSeparator("\x95\x5c", 2));
  EXPECT_STREQ(kFallbackTempFolder, "c:\\temp\\");
}

}  // namespace
