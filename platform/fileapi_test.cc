// Files, attributes and read-only mappings: the Win32 outcomes over POSIX files in a
// temporary folder.
#include "platform/fileapi.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/tempdir.h"

namespace {

// Each test gets its own temporary folder and a fixed umask of 022, so that the expected modes do
// not depend on who runs it. The umask belongs to the whole process, so TearDown puts the old one
// back.
class FileApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    mask_ = umask(022);
  }
  void TearDown() override { umask(mask_); }
  std::string Path(const std::string& name) const { return tmp_ / name; }
  // Permission bits only; 0 also stands for a file that cannot be examined.
  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  yztest::TempDir tmp_{"yz-fileapi"};
  mode_t mask_ = 0;
};

TEST_F(FileApi, OpenFailuresGiveTheirErrors) {
  yztest::WriteFile(Path("there"), "x");
  ASSERT_EQ(symlink(Path("there").c_str(), Path("link").c_str()), 0);
  // Each row fails for one reason. "there/below" treats a regular file as a folder, and the last
  // row passes a creation value that is none of the five.
  struct Case {
    std::string name;
    DWORD creation, flags, error;
  } cases[] = {
      {"", OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {Path("missing"), OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
      {Path("missing"), TRUNCATE_EXISTING, 0, ERROR_FILE_NOT_FOUND},
      {Path("there/below"), OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {Path("there"), CREATE_NEW, 0, ERROR_FILE_EXISTS},
      {tmp_.path(), OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},  // a directory
      {Path("link"), OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, ERROR_ACCESS_DENIED},
      {Path("new"), 0, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Reset so that an error left by the row before cannot pass for this one's.
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateFileA(c.name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, c.creation, c.flags, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // A link is followed without the flag.
  HANDLE h = CreateFileA(Path("link").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // One byte is the size of the target's "x", so the handle is the target's and not the link's.
  EXPECT_EQ(GetFileSize(h, nullptr), 1u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApi, NewFilesGetTheirModes) {
  HANDLE plain = CreateFileA(Path("plain").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The umask of 022 takes nothing from 0600, as that mode has no group or other bits.
  HANDLE own = CreateFileA(Path("own").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ModeOf(Path("plain")), 0644u);  // 0666 less the umask
  EXPECT_EQ(ModeOf(Path("own")), 0600u);
  CloseHandle(plain);
  CloseHandle(own);
}

// The steps share one handle and its file position, so each depends on the seeks and reads before
// it.
TEST_F(FileApi, ReadWriteSeekAndTruncate) {
  HANDLE h = CreateFileA(Path("f").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Preset to a wrong value, to show that the high half is written even when it is 0.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  // Five back from the end at 11 is position 6, where "world" starts.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  char buf[16] = {};
  // The buffer has room for 16 bytes but 5 are left: a short read that succeeds.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);  // at the end: success with nothing read
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  // Cuts at position 5, just set, which leaves "hello".
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  // From 5 this would land at -5; a position before the start is refused.
  EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  LONG above = 1;  // 4 GiB + 1: the high half goes in and comes back
  // The return value is the low half, 1, and the high half comes back through the pointer. Moving
  // past the end does not lengthen the file, as the contents read below show.
  EXPECT_EQ(SetFilePointer(h, 1, &above, FILE_BEGIN), 1u);
  EXPECT_EQ(above, 1);
  CloseHandle(h);
  EXPECT_EQ(yztest::ReadFile(Path("f")), "hello");
  // TRUNCATE_EXISTING empties it; a read-only handle cannot write.
  h = CreateFileA(Path("f").c_str(), GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  // The descriptor is open for reading only, so the write itself fails and the count stays 0.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
}

TEST_F(FileApi, MappingsAndViews) {
  const long page = sysconf(_SC_PAGESIZE);
  // One page and 100 bytes, so that a second view can start on a page boundary and still have a
  // short rest to show.
  std::string data = yztest::RandomBytes(static_cast<size_t>(page) + 100, 7);
  yztest::WriteFile(Path("m"), data);
  yztest::WriteFile(Path("empty"), "");
  HANDLE f = CreateFileA(Path("m").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // Any protection but PAGE_READONLY is refused.
  EXPECT_EQ(CreateFileMappingA(f, nullptr, 0x04 /* PAGE_READWRITE */, 0, 0, nullptr), nullptr);
  HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MapViewOfFile(f, FILE_MAP_READ, 0, 0, 0), nullptr);  // not a mapping
  CloseHandle(f);  // the mapping keeps the file

  const void* whole = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(whole), data.size()), data);
  // From a page on, to the end however many bytes are asked for.
  const void* tail = MapViewOfFile(m, FILE_MAP_READ, 0, static_cast<DWORD>(page), 1 << 20);
  ASSERT_NE(tail, nullptr);
  // Only 100 bytes lie behind the offset, though 1 << 20 were asked for.
  EXPECT_EQ(std::string(static_cast<const char*>(tail), 100), data.substr(static_cast<size_t>(page)));
  // Offsets off a page, at or past the end: refused.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 1, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The high half makes this 4 GiB, which is on a page boundary, so it is the size check that
  // refuses it.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 1, 0, 0), nullptr);
  EXPECT_TRUE(UnmapViewOfFile(whole));
  // The first call removed the view's entry, so the address is no longer known.
  EXPECT_FALSE(UnmapViewOfFile(whole));  // once only
  EXPECT_TRUE(UnmapViewOfFile(tail));
  // An address that never came from MapViewOfFile is refused without reaching munmap.
  EXPECT_FALSE(UnmapViewOfFile(data.data()));
  CloseHandle(m);

  // An empty file has no mapping, as on Windows.
  HANDLE e = CreateFileA(Path("empty").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(e, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingA(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(e);
}

TEST_F(FileApi, AttributesAndDeletion) {
  yztest::WriteFile(Path("file"), "x");
  yztest::WriteFile(Path(".hidden"), "x");
  yztest::WriteFile(Path("locked"), "x");
  // READONLY is read from the owner's write bit and not from a trial open, so the result is the
  // same for a privileged user.
  chmod(Path("locked").c_str(), 0444);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  struct Case {
    std::string path;
    DWORD attributes;
  } cases[] = {
      {Path("file"), FILE_ATTRIBUTE_ARCHIVE},
      {Path(".hidden"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {Path("locked"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {Path("sub"), FILE_ATTRIBUTE_DIRECTORY},
      {Path("sub/.."), FILE_ATTRIBUTE_DIRECTORY},  // ".." is not hidden
      {Path("missing"), INVALID_FILE_ATTRIBUTES},
      {"", INVALID_FILE_ATTRIBUTES},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileAttributesA(c.path.c_str()), c.attributes) << c.path;
  // A null path is reported as an error and is not dereferenced.
  EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_TRUE(DeleteFileA(Path("file").c_str()));
  // The file is already gone, so the second deletion tells that the first one worked.
  EXPECT_FALSE(DeleteFileA(Path("file").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(nullptr));
}

TEST_F(FileApi, OnlyRegularFilesOpenAndTheNullDevice) {
  yztest::WriteFile(Path("file"), "abc");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // A relative target is resolved from the link's own folder, so this leads to the FIFO beside it.
  ASSERT_EQ(symlink("fifo", Path("fifo-link").c_str()), 0);
  struct Case {
    std::string path;
    DWORD access, creation;
    bool opens;
  } cases[] = {
      {Path("file"), GENERIC_WRITE, OPEN_EXISTING, true},
      {"/dev/null", GENERIC_WRITE, OPEN_EXISTING, true},
      {"/dev/null", GENERIC_WRITE, CREATE_ALWAYS, true},
      {"/dev/null", FILE_APPEND_DATA, OPEN_ALWAYS, true},
      {"/dev/null", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true},
      {"/dev/zero", GENERIC_READ, OPEN_EXISTING, false},
      {"/dev/full", GENERIC_WRITE, OPEN_EXISTING, false},
      // A FIFO without a peer: refused at once either way, never waited for.
      {Path("fifo"), GENERIC_READ, OPEN_EXISTING, false},
      {Path("fifo-link"), GENERIC_READ, OPEN_EXISTING, false},
      {Path("fifo"), GENERIC_WRITE, OPEN_EXISTING, false},
      {Path("fifo"), GENERIC_WRITE, CREATE_ALWAYS, false},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateFileA(c.path.c_str(), c.access, FILE_SHARE_READ, nullptr, c.creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The message names access and creation too, since several rows share a path.
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.path << " " << c.access << " " << c.creation;
    if (h == INVALID_HANDLE_VALUE) {
      EXPECT_NE(GetLastError(), ERROR_SUCCESS) << c.path;
      // A FIFO opened for reading gets past open and is refused by the check of its kind, so the
      // error is fixed. For writing without a reader open itself fails, so there only some error
      // is asked for.
      if (c.access == GENERIC_READ) {
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.path;
      }
      continue;
    }
    DWORD written = 0;  // the handle then writes as usual
    EXPECT_TRUE(WriteFile(h, "xy", 2, &written, nullptr)) << c.path;
    EXPECT_EQ(written, 2u) << c.path;
    CloseHandle(h);
  }
  // With a reader the FIFO opens for writing, and is still refused.
  const int fd = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CreateFileA(Path("fifo").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  close(fd);
  struct stat st;
  // The refused opens, CREATE_ALWAYS among them, left the FIFO in place.
  EXPECT_TRUE(lstat(Path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST(GetFullPathName, ResolvedByTheText) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  // The expected result of "../x/" is built by cutting the last component off the current
  // directory.
  const std::string parent = here.substr(0, here.rfind('/'));
  struct Case {
    const char* name;
    std::string full;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"/a//b/", "/a/b/"},
      {"/../..", "/"},
      {".", here},
      {"x", here + "/x"},
      {"../x/", parent + "/x/"},
  };
  for (const Case& c : cases) {
    char out[4096];
    const DWORD n = GetFullPathNameA(c.name, sizeof out, out);
    // Building the string from n checks the returned length along with the text.
    EXPECT_EQ(std::string(out, n), c.full) << c.name;
  }
  // The last component, as Windows points to it; none for a name ending with '/'.
  char out[64];
  // Starts as non-null, so the null expected further down must have been stored by the call.
  char* part = out;
  // The result "/a/file.txt" has 11 characters, and part points at its fourth, just behind the
  // last '/'.
  EXPECT_EQ(GetFullPathNameA("/a/b/../file.txt", sizeof out, out, &part), 11u);
  EXPECT_STREQ(part, "file.txt");
  EXPECT_EQ(GetFullPathNameA("/a/b/", sizeof out, out, &part), 5u);
  EXPECT_EQ(part, nullptr);
  // Too small a buffer: the size needed, with the NUL, and the buffer untouched.
  char small[4] = "zzz";
  // "/abcdef" has 7 characters, so 8 bytes are needed and the 4 here are too few.
  EXPECT_EQ(GetFullPathNameA("/abcdef", sizeof small, small), 8u);
  EXPECT_STREQ(small, "zzz");
  // An empty name gives 0, which no successful call returns, since a full name has at least its
  // '/'.
  EXPECT_EQ(GetFullPathNameA("", sizeof small, small), 0u);
}

}  // namespace
