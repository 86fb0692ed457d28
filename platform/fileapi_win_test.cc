// The file helpers over kernel32: one file behind two handles, temporary names bounded
// by the caller's buffer.
#include <gtest/gtest.h>

#include <string>

#include "platform/fileapi.h"
#include "platform/systime.h"
#include "platform/tempfile.h"

namespace {

// Exercises IsSameFile and GetTempFileNameA on real files in the temporary folder. TempDir
// supplies that folder and falls back to the current one when GetTempPathA gives 0 or a length
// that does not fit. Two handles are opened on one temporary file and a third on another; after
// the comparisons they are closed before the files are deleted. The last part asks for a name in a
// buffer that cannot hold it.
std::string TempDir() {
  char dir[MAX_PATH];
  DWORD n = GetTempPathA(sizeof dir, dir);
  return n > 0 && n < sizeof dir ? std::string(dir, n) : std::string(".\\");
}

TEST(FileApiWin, SameFileAndTempNames) {
  char name[MAX_PATH];
  ASSERT_NE(GetTempFileNameA(TempDir().c_str(), "yzt", 0, name, sizeof name), 0u);
  HANDLE a = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE b = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  char other[MAX_PATH];
  ASSERT_NE(GetTempFileNameA(TempDir().c_str(), "yzt", 0, other, sizeof other), 0u);
  HANDLE c = CreateFileA(other, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(IsSameFile(a, b));
  EXPECT_FALSE(IsSameFile(a, c));
  // The query on the second handle fails, so the answer is FALSE before any field is compared.
  EXPECT_FALSE(IsSameFile(a, INVALID_HANDLE_VALUE));
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
  DeleteFileA(name);
  DeleteFileA(other);

  // A buffer too small for the path: nothing is left behind, out is empty.
  const std::string dir = TempDir();
  char small[8];
  // Cleared so that the error checked below must come from the next call.
  SetLastError(0);
  EXPECT_EQ(GetTempFileNameA(dir.c_str(), "yzs", 0, small, sizeof small), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small[0], '\0');
  WIN32_FIND_DATAA d;
  // The prefix differs from the "yzt" used above, so the files of the first part cannot match
  // here.
  HANDLE found = FindFirstFileA((dir + "yzs*.tmp").c_str(), &d);
  EXPECT_EQ(found, INVALID_HANDLE_VALUE);
  if (found != INVALID_HANDLE_VALUE) FindClose(found);
}

}  // namespace
