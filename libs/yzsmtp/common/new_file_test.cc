// NewFileIn against a directory where its temporary name is already taken: the file
// there (planted by another user, or left by a crash) is never opened or written, and
// the new file is made under another name.
#include "libs/yzsmtp/common/new_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "testing/tempdir.h"

namespace {

// While set, the first ".yz-" name the code under test asks for is made beforehand as a
// hard link to this file, as if someone had planted it there.
const char* g_plantFrom = nullptr;
int g_planted = 0;
std::string g_plantedName;

}  // namespace

// Every openat of this test program comes here, the library's objects' too.
extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (g_plantFrom && !g_planted && strncmp(path, ".yz-", 4) == 0) {
    g_planted = linkat(AT_FDCWD, g_plantFrom, dirfd, path, 0) == 0 ? 1 : -1;
    g_plantedName = path;
  }
  return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}

namespace {

TEST(NewFileIn, NeverOpensATakenTemporaryName) {
  yztest::TempDir tmp("yz-newfile");
  ASSERT_TRUE(tmp.ok());
  const std::string sentinel = tmp / "sentinel";
  yztest::WriteFile(sentinel, "someone else's file");
  chmod(sentinel.c_str(), 0644);
  Directory dir(tmp.path().c_str());
  ASSERT_TRUE(dir.ok());

  g_plantFrom = sentinel.c_str();
  std::string name;
  {
    NewFileIn file(dir);
    g_plantFrom = nullptr;
    ASSERT_EQ(g_planted, 1);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.Write("the mail", 8));
    name = file.Commit("m.eml");
  }

  EXPECT_EQ(name, "m.eml");
  EXPECT_EQ(yztest::ReadFile(tmp / "m.eml"), "the mail");
  EXPECT_EQ(yztest::ReadFile(sentinel), "someone else's file");
  EXPECT_EQ(yztest::ReadFile(tmp / g_plantedName), "someone else's file");
  struct stat st;
  ASSERT_EQ(stat((tmp / "m.eml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);  // its own inode, not the planted one
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Where the file system makes files without a name: nothing is seen in the directory
// until the file is complete, a taken name is left as it is, and an abandoned file
// leaves nothing behind.
TEST(NewFileIn, NoNameUntilCompleteAndNoTakenNameReplaced) {
  yztest::TempDir tmp("yz-newfile");
  ASSERT_TRUE(tmp.ok());
  yztest::WriteFile(tmp / "m.eml", "the first");
  Directory dir(tmp.path().c_str());
  ASSERT_TRUE(dir.ok());
  std::string name;
  {
    NewFileIn file(dir, NewFileIn::kUnnamed);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.Write("the second", 10));
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"m.eml"});  // nothing new yet
    name = file.Commit("m.eml");
  }
  {
    NewFileIn abandoned(dir, NewFileIn::kUnnamed);
    ASSERT_TRUE(abandoned.ok());
    ASSERT_TRUE(abandoned.Write("never named", 11));
  }
  EXPECT_EQ(name, "m-1.eml");
  EXPECT_EQ(yztest::ReadFile(tmp / "m.eml"), "the first");
  EXPECT_EQ(yztest::ReadFile(tmp / "m-1.eml"), "the second");
  struct stat st;
  ASSERT_EQ(stat((tmp / "m-1.eml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(tmp.path()).size(), 2u);  // the abandoned file left nothing
}

}  // namespace
