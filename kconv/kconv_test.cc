// Kconv called late bound, as a script calls it.
#include <gtest/gtest.h>

#include <string>

#include "kconv/method_samples_test.h"
#include "testing/script.h"

namespace {

using namespace script;
using namespace method_samples;
using std::string;

// The result holds target's address, not a copy, so target must outlive every call that receives
// it. Kconv follows one such reference before it looks at the type.
Value ByRef(Value& target) {
  Value r;
  r.v.vt = VT_BYREF | VT_VARIANT;
  r.v.pvarVal = &target.v;
  return r;
}

TEST(Kconv, Results) {
  Script yz("Yorozu");
  // Kconv narrows a string argument through this code page and then takes the bytes as Shift_JIS,
  // so the string rows rely on 932.
  yz.Put("CodePage", Long(932));
  struct Case {
    const char* name;
    Value in;
    LONG outtype, intype;
    VARTYPE vt;
    string result;  // bytes, or the text as UTF-8
  };
  Value sjis = Bytes(kSjis);
  const Case cases[] = {
      {"string to JIS bytes", Text("あ"), 3, 0, VT_ARRAY | VT_UI1, "\x1b$B$\"\x1b(J"},
      {"string to a JIS string", Text("あ"), 6, 0, VT_BSTR, "\x1b$B$\"\x1b(J"},
      {"string to EUC-JP", Text("日本語あｱ\r\n"), 2, 0, VT_ARRAY | VT_UI1, kEuc},
      {"string to UTF-8", Text("日本語あｱ\r\n"), 5, 0, VT_ARRAY | VT_UI1, kUtf8},
      {"string of JIS back to text", Text("\x1b$B$\"\x1b(J"), 4, 6, VT_BSTR, "あ"},
      {"intype is ignored for strings", Text("あ"), 2, 5, VT_ARRAY | VT_UI1, "\xa4\xa2"},
      {"EUC-JP bytes to a string", Bytes(kEuc), 4, 0, VT_BSTR, "日本語あｱ\r\n"},
      {"UTF-8 bytes to a string", Bytes(kUtf8), 4, 5, VT_BSTR, "日本語あｱ\r\n"},
      {"JIS bytes detected", Bytes(kJis), 1, 0, VT_ARRAY | VT_UI1, kSjis},
      {"the same code: a copy", Bytes(kSjis), 1, 1, VT_ARRAY | VT_UI1, kSjis},
      {"a code outside 1-5: a copy", Bytes(kSjis), 9, 1, VT_ARRAY | VT_UI1, kSjis},
      {"bytes by reference", ByRef(sjis), 2, 1, VT_ARRAY | VT_UI1, kEuc},
      {"an empty array: the empty string", Bytes(""), 5, 0, VT_BSTR, ""},
      {"a number: the empty string", Long(7), 5, 0, VT_BSTR, ""},
      {"a null string: no bytes", NullText(), 2, 0, VT_ARRAY | VT_UI1, ""},
  };
  for (const Case& c : cases) {
    Value r = yz.Call("Kconv", {c.in, Long(c.outtype), Long(c.intype)});
    EXPECT_EQ(r.hr, S_OK) << c.name;
    // Stops the test on a wrong type, since the next line picks Text() or Bytes() by the expected
    // one.
    ASSERT_EQ(r.vt(), c.vt) << c.name;
    EXPECT_EQ(c.vt == VT_BSTR ? r.Text() : r.Bytes(), c.result) << c.name;
  }
  Value jis = yz.Call("Kconv", {Text("あ"), Long(6)});
  ASSERT_EQ(jis.vt(), VT_BSTR);
  // One character per JIS byte: ESC $ B (3), the pair 0x24 0x22 for あ (2), ESC ( J (3).
  EXPECT_EQ(SysStringLen(jis.v.bstrVal), 8u);
  EXPECT_EQ(jis.v.bstrVal[0], OLESTR('\x1b'));
}

TEST(Kconv, Detection) {
  Script yz("Yorozu");
  // A string argument gives 4 from its type alone; bytes are examined, and plain ASCII gives 0.
  // The text with NULs passes its length, as a bare literal would end at the first NUL.
  const struct {
    Value in;
    LONG code;
  } cases[] = {
      {Bytes(kSjis), 1}, {Bytes(kEuc), 2}, {Bytes(kJis), 3},
      {Bytes(string("a\0b\0", 4)), 4}, {Bytes("abc"), 0}, {Text("x"), 4},
  };
  for (const auto& c : cases) {
    // Outtype 0 asks for the detected code as a long instead of a conversion.
    Value r = yz.Call("Kconv", {c.in, Long(0)});
    ASSERT_EQ(r.vt(), VT_I4);
    EXPECT_EQ(r.Long(), c.code);
  }
}

}  // namespace
