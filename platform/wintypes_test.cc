/*
 * Checks that the last-error value is kept per thread, that errno values translate to the expected
 * Win32 codes, and that GUIDs survive the trip to text and back. The translation test and one
 * last-error check are left out on Windows.
 */
#include "platform/wintypes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

TEST(LastError, BelongsToTheThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts nonzero, so the check for ERROR_SUCCESS passes only if the new thread really stored its
  // own fresh value.
  DWORD other = 1;
  std::thread([&] {
    other = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
#if !defined(_WIN32)  // on Windows starting and joining the thread sets it too
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
#endif
}

#if !defined(_WIN32)  // the Linux side's translation
TEST(Win32ErrorFromErrno, CommonErrors) {
  const struct {
    int err;
    DWORD win;
  } cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EISDIR, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_FILE_EXISTS},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EBADF, ERROR_INVALID_HANDLE},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const auto& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.err), c.win) << c.err;
  EXPECT_NE(Win32ErrorFromErrno(EIO), ERROR_SUCCESS);
}
#endif

TEST(Guid, TextFormBothWays) {
  const GUID g = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  char text[39];
  // With no stray zero in the buffer, a missing terminator after the 38 characters shows up.
  std::memset(text, 'x', sizeof text);
  GuidToString(g, text);
  EXPECT_STREQ(text, "{0123ABCD-4567-89EF-FEDC-BA9876543210}");

  GUID back{};
  ASSERT_TRUE(GuidFromString("{0123abcd-4567-89ef-fedc-ba9876543210}", &back));
  EXPECT_EQ(back, g);

  // The entry with a doubled closing brace is still 38 characters long, so a length check alone
  // would not reject it.
  const char* bad[] = {
      "",
      "{",
      "0123ABCD-4567-89EF-FEDC-BA9876543210",
      "{0123ABCD-4567-89EF-FEDC-BA9876543210",
      "{0123ABCD-4567-89EF-FEDC-BA9876543210}x",
      "{0123ABCD-4567-89EF-FEDCBA9876543210}",
      "{0123ABCD-4567-89EF-FEDC-BA987654321G}",
      "{0123ABC-4567-89EF-FEDC-BA9876543210}}",
      "{+123ABCD-4567-89EF-FEDC-BA9876543210}",
  };
  for (const char* b : bad) {
    // Starting from g instead of zeros catches a parser that clears its output before failing.
    GUID untouched = g;
    EXPECT_FALSE(GuidFromString(b, &untouched)) << b;
    EXPECT_EQ(untouched, g) << b;
  }
  EXPECT_FALSE(GuidFromString(nullptr, &back));
}

}  // namespace
