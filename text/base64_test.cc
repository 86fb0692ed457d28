// The Base64 method: URL coding, Base64 through the mail library, and file to file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

TEST(Base64, UrlEncoding) {
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  struct Case {
    const char* in;
    const char* out;
    LONG codePage = 932;
  } cases[] = {
      {"a b&c", "a%20b%26c"},
      {"亜", "%88%9F"},      // a lead byte and the byte after it
      {"表", "%95%5C"},      // the second byte is escaped even when it is a "\"
      {"\t\n\r %&+/?@~", "%09%0A%0D%20%25%26%2B%2F%3F%40%7E"},
      {"!\"#$'()*,-.:;<=>[\\]^_`{|}", "!\"#$'()*,-.:;<=>[\\]^_`{|}"},
      {"AZaz09\x01\x7f", "AZaz09\x01\x7f"},
      {"ｱｲ", "ｱｲ"},          // single bytes 0x80 and above are copied
      {"", ""},
      // Another code page: every byte of 0x80 and above is escaped ("日" is E6 97 A5,
      // and A5 is no Shift_JIS lead byte).
      {"日本 é", "%E6%97%A5%E6%9C%AC%20%C3%A9", 65001},
      {"é ü", "%E9%20%FC", 1252},
  };
  for (const Case& c : cases) {
    yz.Put("CodePage", Long(c.codePage));
    EXPECT_EQ(yz.Call("Base64", {Text(c.in), Long(4)}).Text(), c.out) << c.in;
    // Mode 5 gives the text back.
    EXPECT_EQ(yz.Call("Base64", {Text(c.out), Long(5)}).Text(), c.in) << c.in;
  }
  // In UTF-8, "あ" is E3 81 82: a pair, then a lead byte with nothing after it.
  yz.Put("CodePage", Long(65001));
  EXPECT_EQ(yz.Call("Base64", {Text("あ"), Long(4)}).Text(), "%E3%81%82");
}

TEST(Base64, UrlDecoding) {
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%20b+c", "a b+c"},
      {"%41%6a", "Aj"},
      {"%88%9f%88%9F", "亜亜"},
      {"%", "%"},            // a "%" among the last two characters is copied
      {"ab%", "ab%"},
      {"ab%4", "ab%4"},
      {"%4g", "P"},          // other characters by the digit rule: 0x40 | 0x10
      {"%zz", "3"},          // (0x23 << 4 | 0x03) kept to 8 bits
      {"a%00b", "a"},        // the text ends at its first NUL
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(yz.Call("Base64", {Text(c.in), Long(5)}).Text(), c.out) << c.in;
}

TEST(Base64, LibraryModes) {
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  struct Case {
    const char* in;
    Value mode;
    const char* out;
  } cases[] = {
      {"abc", Missing(), "YWJj"},
      {"abcd", Long(0), "YWJjZA=="},
      {"", Long(0), ""},
      {"YWJjZA==", Long(1), "abcd"},
      {"YWJj\r\nZA", Long(1), "abcd"},
      {"gqA=", Long(1), "あ"},
      {"\x3f\x3f>", Long(0), "Pz8+"},
      {"\x3f\x3f>", Long(2), "Pz8-"},
      {"Pz8-", Long(3), "\x3f\x3f>"},
      {"AGFi", Long(1), ""},  // decodes to a NUL first: the text ends there
      {"abc", Long(9), ""},
      {"abc", Long(-1), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(yz.Call("Base64", {Text(c.in), c.mode}).Text(), c.out) << c.in;
}

class Base64Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    yz_.Put("CodePage", Long(65001));
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& data) {
    std::ofstream(Path(name), std::ios::binary) << data;
    return Path(name);
  }
  std::string Read(const std::string& name) {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(Path(name)); }
  std::string Run(const std::string& in, const std::string& out, LONG mode) {
    Value r = yz_.Call("Base64", {Text(in + "\t" + out), Long(mode)});
    EXPECT_EQ(r.hr, S_OK);
    return r.Text();
  }

  yztest::TempDir tmp_{"yz-base64"};
  std::string dir_;
  Script yz_{"Yorozu"};
};

TEST_F(Base64Files, EncodesIn68CharacterLines) {
  std::string abc;
  for (int i = 0; i < 17; ++i) abc += "abc";
  Write("in", abc + "a");  // 52 bytes
  EXPECT_EQ(Run(Path("in"), Path("out"), 6), "76");
  std::string line;
  for (int i = 0; i < 17; ++i) line += "YWJj";
  EXPECT_EQ(Read("out"), line + "\r\nYQ==\r\n");
  Write("in51", abc);
  EXPECT_EQ(Run(Path("in51"), Path("out51"), 6), "70");
  EXPECT_EQ(Read("out51"), line + "\r\n");
}

TEST_F(Base64Files, BinaryFilesRoundTripExactly) {
  std::mt19937 rng(6);
  for (size_t size : {1u, 2u, 3u, 50u, 51u, 52u, 102u, 4096u, 300001u}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    Write("bin", data);
    std::string encoded = Run(Path("bin"), Path("b64"), 6);
    std::string text = Read("b64");
    EXPECT_EQ(encoded, std::to_string(text.size()));
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      if (end + 2 < text.size()) {
        ASSERT_EQ(end - at, 68u);
      }
      at = end + 2;
    }
    EXPECT_EQ(Run(Path("b64"), Path("back"), 7), std::to_string(size));
    EXPECT_EQ(Read("back"), data);
  }
}

TEST_F(Base64Files, DecodesEachLineOnItsOwn) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"YWJj\r\nZGVm\r\n", "abcdef"},
      {"YWJj\nZGVm", "abcdef"},
      {"YWJj\rZGVm\r", "abcdef"},
      {"  YWJj  \n\n\r\n\tZGVm", "abcdef"},
      {"YQ==\nYg==\n", "ab"},           // padding ends its line only
      {"YWJj*ZGVm\nZGVm\n", "abcdef"},  // so does a character outside the alphabet
      {"YW\nJj\n", "a&"},               // each line is decoded on its own
      {"\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("in", c.text);
    EXPECT_EQ(Run(Path("in"), Path("out"), 7), std::to_string(c.bytes.size()));
    EXPECT_EQ(Read("out"), c.bytes);
  }
}

TEST_F(Base64Files, DecodesLinesOfAnyLength) {
  // One line of 600 characters (beyond the 511 of a text line), and one of a few
  // hundred thousand with blanks inside that decode in several pieces.
  std::mt19937 rng(7);
  for (size_t size : {450u, 200000u}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    Write("bin", data);
    Run(Path("bin"), Path("b64"), 6);
    std::string lines = Read("b64"), one;
    for (char c : lines) {
      if (c == '\r' || c == '\n') continue;
      one += c;
      if (rng() % 50 == 0) one += rng() % 2 ? ' ' : '\t';
    }
    Write("one", one + "\r\n");
    EXPECT_EQ(Run(Path("one"), Path("back"), 7), std::to_string(size));
    EXPECT_EQ(Read("back"), data);
    Write("stop", one.substr(0, one.size() / 2) + "*" + one.substr(one.size() / 2) + "\nQUJD\n");
    std::string result = Run(Path("stop"), Path("back"), 7);
    std::string back = Read("back");
    EXPECT_EQ(result, std::to_string(back.size()));
    ASSERT_GE(back.size(), 3u);
    EXPECT_EQ(back.substr(back.size() - 3), "ABC");
    EXPECT_EQ(back.substr(0, back.size() - 3), data.substr(0, back.size() - 3));
    EXPECT_GT(back.size(), size * 45 / 100);
    EXPECT_LT(back.size(), size * 55 / 100);
  }
}

TEST_F(Base64Files, BadInputAndOutput) {
  Write("in", "hello");
  for (LONG mode : {6, 7}) {
    SCOPED_TRACE(mode);
    // No TAB, a missing, empty or unreadable input: "-1", and no output made.
    EXPECT_EQ(yz_.Call("Base64", {Text(Path("in") + " " + Path("out")), Long(mode)}).Text(), "-1");
    EXPECT_EQ(Run(Path("missing"), Path("out"), mode), "-1");
    EXPECT_EQ(Run(Write("empty", ""), Path("out"), mode), "-1");
    EXPECT_EQ(Run(dir_, Path("out"), mode), "-1");
    EXPECT_EQ(Run("", Path("out"), mode), "-1");
    EXPECT_FALSE(Exists("out"));
    // An output that cannot be created: "-2", nothing left behind.
    EXPECT_EQ(Run(Path("in"), Path("no/such/dir"), mode), "-2");
    EXPECT_EQ(Run(Path("in"), dir_, mode), "-2");
    EXPECT_EQ(Run(Path("in"), "", mode), "-2");
    EXPECT_FALSE(Exists("no"));
    // The input itself, also through a link (where the system makes symbolic links), is
    // never the output.
    EXPECT_EQ(Run(Path("in"), Path("in"), mode), "-2");
    std::error_code noLinks;
    std::filesystem::create_symlink(Path("in"), Path("link"), noLinks);
    if (!noLinks) {
      EXPECT_EQ(Run(Path("in"), Path("link"), mode), "-2");
      EXPECT_EQ(Read("in"), "hello");
      std::filesystem::remove(Path("link"));
    }
  }
  // An existing longer output is cut to the new content.
  Write("long", std::string(1000, 'x'));
  EXPECT_EQ(Run(Path("in"), Path("long"), 6), "10");
  EXPECT_EQ(Read("long"), "aGVsbG8=\r\n");
  Write("long", std::string(1000, 'x'));
  EXPECT_EQ(Run(Path("long"), Path("in"), 6).size(), 4u);
  EXPECT_EQ(Run(Write("code", "aGVsbG8=\r\n"), Path("long"), 7), "5");
  EXPECT_EQ(Read("long"), "hello");
}

}  // namespace
