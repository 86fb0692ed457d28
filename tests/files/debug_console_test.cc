// `yorozu debug-console` shows what Debug appends as it arrives, follows DebugClear,
// and removes its file when it ends; Debug and the console agree on the file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testing/script.h"
#include "testing/peer.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(50000);
  }
  return false;
}

TEST(DebugConsole, ShowsAppendedTextAndRemovesItsFile) {
  yztest::TempDir tmp("yz-console");
  ASSERT_TRUE(tmp.ok());
  std::string dir = tmp.path();
  // No YOROZU_DEBUG_CONSOLE: both sides use the temporary directory.
  unsetenv("YOROZU_DEBUG_CONSOLE");
  setenv("TMPDIR", dir.c_str(), 1);
  std::string file = dir + "/yorozu-debug.txt";
  yztest::Peer console;
  ASSERT_TRUE(console.Start({std::string(getenv("YOROZU_OUT")) + "/yorozu", "debug-console"}));
  ASSERT_TRUE(WaitForFile(file));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    Script yz("Yorozu");
    yz.Call("Debug", {Text("first ア")});  // Shift_JIS in the file, UTF-8 on the console
    EXPECT_NE(console.ReadUntil("first ア\n", 5000).find("first ア\n"), std::string::npos);
    yz.Call("DebugClear");
    yz.Call("Debug", {Long(42)});
    std::string shown = console.ReadUntil("42\n", 5000);
    EXPECT_NE(shown.find("first ア\n42\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\r'), std::string::npos);
  }
  EXPECT_EQ(console.Stop(), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  // A second console refuses a file that is already there.
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  yztest::Peer second;
  ASSERT_TRUE(second.Start({std::string(getenv("YOROZU_OUT")) + "/yorozu", "debug-console"}));
  second.ReadUntil("never", 300);
  int status = second.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  unsetenv("TMPDIR");
}

}  // namespace
