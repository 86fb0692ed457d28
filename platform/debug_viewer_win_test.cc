// The debug viewer on Windows: always there (the system's debug output), also without
// a console.
#include <gtest/gtest.h>

#include "platform/debug_console.h"

namespace {

TEST(DebugViewerWin, AlwaysThere) {
  for (bool clear : {false, true}) {
    HANDLE h = OpenDebugViewer(clear);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteDebugViewer(h, "yorozu debug\r\n", 14));
    EXPECT_TRUE(WriteDebugViewer(h, "with\0nul\r\n", 10));
    CloseHandle(h);
  }
}

}  // namespace
