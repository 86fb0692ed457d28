// FGrep, and the two ways of reading a mapped file that it uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/mapped_text_file.h"
#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;
using Strings = std::vector<std::string>;

namespace {

class FGrepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  std::string Write(const std::string& bytes, const std::string& name = "f.txt") {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  Strings Forward(const std::string& bytes) {
    MappedTextFile f;
    f.Open(Write(bytes).c_str());
    Strings out;
    const char* t;
    size_t n;
    while (f.NextRawLine(&t, &n)) out.emplace_back(t, n);
    return out;
  }
  Strings Backward(const std::string& bytes) {
    MappedTextFile f;
    f.Open(Write(bytes).c_str());
    f.StartBackward();
    Strings out;
    size_t n;
    while (const char* l = f.PrevLine(&n)) {
      EXPECT_EQ(n, strlen(l));
      out.emplace_back(l, n);
    }
    return out;
  }
  Value FGrep(const std::string& path, const std::string& expr, LONG max, LONG opt = 0) {
    return yz_.Call("FGrep", {Text(path), Text(expr), Long(max), Long(opt)});
  }
  yztest::TempDir tmp_{"yz-fgrep"};
  std::string dir_;
  Script yz_{"Yorozu"};
};

const std::string x511(511, 'x'), x600(600, 'x');

TEST_F(FGrepTest, RawLinesForwards) {
  struct Case {
    std::string bytes;
    Strings want;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},          // empty lines count
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rjunk\nb", {"a", "b"}},          // a CR ends the text of its line
      {"\n", {""}},
      {x600 + "\nz", {x600, "z"}},          // long lines come whole
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Forward(c.bytes), c.want) << c.bytes;
  MappedTextFile none;
  const char* t;
  size_t n;
  EXPECT_FALSE(none.NextRawLine(&t, &n));
  none.Open(Write("").c_str());
  EXPECT_FALSE(none.NextRawLine(&t, &n));
}

TEST_F(FGrepTest, LinesBackwards) {
  struct Case {
    std::string bytes;
    Strings want;
  } cases[] = {
      {"a\nb\n", {"b", "a"}},
      {"a\r\nb\r\n", {"b", "a"}},
      {"a\r\n\r\nb", {"b", "", "a"}},
      {"a\n\n\n", {"", "", "a"}},           // only one line end at the end is skipped
      {"a\n\rb", {"b", "", "a"}},           // LF then CR: two line ends
      {"a\rb\r", {"b", "a"}},
      {"\n", {""}},
      {"\nb", {"b", ""}},                    // the first line, empty, is returned
      {"a", {"a"}},
      {"", {}},
      {x600 + "\nz", {"z", x511, std::string(89, 'x')}},  // the last piece first
      {x511 + "\nz", {"z", x511}},                         // exactly full: no extra piece
      {"a\n" + x511 + x511 + "\r\n", {x511, x511, "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Backward(c.bytes), c.want) << c.bytes;
  MappedTextFile notStarted;
  notStarted.Open(Write("a\n").c_str());
  EXPECT_EQ(notStarted.PrevLine(), nullptr);
}

TEST_F(FGrepTest, Messages) {
  const std::string f = Write("abc\ndef\n");
  struct Case {
    std::string path, expr;
    LONG max;
    std::string want;
  } cases[] = {
      {f, "/a/", 0, "max parameter must be higher than 0"},
      {f, "/a/", -5, "max parameter must be higher than 0"},
      {dir_ + "/missing", "/a/", 1, "File notfound"},
      {dir_, "/a/", 1, "File notfound"},                 // a directory cannot be read
      {f, "/zzz/", 10, "no hit line"},
      {Write("", "empty.txt"), "", 10, "no hit line"},
      // A malformed expression is reported before the file is looked at.
      {dir_ + "/missing", "/(/", 1,
       "missing closing parenthesis at offset 2 of the expression"},
  };
  for (const Case& c : cases) {
    Value r = FGrep(c.path, c.expr, c.max);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.vt(), VT_BSTR) << c.expr;
    EXPECT_EQ(r.Text(), c.want) << c.path << " " << c.expr;
  }
}

TEST_F(FGrepTest, LfAndCrLfFilesGiveTheSameLines) {
  const Strings lines = {"alpha 1", "", "beta 2", "gamma 3", "", "delta 4", "alpha 5"};
  for (const char* eol : {"\n", "\r\n"}) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + eol;
    const std::string f = Write(bytes);
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    struct Case {
      std::string expr;
      LONG max, opt;
      Strings want;
    } cases[] = {
        {"/\\d$/", 100, 0, {"alpha 1", "beta 2", "gamma 3", "delta 4", "alpha 5"}},
        {"/alpha/", 100, 1, {"alpha 5", "alpha 1"}},
        {"/a/", 2, 0, {"alpha 1", "beta 2"}},                 // at most max
        {"/a/", 2, 1, {"alpha 5", "delta 4"}},
        {"/^a/", 10, 2, {"00000001 alpha 1", "00000007 alpha 5"}},
        {"/^[bd]/", 10, 3, {"00000006 delta 4", "00000003 beta 2"}},
        {"/^[bd]/", 1, 3, {"00000006 delta 4"}},               // numbered from the top
        {"", 3, 0, {"alpha 1", "", "beta 2"}},                 // every line, empty ones too
        {"", 3, 1, {"alpha 5", "delta 4", ""}},
        {"", 2, 3, {"00000007 alpha 5", "00000006 delta 4"}},
        {"/^$/", 10, 0, {}},                                   // empty lines never match
    };
    for (const Case& c : cases) {
      Value r = FGrep(f, c.expr, c.max, c.opt);
      EXPECT_EQ(r.Texts(), c.want) << c.expr << " opt " << c.opt;
      if (c.want.empty()) {
        EXPECT_EQ(r.Text(), "no hit line");
      }
    }
  }
}

TEST_F(FGrepTest, HundredLinesNumberedBackwards) {
  std::string bytes;
  for (int i = 1; i <= 100; ++i) bytes += "line " + std::to_string(i) + (i == 100 ? " end" : "") + "\n";
  Value r = FGrep(Write(bytes), "/end/", 5, 3);
  EXPECT_EQ(r.Texts(), Strings{"00000100 line 100 end"});
  r = FGrep(Write(bytes), "/^line 9/", 3, 3);
  EXPECT_EQ(r.Texts(), (Strings{"00000099 line 99", "00000098 line 98", "00000097 line 97"}));
}

TEST_F(FGrepTest, LongLines) {
  // Forwards a long line is matched and returned whole; backwards it comes in pieces of
  // 511 bytes, each counted as a line.
  const std::string longLine = "head" + x600 + "tail";  // 608 bytes
  const std::string bytes = "first\n" + longLine + "\nlast\n";
  for (const char* eol : {"\n", "\r\n"}) {
    std::string b = bytes;
    if (eol[0] == '\r')
      for (size_t p = 0; (p = b.find('\n', p)) != std::string::npos; p += 2) b.insert(p, "\r");
    const std::string f = Write(b);
    EXPECT_EQ(FGrep(f, "/head.*tail/", 10).Texts(), Strings{longLine});
    EXPECT_EQ(FGrep(f, "/tail/", 10, 2).Texts(), Strings{"00000002 " + longLine});
    EXPECT_EQ(FGrep(f, "/t$/", 10, 2).Texts(), (Strings{"00000001 first", "00000003 last"}));
    // Backwards: last (4), the last 511 bytes of the long line (3), its first 97 (2), first (1).
    EXPECT_EQ(FGrep(f, "/tail/", 10, 1).Texts(), Strings{longLine.substr(97)});
    EXPECT_EQ(FGrep(f, "/head/", 10, 3).Texts(), Strings{"00000002 " + longLine.substr(0, 97)});
    EXPECT_EQ(FGrep(f, "", 10, 3).Texts(),
              (Strings{"00000004 last", "00000003 " + longLine.substr(97),
                       "00000002 " + longLine.substr(0, 97), "00000001 first"}));
  }
}

TEST_F(FGrepTest, ShiftJisLinesAndLibraryErrors) {
  // 0x95 0x5C is a kanji whose second byte is a backslash; with k it is one character.
  const std::string f = Write("\x8a\xbf\x8e\x9a\n\x95\x5c\n" + std::string(40, 'a') + "b\n");
  EXPECT_EQ(FGrep(f, "/字/k", 10).Texts(), Strings{"漢字"});
  EXPECT_EQ(FGrep(f, "/^.$/k", 10).Texts(), Strings{"表"});
  // A line on which the match gives up counts as a hit.
  Value r = FGrep(f, "/^(a|aa)+$/", 10);
  EXPECT_EQ(r.Texts(), Strings{std::string(40, 'a') + "b"});
}

// A fixed string or a set is looked for in the whole file at once; the hits must be
// those of the line-by-line search, which the same expression behind an empty
// lookahead (neither plain nor looking at its match alone) still takes.
TEST_F(FGrepTest, WholeFileSearchGivesTheLinesOfTheLineByLineSearch) {
  const std::string f = Write(
      "ERROR one\n\nno\r\nx\rERROR after a CR\nERROR\rtail\n"
      "two ERROR ERROR\n" + x600 + "ERROR\nERR\nOR\n,;\nlast ERROR");
  struct Case {
    const char* plain;
    const char* group;
  } cases[] = {{"/ERROR/", "/(?=)(?:ERROR)/"}, {"/R O/", "/(?=)(?:R O)/"}, {"/[,;]/", "/(?=)(?:[,;])/"},
               {"/\\s+/", "/(?=)(?:\\s+)/"}, {"/x/", "/(?=)(?:x)/"}, {"/missing/", "/(?=)(?:missing)/"}};
  for (const Case& c : cases) {
    for (LONG opt : {0, 2}) {
      for (LONG max : {1, 2, 100}) {
        EXPECT_EQ(FGrep(f, c.plain, max, opt).Texts(), FGrep(f, c.group, max, opt).Texts())
            << c.plain << " max " << max << " opt " << opt;
      }
    }
  }
  EXPECT_EQ(FGrep(f, "/ERROR/", 100, 2).Texts(),
            (Strings{"00000001 ERROR one", "00000005 ERROR", "00000006 two ERROR ERROR",
                     "00000007 " + x600 + "ERROR", "00000011 last ERROR"}));
}

// Other expressions that look at nothing but their match are searched for in windows
// of whole lines; again the hits of the line-by-line search (the expression behind an
// empty lookahead), also where matches run across line ends or start after a CR, in
// lines longer than a window, and for expressions that match the empty text.
TEST_F(FGrepTest, WindowedSearchGivesTheLinesOfTheLineByLineSearch) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "line " + std::to_string(i) + (i % 7 == 0 ? " a\n1 b\n" : " x 12 y\n");
    if (i % 50 == 3) text += std::string(5000, 'q') + " 77 z\n";
    if (i % 9 == 4) text += "cr\r 99 w\n\n";
  }
  text += "end 5 k";
  const std::string f = Write(text);
  const char* patterns[] = {"/[0-9]+ [a-z]/", "/a\\s+1/", "/\\d\\s*[bkz]/", "/q{4990}/",
                            "/x*/",          "/[^q]*5 k/", "/(1|9)\\d [wy]/", "/\\bx\\b/",
                            "/^line 1/",     "/y$/"};
  for (const char* p : patterns) {
    const std::string alone = std::string("/(?=)") + (p + 1);
    for (LONG opt : {0, 2}) {
      for (LONG max : {1, 3, 100000}) {
        EXPECT_EQ(FGrep(f, p, max, opt).Texts(), FGrep(f, alone, max, opt).Texts())
            << p << " max " << max << " opt " << opt;
      }
    }
  }
}

}  // namespace
