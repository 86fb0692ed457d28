// ByteArray, BinaryConcat and MidB, called as a script calls them.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "testing/script.h"

using namespace script;

namespace {

// A byte array with bounds lo .. lo+size-1.
Value BytesFrom(const std::string& b, LONG lo) {
  Value r;
  r.v.vt = VT_ARRAY | VT_UI1;
  r.v.parray = SafeArrayCreateVector(VT_UI1, lo, static_cast<ULONG>(b.size()));
  // An array of no elements gets no copy, so its data pointer is not used as a target.
  if (!b.empty()) memcpy(r.v.parray->pvData, b.data(), b.size());
  return r;
}

// The lower bound must be 0 whatever bounds the arguments had. ASSERT_EQ leaves this helper when
// the type is wrong, before parray is read from a variant that holds something else; the calling
// test goes on.
void ExpectBytes(const Value& r, const std::string& bytes) {
  EXPECT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(r.v.parray->rgsabound[0].lLbound, 0);
  EXPECT_EQ(r.Bytes(), bytes);
}

// The type matters as much as the text: an array of no bytes is a different result, the one
// ByteArray gives for "" in mode 0.
void ExpectEmptyString(const Value& r) {
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.vt(), VT_BSTR);
  EXPECT_EQ(r.Text(), "");
}

// A mode other than 1 and 2, such as 7, converts to the code page: "アｱ" under 932 is 83 41, then
// B1. Mode 2 gives "ア" as A2 30, U+30A2 with the low byte first. In "g0" the g counts as 0x10, and
// shifted left by four it leaves the byte, so 00 remains.
TEST(ByteArray, MultibyteHexadecimalAndRaw) {
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  struct Case {
    std::string data;
    Value mode;
    std::string bytes;
  } cases[] = {
      {"ABC", Missing(), "ABC"},
      {"ABC", Long(0), "ABC"},
      {"アｱ", Long(7), "\x83\x41\xb1"},
      {"", Long(0), ""},
      {"4a4B", Long(1), "\x4a\x4b"},
      {"00ff7F", Long(1), std::string("\x00\xff\x7f", 3)},
      // Other characters are not refused; they give the values of the digit rule.
      {"g0", Long(1), std::string("\0", 1)},
      {"zZ", Long(1), "\x33"},
      {"A", Long(2), std::string("A\0", 2)},
      {"ア", Long(2), "\xa2\x30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ExpectBytes(yz.Call("ByteArray", {Text(c.data), c.mode}), c.bytes);
  }
  // Raw mode keeps embedded NULs, which the multibyte form stops at.
  Value withNul;
  withNul.v.vt = VT_BSTR;
  withNul.v.bstrVal = SysAllocStringLen(OLESTR("a\0b"), 3);
  ExpectBytes(yz.Call("ByteArray", {withNul, Long(2)}), std::string("a\0\0\0b\0", 6));
  ExpectBytes(yz.Call("ByteArray", {withNul}), "a");
  for (const char* bad : {"4", "", "abc", "12345"}) {
    // Hexadecimal text needs an even length of at least two. The method returns E_FAIL before it
    // writes a result, which therefore stays VT_EMPTY.
    Value r = yz.Call("ByteArray", {Text(bad), Long(1)});
    EXPECT_EQ(r.hr, E_FAIL) << bad;
    EXPECT_EQ(r.vt(), VT_EMPTY);
  }
}

TEST(BinaryConcat, JoinsTwoArrays) {
  Script yz("Yorozu");
  ExpectBytes(yz.Call("BinaryConcat", {Bytes("ab"), Bytes("cde")}), "abcde");
  ExpectBytes(yz.Call("BinaryConcat", {Value(), Bytes("cde")}), "cde");
  ExpectBytes(yz.Call("BinaryConcat", {Bytes("ab"), Text("not bytes")}), "ab");
  ExpectBytes(yz.Call("BinaryConcat", {BytesFrom("xy", 5), BytesFrom("z", -3)}), "xyz");
  ExpectEmptyString(yz.Call("BinaryConcat", {Value(), Value()}));
  ExpectEmptyString(yz.Call("BinaryConcat", {Bytes(""), Bytes("")}));
}

// A negative start counts from the end: -2 + 5 is 3, while -9 + 5 is still negative and becomes 0.
// A length that is missing, zero or negative means the rest of the array.
TEST(MidB, CutsWithinTheArray) {
  Script yz("Yorozu");
  const std::string x("\0\1\2\3\4", 5);
  struct Case {
    LONG start;
    Value len;
    std::string bytes;  // "-" for the empty string
  } cases[] = {
      {0, Missing(), x},
      {1, Long(2), "\1\2"},
      {-2, Missing(), "\3\4"},
      {-5, Long(1), std::string("\0", 1)},
      {-9, Missing(), x},
      {5, Missing(), "-"},
      {3, Long(10), "\3\4"},
      {4, Long(0), "\4"},
      {2, Long(-1), "\2\3\4"},
      // The limits of a 32-bit long never wrap into the array.
      {INT_MAX, Long(INT_MAX), "-"},
      {INT_MAX, Long(INT_MIN), "-"},
      {INT_MIN, Long(INT_MAX), x},
      {INT_MIN, Long(INT_MIN), x},
      {-1, Long(INT_MAX), "\4"},
      {1, Long(INT_MAX), "\1\2\3\4"},
      {4, Long(INT_MIN), "\4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.len.Long()));
    Value r = yz.Call("MidB", {Bytes(x), Long(c.start), c.len});
    if (c.bytes == "-") {
      ExpectEmptyString(r);
    } else {
      ExpectBytes(r, c.bytes);
    }
  }
  ExpectEmptyString(yz.Call("MidB", {Bytes(""), Long(0)}));
  ExpectEmptyString(yz.Call("MidB", {Text("abc"), Long(0)}));
  // The start counts from the first element, not from the lower bound of 10, so 1 is "b".
  ExpectBytes(yz.Call("MidB", {BytesFrom("abc", 10), Long(1), Long(1)}), "b");
}

}  // namespace
