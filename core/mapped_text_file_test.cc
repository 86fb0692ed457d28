// MappedTextFile: line ends, long lines and what opening gives, on files in a temporary
// folder.
#include "core/mapped_text_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/tempdir.h"

namespace {

class MappedText : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test writes to a folder that was
  // not made.
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  // The unnamed stream is closed at the end of its statement, so the bytes are in the file before
  // the caller opens the path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Copies each line into out at once, because NextLine reuses its buffer on the next call.
  std::vector<std::string> Lines(const std::string& bytes, bool skip = false) {
    MappedTextFile f;
    f.Open(Write("lines.txt", bytes).c_str());
    std::vector<std::string> out;
    while (const char* l = f.NextLine(skip)) out.push_back(l);
    return out;
  }
  yztest::TempDir tmp_{"yz-mapped"};
  std::string dir_;
};

using V = std::vector<std::string>;

TEST_F(MappedText, LineEnds) {
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "b"}},          // an LF right after a line end is skipped
      {"a\r\n\r\nb", {"a", "", "b"}},  // with CR LF, empty lines come back
      {"a\rb", {"a", "b"}},
      {"", {}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes;
  EXPECT_EQ(Lines("   x y\n", true), V{"x y"});
  EXPECT_EQ(Lines("   x y\n", false), V{"   x y"});
}

TEST_F(MappedText, LongLinesComeWhole) {
  V lines = Lines(std::string(600, 'q'));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(600, 'q'));
  // 5000 is far past kLineMax, a limit that holds for PrevLine only.
  EXPECT_EQ(Lines("  " + std::string(5000, 'q') + "\r\nr\n", true), (V{std::string(5000, 'q'), "r"}));
}

TEST_F(MappedText, Outcomes) {
  MappedTextFile missing;
  missing.Open((dir_ + "/missing").c_str());
  EXPECT_EQ(missing.size, -1);
  EXPECT_EQ(missing.NextLine(), nullptr);
  // The first Close follows a failed Open and the second a Close; neither may fail.
  missing.Close();
  missing.Close();
  MappedTextFile empty;
  empty.Open(Write("empty", "").c_str());
  EXPECT_EQ(empty.size, 0);
  // An empty file returns from Open before any mapping is made, so a null view is no failure here.
  EXPECT_EQ(empty.view, nullptr);
  MappedTextFile directory;
  directory.Open(dir_.c_str());
  // A directory gives the same outcome as a missing file.
  EXPECT_EQ(directory.size, -1);
}

}  // namespace
