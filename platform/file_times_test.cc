/*
 * Checks that GetFileTime on an open handle and FindFirstFileA on the same path report equal
 * times, and that values which are no handle fail with ERROR_INVALID_HANDLE. The first test
 * creates its file in a temporary folder and compares both halves of each FILETIME.
 */
#include "platform/file_times.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/fileapi.h"
#include "platform/owned.h"
#include "testing/tempdir.h"

namespace {

// The times of an open file are the ones its directory entry shows.
TEST(GetFileTime, AgreesWithTheDirectoryEntry) {
  yztest::TempDir tmp("yz-filetime");
  const std::string path = tmp.path() + "/f";
  UniqueHandle h(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(h.valid());
  FILETIME created{}, accessed{}, written{};
  ASSERT_TRUE(GetFileTime(h.get(), &created, &accessed, &written));
  // All three pointers may be null; the call still succeeds.
  ASSERT_TRUE(GetFileTime(h.get(), nullptr, nullptr, nullptr));
  WIN32_FIND_DATAA d;
  HANDLE search = FindFirstFileA(path.c_str(), &d);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  auto same = [](const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
  };
  EXPECT_TRUE(same(written, d.ftLastWriteTime));
  EXPECT_TRUE(same(accessed, d.ftLastAccessTime));
  EXPECT_TRUE(same(created, d.ftCreationTime));
  // Two zeroed results would also agree, so this shows that a real time was stored.
  EXPECT_NE(written.dwHighDateTime, 0u);
}

TEST(GetFileTime, NoFile) {
  FILETIME t;
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    // Cleared so that the code read below comes from this call.
    SetLastError(0);
    EXPECT_FALSE(GetFileTime(h, nullptr, nullptr, &t));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

}  // namespace
