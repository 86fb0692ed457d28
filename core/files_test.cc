// File helpers: ProbeFile, MappedTextFile, MakeStampedName.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/mapped_text_file.h"
#include "core/paths.h"
#include "platform/systime.h"
#include "testing/tempdir.h"

namespace {

// Runs the file helpers on real files in a temporary directory that each test gets afresh. Write
// puts exact bytes on disk, in binary so that line ends stay as given, and Lines feeds them
// through MappedTextFile and collects what NextLine returns until it is null.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::vector<std::string> Lines(const std::string& bytes, bool skip = false) {
    MappedTextFile f;
    f.Open(Write("lines.txt", bytes).c_str());
    std::vector<std::string> out;
    while (const char* l = f.NextLine(skip)) out.push_back(l);
    return out;
  }
  yztest::TempDir tmp_{"yz-files"};
  std::string dir_;
};

using V = std::vector<std::string>;

TEST_F(TempDir, ProbeFile) {
  EXPECT_EQ(ProbeFile(dir_.c_str()), 0);
  EXPECT_EQ(ProbeFile(Write("f", "x").c_str()), 1);
  EXPECT_EQ(ProbeFile((dir_ + "/missing").c_str()), -1);
}

TEST_F(TempDir, MappedTextFileLineEnds) {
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
  // The last two cases differ: no bytes give no line, while a lone LF gives one empty line.
  for (const Case& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes;
  EXPECT_EQ(Lines("   x y\n", true), V{"x y"});
  EXPECT_EQ(Lines("   x y\n", false), V{"   x y"});
}

TEST_F(TempDir, MappedTextFileLongLinesComeInPieces) {
  // 511 bytes come first, one is passed over and 88 remain: 511 + 1 + 88 = 600.
  V lines = Lines(std::string(600, 'q'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 511u);
  EXPECT_EQ(lines[1].size(), 88u);  // the byte after the first piece is passed over
}

TEST_F(TempDir, MappedTextFileOutcomes) {
  MappedTextFile missing;
  missing.Open((dir_ + "/missing").c_str());
  EXPECT_EQ(missing.size, -1);
  EXPECT_EQ(missing.NextLine(), nullptr);
  // Close has to work after a failed Open, and twice in a row.
  missing.Close();
  missing.Close();
  MappedTextFile empty;
  empty.Open(Write("empty", "").c_str());
  // An empty file opens with size 0 but has no view, so size, not view, tells it from a failure,
  // which is -1.
  EXPECT_EQ(empty.size, 0);
  EXPECT_EQ(empty.view, nullptr);
  MappedTextFile directory;
  directory.Open(dir_.c_str());
  EXPECT_EQ(directory.size, -1);
}

TEST_F(TempDir, MakeStampedNameCountsPast99) {
  char a[512], b[512];
  ASSERT_NE(MakeStampedName(dir_.c_str(), a, sizeof a), nullptr);
  ASSERT_NE(MakeStampedName((dir_ + "/").c_str(), b, sizeof b), nullptr);
  std::string stemA(a), stemB(b);
  // The last six characters are the two-digit counter and ".txt"; what precedes them must be equal
  // with and without a slash after the directory.
  EXPECT_EQ(stemA.substr(0, stemA.size() - 6), stemB.substr(0, stemB.size() - 6));
  EXPECT_EQ(stemA.substr(stemA.size() - 6), "00.txt");
  // Occupy 00..99 for this second and the next (the clock may tick meanwhile).
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::string name;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string stem = stemA.substr(0, stemA.size() - 6);
    for (int i = 0; i < 100; ++i) {
      char n[8];
      snprintf(n, sizeof n, "%02d.txt", i);
      std::ofstream(stem + n) << "x";
    }
    ASSERT_NE(MakeStampedName(dir_.c_str(), a, sizeof a), nullptr);
    name = a;
    // The same stem means the name was made in the second whose 100 names are taken, so its
    // counter had to pass 99.
    if (name.compare(0, stem.size(), stem) == 0) break;
    stemA = name;  // a new second began: try again with its stem
  }
  EXPECT_EQ(name.substr(name.size() - 7), "100.txt");
}

TEST_F(TempDir, MakeStampedNameRefusesTooLongDirectories) {
  std::string longDir(600, 'd');
  char out[512];
  EXPECT_EQ(MakeStampedName(longDir.c_str(), out, sizeof out), nullptr);
  // The buffer's size is a limit too: a name that does not fit gives null, not a shortened path.
  char small[16];
  EXPECT_EQ(MakeStampedName(dir_.c_str(), small, sizeof small), nullptr);
}

}  // namespace
