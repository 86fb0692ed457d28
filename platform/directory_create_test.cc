/*
 * Runs CreateDirectoryA on the real file system, inside temporary directories, and checks the new
 * directory's attribute and mode, the error for each refused path, and a name outside ASCII.
 */
#include "platform/directory_create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/fileapi.h"
#include "testing/tempdir.h"

namespace {

TEST(CreateDirectory, MakesOneOwnerOnlyDirectory) {
  yztest::TempDir tmp("yz-mkdir");
  const std::string dir = tmp.path() + "/d";
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_EQ(GetFileAttributesA(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The first case relies on dir having been made above.
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {dir, ERROR_ALREADY_EXISTS},
      {tmp.path() + "/missing/d", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Cleared so that an error left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(c.path.c_str(), nullptr)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

// The name is in the ANSI code page (932 here), as every file call takes it.
TEST(CreateDirectory, NameInTheAnsiCodePage) {
  yztest::TempDir tmp("yz-mkdir");
  // 93 FA is 日 and 96 7B is 本; stat then looks for the UTF-8 name.
  ASSERT_TRUE(CreateDirectoryA((tmp.path() + "/\x93\xfa\x96\x7b").c_str(), nullptr));  // 日本
  struct stat st;
  EXPECT_EQ(stat((tmp.path() + "/日本").c_str(), &st), 0);
}

}  // namespace
