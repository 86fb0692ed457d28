// Sort against the system's sort in byte order (LC_ALL=C) on 100 000 random lines of
// Shift_JIS text (a third of them plain ASCII): the same order ascending and descending, and the same keys at offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "testing/arrays.h"
#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

using Lines = std::vector<std::string>;

// Turns a sorted element back into code page 932 bytes, the form of lines_ and of the system's
// output, so the results can be compared byte for byte. The first conversion only measures. An
// empty string returns early, because a conversion of zero units is an error.
std::string ToSjis(BSTR b) {
  int units = static_cast<int>(SysStringLen(b));
  if (!units) return {};
  int n = WideCharToMultiByte(932, 0, b, units, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(932, 0, b, units, s.data(), n, nullptr, nullptr);
  return s;
}

class SortPeer : public ::testing::Test {
 protected:
  // Runs once for the suite; both tests share these lines and must leave them unchanged.
  static void SetUpTestSuite() {
    // Characters of one and two bytes: ASCII, half-width katakana, kana and kanji.
    const char* pieces[] = {"a", "b", "Z", "0", "9", "~", "-", "\xB1", "\xDF", "\x83\x41", "\x82\xA0",
                            "\x8A\xBF", "\x95\x5C", "\x88\x9F", "\xEA\x9F"};
    // The fixed seed gives the same lines on every run.
    std::mt19937 rng(2024);
    for (int i = 0; i < 100000; ++i) {
      std::string s;
      // At least 8 bytes, so that the keys below, which reach byte 7 at most, lie inside every
      // line. A two-byte piece added at 30 bytes can make a line of 32 when len is 31.
      size_t len = 8 + rng() % 24;
      // Every third line plain ASCII (the first seven pieces), which narrows without the
      // general conversion.
      size_t choices = i % 3 == 0 ? 7 : sizeof pieces / sizeof *pieces;
      while (s.size() < len) s += pieces[rng() % choices];
      lines_.push_back(s);
    }
    dir_ = std::make_unique<yztest::TempDir>("yz-sortpeer");
    file_ = *dir_ / "lines.txt";
    std::ofstream f(file_, std::ios::binary);
    for (const std::string& s : lines_) f << s << '\n';
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static Lines System(const std::string& options) {
    // No piece contains '|', so the whole line is field 1 and key positions count from its start;
    // LC_ALL=C makes them bytes.
    std::string cmd = "LC_ALL=C sort -t '|' " + options + " " + file_;
    FILE* p = popen(cmd.c_str(), "r");
    Lines out;
    std::string cur;
    for (int c; (c = fgetc(p)) != EOF;) {
      if (c == '\n') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(static_cast<char>(c));
      }
    }
    pclose(p);
    return out;
  }
  static Lines Ours(LONG asdes, LONG offset, LONG length) {
    Script yz("Yorozu");
    Ref ref;
    ref.target = StringArray(lines_, 932);
    // Sort works on the array in place, so the result is read through this pointer after the call.
    auto* e = static_cast<VARIANT*>(ref.target.v.parray->pvData);
    EXPECT_GE(yz.Call("Sort", {Long(asdes), Long(offset), Long(length)}, {{0, &ref}}).Long(), 0);
    Lines out;
    for (size_t i = 0; i < lines_.size(); ++i) out.push_back(ToSjis(e[i].bstrVal));
    return out;
  }
  // A length of 0 takes the key to the end of the line.
  static Lines Keys(const Lines& in, size_t offset, size_t length) {
    Lines k;
    for (const std::string& s : in) k.push_back(s.substr(offset, length ? length : std::string::npos));
    return k;
  }
  static Lines lines_;
  static std::unique_ptr<yztest::TempDir> dir_;
  static std::string file_;
};

Lines SortPeer::lines_;
std::unique_ptr<yztest::TempDir> SortPeer::dir_;
std::string SortPeer::file_;

TEST_F(SortPeer, WholeLines) {
  EXPECT_TRUE(Ours(0, 0, 0) == System(""));
  EXPECT_TRUE(Ours(1, 0, 0) == System("-r"));
}

TEST_F(SortPeer, KeysAtOffsets) {
  Lines all = lines_;
  std::sort(all.begin(), all.end());
  struct Case {
    LONG asdes, offset, length;
    // sort counts from 1 and includes the end: offset 3 with length 4 is bytes 4 to 7,
    // "-k1.4,1.7".
    const char* options;
  } cases[] = {
      {0, 3, 4, "-k1.4,1.7"},
      {1, 3, 4, "-r -k1.4,1.7"},
      {0, 5, 0, "-k1.6"},
      {1, 1, 2, "-r -k1.2,1.3"},
  };
  for (const Case& c : cases) {
    Lines ours = Ours(c.asdes, c.offset, c.length);
    // Only keys are compared, since lines with equal keys may come in a different order on each
    // side.
    EXPECT_TRUE(Keys(ours, c.offset, c.length) == Keys(System(c.options), c.offset, c.length)) << c.options;
    std::sort(ours.begin(), ours.end());
    EXPECT_TRUE(ours == all) << c.options;  // the same lines, none lost
  }
}

}  // namespace
