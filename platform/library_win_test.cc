// Libraries over kernel32: module paths, sibling names and their one load per process.
#include <gtest/gtest.h>

#include "platform/library.h"

namespace {

TEST(LibraryWin, PathsAndSiblings) {
  static int marker;
  const std::string self = ModulePathOf(&marker);
  ASSERT_GT(self.size(), 4u);
  EXPECT_EQ(self.substr(self.size() - 4), ".exe");
  EXPECT_EQ(self.substr(0, DirectoryOf(self).size()), DirectoryOf(self));
  EXPECT_EQ(DirectoryOf("C:\\a\\b.dll"), "C:\\a\\");
  EXPECT_EQ(DirectoryOf("C:/a/b.dll"), "C:/a/");
  EXPECT_EQ(DirectoryOf("b.dll"), "");
  EXPECT_EQ(ModulePathOf(nullptr), "");

  EXPECT_EQ(SiblingFileName("Yzregexp.dll"), "yzregexp.dll");
  EXPECT_EQ(SiblingFileName("Yzsendm.exe"), "yzsendm.exe");

  // Once per process, whatever the spelling; the system's search after the folder.
  HMODULE a = LoadSiblingLibrary("OleAut32.dll", DirectoryOf(self));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadSiblingLibrary("oleaut32.DLL", ""), a);
  EXPECT_EQ(LoadSiblingLibrary("no-such-library-yz.dll", DirectoryOf(self)), nullptr);
  EXPECT_EQ(LibraryLoadError("oleaut32.dll"), "");
  EXPECT_NE(LibraryLoadError("no-such-library-yz.dll").find("no-such-library-yz.dll: "),
            std::string::npos);
}

}  // namespace
