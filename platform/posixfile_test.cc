// Files through descriptors on both sides: a taken name is never overwritten by a link
// or a no-replace rename, a replacing rename replaces, reads at an offset leave the
// position alone, and a directory opens, links, lists and removes its files by name.
#include "platform/posixfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "testing/tempdir.h"

namespace {

int Create(const std::string& path, const std::string& text) {
  int fd = OpenDescriptor(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    EXPECT_EQ(write(fd, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    close(fd);
  }
  return fd;
}

TEST(PosixFile, TakenNamesAreNeverOverwritten) {
  yztest::TempDir tmp("yz-posixfile");
  ASSERT_TRUE(tmp.ok());
  const std::string a = tmp / "a", b = tmp / "b", c = tmp / "c";
  ASSERT_GE(Create(a, "new"), 0);
  ASSERT_GE(Create(b, "taken"), 0);
  EXPECT_LT(Create(b, "again"), 0);  // O_EXCL
  EXPECT_EQ(errno, EEXIST);

  struct Case {
    const char* what;
    int (*call)(const char*, const char*);
  } cases[] = {
      {"link", LinkNewName},
      {"no-replace rename", RenameToNewName},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    errno = 0;
    EXPECT_EQ(k.call(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(yztest::ReadFile(b), "taken");
    EXPECT_EQ(yztest::ReadFile(a), "new");
  }
  // Under a free name both work; the link keeps the first name too.
  ASSERT_EQ(LinkNewName(a.c_str(), c.c_str()), 0);
  EXPECT_EQ(yztest::ReadFile(c), "new");
  EXPECT_EQ(yztest::ReadFile(a), "new");
  ASSERT_EQ(unlink(c.c_str()), 0);
  ASSERT_EQ(RenameToNewName(a.c_str(), c.c_str()), 0);
  EXPECT_EQ(yztest::ReadFile(c), "new");
  EXPECT_LT(OpenDescriptor(a.c_str(), O_RDONLY), 0);
  // A replacing rename replaces.
  ASSERT_EQ(RenameOver(c.c_str(), b.c_str()), 0);
  EXPECT_EQ(yztest::ReadFile(b), "new");
}

TEST(PosixFile, ReadsAtAnOffsetLeaveThePosition) {
  yztest::TempDir tmp("yz-posixfile");
  ASSERT_TRUE(tmp.ok());
  const std::string path = tmp / "f";
  yztest::WriteFile(path, "0123456789");
  int fd = OpenDescriptor(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char buf[4] = {};
  ASSERT_EQ(read(fd, buf, 2), 2);
  EXPECT_EQ(ReadFileAt(fd, buf, 3, 6), 3);
  EXPECT_EQ(std::string(buf, 3), "678");
  EXPECT_EQ(ReadFileAt(fd, buf, 3, 20), 0);  // past the end
  EXPECT_EQ(WriteFileAt(fd, "ab", 2, 8), 2);
  ASSERT_EQ(read(fd, buf, 2), 2);  // where the plain read left off
  EXPECT_EQ(std::string(buf, 2), "23");
  EXPECT_EQ(LockWholeFile(fd), 0);
  EXPECT_EQ(TruncateFile(fd, 4), 0);
  EXPECT_EQ(SyncFile(fd), 0);
  close(fd);
  EXPECT_EQ(yztest::ReadFile(path), "0123");
  // A folder is no file: refused at the open (Windows) or by its status (here).
  int dir = OpenDescriptor(tmp.path().c_str(), O_RDONLY);
  struct stat st;
  EXPECT_TRUE(dir < 0 ? errno == EISDIR : fstat(dir, &st) == 0 && S_ISDIR(st.st_mode));
  if (dir >= 0) close(dir);
}

TEST(PosixFile, UniqueFilesAreNew) {
  yztest::TempDir tmp("yz-posixfile");
  ASSERT_TRUE(tmp.ok());
  std::string first = tmp / "t.XXXXXX", second = first;
  int a = CreateUniqueFile(&first), b = CreateUniqueFile(&second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find("XXXXXX"), std::string::npos);
  EXPECT_TRUE(IsPrivateFileOfUser(a));
  close(a);
  close(b);
}

TEST(Directory, FilesByName) {
  yztest::TempDir tmp("yz-directory");
  ASSERT_TRUE(tmp.ok());
  EXPECT_FALSE(Directory((tmp / "missing").c_str()).ok());
  Directory dir(tmp.path().c_str());
  ASSERT_TRUE(dir.ok());
  int fd = dir.Open("x.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "mail", 4), 4);
  close(fd);
  yztest::WriteFile(tmp / "taken.eml", "other");
  EXPECT_EQ(dir.Link("x.tmp", "taken.eml"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(yztest::ReadFile(tmp / "taken.eml"), "other");
  ASSERT_EQ(dir.Link("x.tmp", "m.eml"), 0);
  EXPECT_EQ(dir.Remove("x.tmp"), 0);
  EXPECT_EQ(dir.Sync(), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(dir.Names(&names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"m.eml", "taken.eml"}));
  EXPECT_EQ(yztest::ReadFile(tmp / "m.eml"), "mail");
}

}  // namespace
