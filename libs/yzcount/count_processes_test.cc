// The counter library across processes: eight at once lose no increment, and threads
// of one process exclude each other too; a symbolic link is never followed.
#include "libs/yzcount/yzcount.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libs/yzcount/counter_file_test.h"

namespace {

using yzcount_test::CounterFile;

TEST_F(CounterFile, NeverFollowsASymbolicLink) {
  EXPECT_EQ(Count(path_, 1), "1");
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  EXPECT_EQ(Count(link, 1), "");
}

TEST_F(CounterFile, EightProcessesLoseNoIncrement) {
  std::vector<pid_t> children;
  for (int p = 0; p < 8; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char buffer[10000];
      for (int i = 0; i < 1000; ++i)
        if (Counter(path_.c_str(), 1, buffer) <= 0) _exit(1);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Count(path_, 0), "8000");
  // Threads of one process exclude each other too.
  AddFromFourThreads();
  EXPECT_EQ(Count(path_, 0), "9000");
}

}  // namespace
