// The counter library: its file format, its failures, and no lost increments between
// threads (count_processes_test.cc: between processes, and symbolic links).
#include "libs/yzcount/yzcount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "libs/yzcount/counter_file_test.h"

namespace {

using yzcount_test::CounterFile;

TEST_F(CounterFile, CountsInAFile) {
  EXPECT_EQ(Count(path_, 0), "0");  // created, starts at 0
  EXPECT_EQ(Count(path_, 1), "1");
  EXPECT_EQ(Count(path_, 41), "42");
  EXPECT_EQ(Contents(), "42\n");
  EXPECT_EQ(Count(path_ + " :6", 0), "000042");
  EXPECT_EQ(Count(path_ + " :1", 0), "42");
  EXPECT_EQ(Count(path_, -50), "0");  // never below 0
  std::ofstream(path_) << "9223372036854775806\n";
  // The sum lands exactly on INT64_MAX, the largest count that is still accepted.
  EXPECT_EQ(Count(path_, 1), "9223372036854775807");
  EXPECT_EQ(Count(path_, 1), "");  // would overflow: refused, unchanged
  EXPECT_EQ(Contents(), "9223372036854775807\n");
  std::ofstream(path_) << " 7 \r\n";  // surrounding white space is no garbage
  EXPECT_EQ(Count(path_, 1), "");
  std::ofstream(path_) << "7 \r\n";
  EXPECT_EQ(Count(path_, 1), "8");
}

TEST_F(CounterFile, RefusesWhatIsNotACounter) {
  for (const char* garbage : {"abc", "12x", "-5", "1 2", "99999999999999999999", "\x01"}) {
    std::ofstream(path_) << garbage;
    EXPECT_EQ(Count(path_, 1), "") << garbage;
    EXPECT_EQ(Contents(), garbage);  // never rewritten
  }
  std::ofstream(path_) << std::string(5000, '1');
  EXPECT_EQ(Count(path_, 1), "");
  char buffer[16];
  EXPECT_EQ(Counter(nullptr, 1, buffer), 0);
  for (const std::string& para : {std::string(""), dir_, path_ + " :", path_ + " :0", path_ + " :21",
                                  path_ + " :x", dir_ + "/no/such/dir/file"})
    EXPECT_EQ(Count(para, 1), "") << para;
}

TEST_F(CounterFile, FourThreadsLoseNoIncrement) {
  AddFromFourThreads();
  EXPECT_EQ(Count(path_, 0), "1000");
}

}  // namespace
