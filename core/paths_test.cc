// Path helpers: ProbeFile and MakeStampedName, in a temporary folder.
#include "core/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/path_names.h"
#include "platform/systime.h"
#include "testing/tempdir.h"

namespace {

// Runs the path helpers on real files in a temporary folder that each test makes for itself. The
// counter test learns the current stem from a generated name, then fills that stem's two-digit
// names to force a third digit.
TEST(Paths, ProbeFile) {
  yztest::TempDir tmp("yz-paths");
  ASSERT_TRUE(tmp.ok());
  yztest::WriteFile(tmp / "f", "x");
  EXPECT_EQ(ProbeFile(tmp.path().c_str()), 0);
  EXPECT_EQ(ProbeFile((tmp / "f").c_str()), 1);
  EXPECT_EQ(ProbeFile((tmp / "missing").c_str()), -1);
}

TEST(Paths, MakeStampedNameCountsPast99) {
  yztest::TempDir tmp("yz-paths");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path();
  char a[512], b[512];
  ASSERT_NE(MakeStampedName(dir.c_str(), a, sizeof a), nullptr);
  ASSERT_NE(MakeStampedName((dir + kPathSeparator).c_str(), b, sizeof b), nullptr);
  std::string stemA(a), stemB(b);
  EXPECT_EQ(stemA.substr(0, dir.size() + 1), dir + kPathSeparator);  // joined by the system's separator
  // The last six characters are the counter and extension, as in "00.txt"; the rest must match
  // with or without a trailing separator on the directory.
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
    ASSERT_NE(MakeStampedName(dir.c_str(), a, sizeof a), nullptr);
    name = a;
    // The same stem means the name was made in the second whose 100 names are taken, so its
    // counter had to pass 99.
    if (name.compare(0, stem.size(), stem) == 0) break;
    stemA = name;  // a new second began: try again with its stem
  }
  EXPECT_EQ(name.substr(name.size() - 7), "100.txt");
}

TEST(Paths, MakeStampedNameRefusesTooLongDirectories) {
  yztest::TempDir tmp("yz-paths");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path();
  // 600 characters cannot fit the 512-byte stem, whatever the size of out.
  std::string longDir(600, 'd');
  char out[512];
  EXPECT_EQ(MakeStampedName(longDir.c_str(), out, sizeof out), nullptr);
  // The stamp (15 characters) and "00.txt" (6) need more than 16 bytes even before the directory.
  char small[16];
  EXPECT_EQ(MakeStampedName(dir.c_str(), small, sizeof small), nullptr);
}

}  // namespace
