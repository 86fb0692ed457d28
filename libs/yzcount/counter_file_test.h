// Test support for the counter library: a counter file in a folder of the test's own,
// Counter's result as text, the file's contents, and increments from four threads.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/yzcount/yzcount.h"
#include "testing/tempdir.h"

namespace yzcount_test {

class CounterFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    path_ = dir_ + "/hits";
  }
  std::string Count(const std::string& para, int32_t ctr) {
    char buffer[10000];
    int32_t n = Counter(para.c_str(), ctr, buffer);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 21);
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
  }
  std::string Contents() {
    std::ifstream f(path_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Four threads add 1 to the counter file 250 times each, at once.
  void AddFromFourThreads() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        char buffer[10000];
        for (int i = 0; i < 250; ++i) Counter(path_.c_str(), 1, buffer);
      });
    for (std::thread& t : threads) t.join();
  }
  yztest::TempDir tmp_{"yz-count"};
  std::string dir_, path_;
};

}  // namespace yzcount_test
