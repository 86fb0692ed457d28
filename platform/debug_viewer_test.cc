// The debug viewer here: the console file, only when it exists as a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/debug_console.h"
#include "platform/fileapi.h"
#include "testing/tempdir.h"

namespace {

TEST(DebugViewer, TheConsoleFileOnlyWhenItIsThere) {
  yztest::TempDir dir("yz-viewer");
  ASSERT_TRUE(dir.ok());
  const std::string file = dir / "console.txt";
  setenv("YOROZU_DEBUG_CONSOLE", file.c_str(), 1);

  EXPECT_EQ(OpenDebugViewer(false), INVALID_HANDLE_VALUE);  // none: nothing is created
  EXPECT_EQ(OpenDebugViewer(true), INVALID_HANDLE_VALUE);
  EXPECT_NE(access(file.c_str(), F_OK), 0);

  yztest::WriteFile(file, "old\n");
  HANDLE h = OpenDebugViewer(false);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteDebugViewer(h, "new\n", 4));
  CloseHandle(h);
  EXPECT_EQ(yztest::ReadFile(file), "old\nnew\n");
  h = OpenDebugViewer(true);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(yztest::ReadFile(file), "");

  // Never through a link, never a FIFO (which would block the writer).
  const std::string link = dir / "link.txt", fifo = dir / "fifo";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  setenv("YOROZU_DEBUG_CONSOLE", link.c_str(), 1);
  EXPECT_EQ(OpenDebugViewer(false), INVALID_HANDLE_VALUE);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("YOROZU_DEBUG_CONSOLE", fifo.c_str(), 1);
  EXPECT_EQ(OpenDebugViewer(false), INVALID_HANDLE_VALUE);
  unsetenv("YOROZU_DEBUG_CONSOLE");
}

}  // namespace
