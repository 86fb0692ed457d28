// Debug and DebugClear on the debug console file, and the hexadecimal dump.
#include "files/debug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/arrays.h"
#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

// Builds one expected dump line for the tests below. Offset, space and hex are padded to 55
// characters, so chars starts at column 56: 16 bytes give 6 + 48 = 54 and one space. hex must stay
// within 16 bytes, because past 55 characters the unsigned subtraction wraps to a huge count.
std::string Line(const std::string& hex, const std::string& chars, const char* offset = "00000") {
  std::string l = std::string(offset) + " " + hex;
  l.append(55 - l.size(), ' ');
  return l + chars + "\r\n";
}

TEST(HexDump, Layout) {
  std::string twenty = "0123456789abcdef\x01\x7F\xFF ";
  EXPECT_EQ(HexDump(reinterpret_cast<const unsigned char*>(twenty.data()), twenty.size()),
            Line("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 ", "0123456789abcdef") +
                Line("01 7F FF 20 ", ".\x7F\xFF ", "00010"));
  struct Case {
    std::string bytes, chars;
  } cut[] = {
      {"a\x82", "a."},          // a lead byte cut off from its partner
      {"\x82\xA0", "\x82\xA0"},  // a whole character at the end stays
      {"\xA0\xB1", ".."},       // the byte before is no lead byte either
      {"\xB1", "."},
      {"a\xB1z", "a\xB1z"},     // only the line's last character is looked at
  };
  for (const Case& c : cut) {
    std::string hex;
    for (unsigned char b : c.bytes) {
      char h[4];
      // b is unsigned, so 0x82 prints as "82 " and not sign-extended; two digits, the space and
      // the NUL fill h exactly.
      snprintf(h, sizeof h, "%02X ", b);
      hex += h;
    }
    EXPECT_EQ(HexDump(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), Line(hex, c.chars));
  }
  // 0x100010 bytes make 65537 full lines, the last of which starts at offset 0x100000.
  std::string big(0x100010, 'x');
  std::string dump = HexDump(reinterpret_cast<const unsigned char*>(big.data()), big.size());
  // A full line is 55 + 16 + 2 = 73 characters, so this reads the start of the last one.
  EXPECT_EQ(dump.substr(dump.size() - 73, 6), "00000 ");  // offsets wrap at 0x100000
}

class DebugConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    path_ = dir_ + "/console.txt";
    // Only the path is set here; the file does not exist until a test creates it.
    setenv("YOROZU_DEBUG_CONSOLE", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("YOROZU_DEBUG_CONSOLE");
  }
  // A file that cannot be opened also gives the empty string, so an empty result alone does not
  // prove that the file exists.
  std::string Contents(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  yztest::TempDir tmp_{"yz-debug"};
  std::string dir_, path_;
};

TEST_F(DebugConsole, NothingHappensWithoutTheFile) {
  Script yz("Yorozu");
  EXPECT_EQ(yz.Call("Debug", {Text("lost")}).hr, S_OK);
  EXPECT_EQ(yz.Call("DebugClear").Long(), 0);
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
  // A symbolic link in its place is never followed.
  std::string target = dir_ + "/target";
  // The temporary stream closes at the end of this statement, so "keep" is on disk before the
  // calls below.
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  yz.Call("Debug", {Text("lost")});
  yz.Call("DebugClear");
  EXPECT_EQ(Contents(target), "keep");
  EXPECT_EQ(DebugConsolePath(), path_);
}

TEST_F(DebugConsole, AppendsValuesAndClears) {
  Script yz("Yorozu");
  // Creates the empty file first, since Debug does not create it and would drop every value.
  std::ofstream(path_) << "";
  Value r8;
  r8.v.vt = VT_R8;
  r8.v.dblVal = 3.5;
  Value i2;
  i2.v.vt = VT_I2;
  i2.v.iVal = -7;
  Value null;
  null.v.vt = VT_NULL;
  // Two dimensions of one element each, with lower bound 0.
  SAFEARRAYBOUND b[2] = {{1, 0}, {1, 0}};
  Value square;
  square.v.vt = VT_ARRAY | VT_VARIANT;
  square.v.parray = SafeArrayCreate(VT_VARIANT, 2, b);
  Value longs;
  longs.v.vt = VT_ARRAY | VT_I4;
  longs.v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  static_cast<LONG*>(longs.v.parray->pvData)[0] = 5;
  static_cast<LONG*>(longs.v.parray->pvData)[1] = 6;
  std::string z16;
  for (int i = 0; i < 16; ++i) z16 += "7A ";
  // With opt 1 a value's text is dumped: Long(12) becomes "12" CR LF, hence 31 32 0D 0A, while a
  // string gets no line end. Byte arrays are dumped with opt 0 too.
  struct Case {
    Value value;
    LONG opt;
    std::string appended;
  } cases[] = {
      {VariantArray({Long(1), Text("a")}), 0, "1\r\na\r\n"},
      {r8, 0, "3.500000\r\n"},
      {i2, 0, "-7\r\n"},
      {Text("ア"), 0, "\x83\x41\r\n"},  // in the object's code page
      {Text("AB"), 1, Line("41 42 ", "AB")},
      {Long(12), 1, Line("31 32 0D 0A ", "12..")},
      {Bytes(std::string(20, 'z')), 0, Line(z16, std::string(16, 'z')) + Line("7A 7A 7A 7A ", "zzzz", "00010")},
      {VariantArray({Bytes("A"), VariantArray({Long(2)})}), 1, Line("41 ", "A") + Line("32 0D 0A ", "2..")},
      {longs, 0, "5\r\n6\r\n"},
      {square, 0, "  invalid array\r\n"},
      {null, 0, ""},
      {Value(), 0, ""},
  };
  for (const Case& c : cases) {
    // Empties the file so that the comparison below sees this case's output alone.
    ASSERT_EQ(yz.Call("DebugClear").Long(), 0);
    EXPECT_EQ(Contents(path_), "");
    EXPECT_EQ(yz.Call("Debug", {c.value, Long(c.opt)}).hr, S_OK);
    EXPECT_EQ(Contents(path_), c.appended);
  }
  // Appends accumulate; nesting too deep is shown as invalid instead of overflowing.
  yz.Call("DebugClear");
  // One array around the text and 100 more make 101 levels; "bottom" must not appear in the
  // output.
  Value deep = VariantArray({Text("bottom")});
  for (int i = 0; i < 100; ++i) deep = VariantArray({deep});
  yz.Call("Debug", {Text("x")});
  yz.Call("Debug", {deep});
  EXPECT_EQ(Contents(path_), "x\r\n  invalid array\r\n");
}

}  // namespace
