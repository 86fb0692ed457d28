// Directory enumeration: the wildcard rule and the entries' data.
#include "platform/findfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fileapi.h"
#include "platform/systime.h"
#include "testing/tempdir.h"

namespace {

// These tests pin down how directory enumeration behaves. A table checks WildcardMatch alone,
// while a fixture fills a temporary directory with files, a subdirectory and a dangling link and
// reads them back through FindFirstFileA, FindNextFileA and FindClose. The last test needs no
// directory and checks the conversion of UTC file times to local ones under a zone it sets for the
// whole process.
TEST(FindFile, WildcardRule) {
  // GetACP() is 932 here: a Shift_JIS character is one character.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything", true},       {"*", "", true},
      {"*.*", "README", true},       {"*.*", "a.b.c", true},
      {"*.txt", "a.TXT", true},      {"*.txt", "a.txt.bak", false},
      {"A?C", "abc", true},          {"a?c", "ac", false},
      {"a.*", "a", true},            {"a.*", "a.x", true},
      {"a.*", "ab", false},          {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"?", "\x95\x5C", true},       {"??", "\x95\x5C", false},
      // The trail byte 0x61 is not the letter 'a': no case folding inside a character.
      {"\x83\x41", "\x83\x61", false}, {"x\x83\x41", "X\x83\x41", true},
  };
  // The long run of a's tested against five stars and a final b makes a matcher that retries each
  // split do much needless work before it can say no.
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

class FindFileDir : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body; with dir_ left empty, the paths built
  // below would start at the root directory.
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  void Touch(const std::string& name, const std::string& body = "") {
    FILE* f = fopen((dir_ + "/" + name).c_str(), "w");
    fputs(body.c_str(), f);
    fclose(f);
  }
  // Returns the names sorted, because a directory is read in no fixed order; the result is empty
  // when nothing matches.
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((dir_ + "/" + pattern).c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return out;
    // FindFirstFileA has already delivered the first entry, so it is stored before FindNextFileA
    // is asked for another.
    do out.push_back(d.cFileName);
    while (FindNextFileA(h, &d));
    // Read before FindClose, which may change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    std::sort(out.begin(), out.end());
    return out;
  }
  yztest::TempDir tmp_{"yz-find"};
  std::string dir_;
};

TEST_F(FindFileDir, EnumeratesMatchingEntriesWithTheirData) {
  Touch("a.txt", "12345");
  Touch("B.TXT");
  Touch("c.log");
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (dir_ + "/dangling.txt").c_str()), 0);
  EXPECT_EQ(Names("*.txt"), (std::vector<std::string>{"B.TXT", "a.txt", "dangling.txt"}));
  EXPECT_EQ(Names("*"), (std::vector<std::string>{".", "..", "B.TXT", "a.txt", "c.log", "dangling.txt", "sub"}));
  // A pattern without wildcards ignores case too, and the name comes back as it is on disk.
  EXPECT_EQ(Names("A.TXT"), (std::vector<std::string>{"a.txt"}));

  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09 01:46:40 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/a.txt").c_str(), times, 0), 0);
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((dir_ + "/a.txt").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.nFileSizeLow, 5u);
  EXPECT_FALSE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&d.ftLastWriteTime, &st));
  EXPECT_EQ(st.wYear, 2001);
  EXPECT_EQ(st.wMonth, 9);
  EXPECT_EQ(st.wDay, 9);
  EXPECT_EQ(st.wHour, 1);
  EXPECT_EQ(st.wMinute, 46);
  EXPECT_EQ(st.wSecond, 40);
  FindClose(h);

  h = FindFirstFileA((dir_ + "/sub").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  // A dangling link is listed, with its time unknown.
  h = FindFirstFileA((dir_ + "/dangling.txt").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.ftLastWriteTime.dwLowDateTime | d.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
}

TEST_F(FindFileDir, Failures) {
  WIN32_FIND_DATAA d;
  EXPECT_EQ(FindFirstFileA((dir_ + "/*.none").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA((dir_ + "/missing/*").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A path that ends in a slash leaves no name to look for.
  EXPECT_EQ(FindFirstFileA((dir_ + "/").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA("", &d), INVALID_HANDLE_VALUE);
}

TEST(FindFile, LocalTimeFollowsTheZone) {
  // POSIX zone strings count westward, so "JST-9" is nine hours ahead of UTC: 01:46 becomes 10:46.
  setenv("TZ", "JST-9", 1);
  tzset();
  FILETIME utc{0, 0}, local;
  // FILETIME counts 100-nanosecond ticks from 1601, so the Unix time is first moved by the seconds
  // between 1601 and 1970.
  uint64_t ticks = (1000000000ull + 11644473600ull) * 10000000ull;
  utc.dwLowDateTime = static_cast<DWORD>(ticks);
  utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wHour, 10);
  EXPECT_EQ(st.wMinute, 46);
  unsetenv("TZ");
  tzset();
}

}  // namespace
