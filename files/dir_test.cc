// ReadDir and Sort, called late bound as a script does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "testing/arrays.h"
#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

using V = std::vector<std::string>;

class ReadDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    // Names in one order, times in another: c.log oldest, then a.txt, b.txt, sub, .dot.
    Make("c.log", 1, false);
    Make("a.txt", 2, false);
    Make("b.txt", 3, false);
    Make("sub", 4, true);
    Make(".dot", 5, false);
    Make(".hidden", 6, true);
  }
  // An entry whose last-write time is 2001-01-DAY 10:20:30 local time.
  void Make(const std::string& name, int day, bool directory) {
    std::string p = dir_ + "/" + name;
    if (directory) ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    else close(open(p.c_str(), O_CREAT | O_WRONLY, 0644));
    struct tm tm = {};
    tm.tm_year = 101;
    tm.tm_mday = day;
    tm.tm_hour = 10;
    tm.tm_min = 20;
    tm.tm_sec = 30;
    tm.tm_isdst = -1;
    struct timespec t[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
  }
  static std::string Stamp(int day) { return "2001/01/0" + std::to_string(day) + " 10:20:30 "; }
  yztest::TempDir tmp_{"yz-readdir"};
  std::string dir_;
};

TEST_F(ReadDirTest, Options) {
  Script yz("Yorozu");
  struct Case {
    std::string arg;
    V out;
  } cases[] = {
      {"/*", {".dot", "a.txt", "b.txt", "c.log", "sub"}},
      {"/* :s", {".dot", "a.txt", "b.txt", "c.log", "sub"}},
      {"/* :S", {"sub", "c.log", "b.txt", "a.txt", ".dot"}},
      {"/* :sS", {"sub", "c.log", "b.txt", "a.txt", ".dot"}},
      {"/* :D", {".dot", "a.txt", "b.txt", "c.log"}},
      {"/* :t", {"c.log", "a.txt", "b.txt", "sub", ".dot"}},
      {"/* :tS", {".dot", "sub", "b.txt", "a.txt", "c.log"}},
      {"/* :tTD",
       {Stamp(1) + "c.log", Stamp(2) + "a.txt", Stamp(3) + "b.txt", Stamp(5) + ".dot"}},
      {"/*.txt :T", {Stamp(2) + "a.txt", Stamp(3) + "b.txt"}},
      {"/*.TXT", {"a.txt", "b.txt"}},
      {"/?.*", {"a.txt", "b.txt", "c.log"}},
      {"/b.txt", {"b.txt"}},
      {"/*.none", {}},
      {"/missing/*", {}},
      {"/", {}},
  };
  for (const Case& c : cases) {
    Value r = yz.Call("ReadDir", {Text(dir_ + c.arg)});
    EXPECT_EQ(r.hr, S_OK);
    ASSERT_EQ(r.vt(), VT_ARRAY | VT_VARIANT) << c.arg;
    EXPECT_EQ(r.v.parray->rgsabound[0].lLbound, 0);
    EXPECT_EQ(r.Texts(), c.out) << c.arg;
  }
}

TEST_F(ReadDirTest, LongPathsAreRefusedAndMultibyteNamesComeBack) {
  Script yz("Yorozu");
  // 511 bytes are taken; 512 and more are refused, never overrun.
  std::string fits = dir_ + std::string(511 - dir_.size() - 1, '/') + "*";
  ASSERT_EQ(fits.size(), 511u);
  EXPECT_EQ(yz.Call("ReadDir", {Text(fits)}).Texts().size(), 5u);
  EXPECT_EQ(yz.Call("ReadDir", {Text("/" + fits)}).Texts(), V{});
  EXPECT_EQ(yz.Call("ReadDir", {Text(dir_ + "/" + std::string(5000, 'x') + "/* :T")}).Texts(), V{});
  // A name that Linux keeps in UTF-8 comes back in the system code page (932 here) and
  // matches a pattern in it; the object's text is the name again.
  close(open((dir_ + "/日本.txt").c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(yz.Call("ReadDir", {Text(dir_ + "/*.txt")}).Texts(), (V{"a.txt", "b.txt", "日本.txt"}));
  EXPECT_EQ(yz.Call("ReadDir", {Text(dir_ + "/日*")}).Texts(), (V{"日本.txt"}));
}

Value Number(double d) {
  Value r;
  r.v.vt = VT_R8;
  r.v.dblVal = d;
  return r;
}

TEST(SortMethod, SortsInPlace) {
  Script yz("Yorozu");
  struct Case {
    V in;
    LONG asdes, offset, length;
    V out;
  } cases[] = {
      {{"b", "a", "c"}, 0, 0, 0, {"a", "b", "c"}},
      {{"b", "a", "c"}, 1, 0, 0, {"c", "b", "a"}},
      {{"b", "a", "c"}, -5, 0, 0, {"c", "b", "a"}},  // any asdes but 0 descends
      {{"x-b", "y-a"}, 0, 2, 0, {"y-a", "x-b"}},
      {{"x-b", "y-a"}, 0, -3, -3, {"x-b", "y-a"}},  // negative offset and length are 0
      {{"zb9", "ya1", "xc5"}, 0, 1, 1, {"ya1", "zb9", "xc5"}},
      // Shift_JIS bytes: "a" 0x61, "ア" 0x83 0x41, "ｱ" 0xB1.
      {{"ｱ", "ア", "a"}, 0, 0, 0, {"a", "ア", "ｱ"}},
  };
  for (const Case& c : cases) {
    Ref ref;
    ref.target = StringArray(c.in);
    Value t = yz.Call("Sort", {Long(c.asdes), Long(c.offset), Long(c.length)}, {{0, &ref}});
    EXPECT_EQ(t.hr, S_OK);
    EXPECT_GE(t.Long(), 0);
    EXPECT_EQ(ref.target.Texts(), c.out);
  }
  // A negative offset is 0: with a key of one byte at offset 0 these all tie, so they do
  // not come out ordered as whole strings (as an offset past their ends would order them).
  Ref ties;
  ties.target = StringArray({"ab", "aa", "ab", "aa"});
  yz.Call("Sort", {Long(0), Long(-1), Long(1)}, {{0, &ties}});
  EXPECT_NE(ties.target.Texts(), (V{"aa", "aa", "ab", "ab"}));
}

TEST(SortMethod, ElementTypesAndFailures) {
  Script yz("Yorozu");
  // Numbers and empty variants are sorted as their text and come back as strings.
  Ref mixed;
  mixed.target = VariantArray({Long(3), Value(), Text("a"), Number(2.5), Long(10)});
  EXPECT_GE(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &mixed}}).Long(), 0);
  EXPECT_EQ(mixed.target.Texts(), (V{"", "10", "2.5", "3", "a"}));
  auto* e = static_cast<VARIANT*>(mixed.target.v.parray->pvData);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e[i].vt, VT_BSTR);

  // An element without a text: -1, the array untouched.
  Value null;
  null.v.vt = VT_NULL;
  Ref withNull;
  withNull.target = VariantArray({Text("b"), null, Text("a")});
  EXPECT_EQ(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &withNull}}).Long(), -1);
  auto* n = static_cast<VARIANT*>(withNull.target.v.parray->pvData);
  EXPECT_EQ(n[0].vt, VT_BSTR);
  EXPECT_EQ(n[1].vt, VT_NULL);
  EXPECT_EQ(Utf8Of(n[2].bstrVal), "a");

  // An array of BSTRs is sorted too.
  Ref bstrs;
  bstrs.target = BstrArray({"z", "y"});
  EXPECT_GE(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &bstrs}}).Long(), 0);
  EXPECT_EQ(Utf8Of(static_cast<BSTR*>(bstrs.target.v.parray->pvData)[0]), "y");

  // A null BSTR, in a variant or alone, is the empty string; one with a NUL inside
  // counts up to the NUL.
  for (VARTYPE vt : {VARTYPE{VT_VARIANT}, VARTYPE{VT_BSTR}}) {
    Ref nulls;
    nulls.target = vt == VT_BSTR ? BstrArray({"b", "x", "a"}) : VariantArray({Text("b"), Text("x"), Text("a")});
    void* slots = nulls.target.v.parray->pvData;
    BSTR& middle = vt == VT_BSTR ? static_cast<BSTR*>(slots)[1] : static_cast<VARIANT*>(slots)[1].bstrVal;
    SysFreeString(middle);
    middle = nullptr;
    BSTR& last = vt == VT_BSTR ? static_cast<BSTR*>(slots)[2] : static_cast<VARIANT*>(slots)[2].bstrVal;
    SysFreeString(last);
    last = SysAllocStringLen(OLESTR("a\0z"), 3);
    EXPECT_GE(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &nulls}}).Long(), 0) << vt;
    V sorted;
    for (int i = 0; i < 3; ++i)
      sorted.push_back(Utf8Of(vt == VT_BSTR ? static_cast<BSTR*>(slots)[i] : static_cast<VARIANT*>(slots)[i].bstrVal));
    EXPECT_EQ(sorted, (V{"", "a", "b"})) << vt;
  }

  // No array, a byte array, a two-dimensional array: -1.
  Ref text, bytes, square;
  text.target = Text("b,a");
  bytes.target = Bytes("ba");
  SAFEARRAYBOUND b[2] = {{2, 0}, {2, 0}};
  square.target.v.vt = VT_ARRAY | VT_VARIANT;
  square.target.v.parray = SafeArrayCreate(VT_VARIANT, 2, b);
  for (Ref* r : {&text, &bytes, &square})
    EXPECT_EQ(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, r}}).Long(), -1);
  EXPECT_EQ(bytes.target.Bytes(), "ba");
  // An empty array sorts in no time.
  Ref none;
  none.target = VariantArray({});
  EXPECT_GE(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &none}}).Long(), 0);
}

// Random arrays against a reference of the general rules: each text narrowed to
// Shift_JIS up to its first NUL, the bytes sorted, each widened back. Lengths from 0 to
// 40 around the 4 and 8 units that plain ASCII is read by, few letters or many (shared
// prefixes or not), and in some arrays one unit that is not plain ASCII (a NUL, 0x80 on,
// kana) at a random place of one string, which sends the whole array to the general rules.
TEST(SortMethod, RandomArraysAgreeWithTheGeneralRules) {
  using W = std::basic_string<OLECHAR>;
  std::mt19937 rng(23);
  const OLECHAR odd[] = {0x0000, 0x0080, 0x00FF, 0x0100, 0x3042, 0xFF71, 0x007F, 0x0001};
  auto narrow = [](const W& w) {
    int units = static_cast<int>(std::char_traits<OLECHAR>::length(w.c_str()));
    std::string s(static_cast<size_t>(units) * 2, '\0');
    int n = units ? WideCharToMultiByte(932, 0, w.c_str(), units, s.data(), static_cast<int>(s.size()), nullptr, nullptr) : 0;
    s.resize(static_cast<size_t>(n));
    return s;
  };
  auto widen = [](const std::string& s) {
    W w(s.size(), 0);
    int n = s.empty() ? 0 : MultiByteToWideChar(932, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size()));
    w.resize(static_cast<size_t>(n));
    return w;
  };
  Script yz("Yorozu");
  for (int trial = 0; trial < 60; ++trial) {
    const size_t n = 64 + rng() % 3000;
    const int letters = trial % 2 ? 3 : 94;
    std::vector<W> in(n);
    for (W& w : in) {
      size_t len = rng() % 4 ? rng() % 41 : 2 + rng() % 10;
      for (size_t k = 0; k < len; ++k) w.push_back(static_cast<OLECHAR>(33 + rng() % letters));
    }
    if (trial % 3) {  // anywhere, or among the last three units (behind the last four read whole)
      W& w = in[rng() % n];
      const size_t at = trial % 2 ? rng() % (w.size() + 1) : w.size() - std::min<size_t>(w.size(), rng() % 3);
      w.insert(w.begin() + static_cast<long>(at), odd[trial % (sizeof odd / sizeof *odd)]);
    }
    const LONG asdes = trial % 4 < 2 ? 0 : 1;
    const VARTYPE vt = trial % 5 ? VT_VARIANT : VT_BSTR;
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<std::string> bytes;
    for (const W& w : in) bytes.push_back(narrow(w));
    std::sort(bytes.begin(), bytes.end(), [&](const std::string& a, const std::string& b) { return asdes ? b < a : a < b; });
    Ref ref;
    ref.target.v.vt = VT_ARRAY | vt;
    ref.target.v.parray = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(n));
    void* slots = ref.target.v.parray->pvData;
    auto slot = [&](size_t i) -> BSTR& {
      return vt == VT_BSTR ? static_cast<BSTR*>(slots)[i] : static_cast<VARIANT*>(slots)[i].bstrVal;
    };
    for (size_t i = 0; i < n; ++i) {
      if (vt == VT_VARIANT) static_cast<VARIANT*>(slots)[i].vt = VT_BSTR;
      slot(i) = SysAllocStringLen(in[i].data(), static_cast<UINT>(in[i].size()));
    }
    EXPECT_GE(yz.Call("Sort", {Long(asdes), Long(0), Long(0)}, {{0, &ref}}).Long(), 0);
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i) wrong += W(slot(i), SysStringLen(slot(i))) != widen(bytes[i]);
    EXPECT_EQ(wrong, 0u);
  }
}

// A large array of strings whose last element has no text: -1, and every element as it
// was, header and string; one whose string variant has reserved words set is still
// sorted (by the general rules).
TEST(SortMethod, LargeArraysLeftAsTheyWereOnFailure) {
  Script yz("Yorozu");
  V texts;
  for (int i = 0; i < 500; ++i) texts.push_back("line " + std::to_string(i * 7919 % 500));
  Ref ref;
  ref.target = StringArray(texts);
  auto* e = static_cast<VARIANT*>(ref.target.v.parray->pvData);
  VariantClear(&e[499]);
  e[499].vt = VT_NULL;
  std::vector<VARIANT> before(e, e + 500);
  EXPECT_EQ(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &ref}}).Long(), -1);
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(memcmp(&e[i], &before[i], sizeof(VARIANT)), 0) << i;

  Ref reserved;
  reserved.target = StringArray(texts);
  static_cast<VARIANT*>(reserved.target.v.parray->pvData)[250].wReserved2 = 7;
  EXPECT_GE(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &reserved}}).Long(), 0);
  V sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(reserved.target.Texts(), sorted);
}

// Large arrays of plain ASCII are sorted without narrow copies; the result must be the
// byte order all the same, ties and shared prefixes longer than 8 included, and one
// element that is not such a string (null, a NUL inside, not ASCII, a number) must give
// what the general rules give.
TEST(SortMethod, LargeArraysOfPlainAsciiAndTheirExceptions) {
  Script yz("Yorozu");
  std::srand(5);
  V base;
  for (int i = 0; i < 3000; ++i) {
    std::string t = i % 7 ? "prefix-shared-" : "";
    for (int k = std::rand() % 12; k > 0; --k) t += "ab~ Z"[std::rand() % 5];
    base.push_back(t);
  }
  struct Case {
    const char* name;
    int special;     // 0 none, 1 null BSTR, 2 "a\0z", 3 "ｱ", 4 the number 5
    const char* as;  // the special element's text in the result ("" for none)
  } cases[] = {{"all ASCII", 0, ""}, {"a null BSTR", 1, ""}, {"a NUL inside", 2, "a"},
               {"not ASCII", 3, "ｱ"}, {"a number", 4, "5"}};
  for (const Case& c : cases) {
    for (LONG asdes : {0, 1}) {
      for (VARTYPE vt : {VARTYPE{VT_VARIANT}, VARTYPE{VT_BSTR}}) {
        SCOPED_TRACE(std::string(c.name) + (asdes ? " descending" : " ascending") + (vt == VT_BSTR ? " BSTRs" : ""));
        if (vt == VT_BSTR && c.special == 4) continue;
        Ref ref;
        ref.target = vt == VT_BSTR ? BstrArray(base) : StringArray(base);
        void* slots = ref.target.v.parray->pvData;
        auto slot = [&](size_t i) -> VARIANT* { return &static_cast<VARIANT*>(slots)[i]; };
        BSTR& first = vt == VT_BSTR ? static_cast<BSTR*>(slots)[0] : slot(0)->bstrVal;
        if (c.special) {
          SysFreeString(first);
          first = nullptr;
          if (c.special == 2) first = SysAllocStringLen(OLESTR("a\0z"), 3);
          if (c.special == 3) first = SysAllocString(OLESTR("\xFF71"));
          if (c.special == 4) slot(0)->vt = VT_I4, slot(0)->lVal = 5;
        }
        V expected = base;
        expected[0] = c.special ? c.as : base[0];
        // Byte order of the Shift_JIS texts: "ｱ" is the one byte 0xB1, after all ASCII.
        auto bytes = [](const std::string& x) { return x == "ｱ" ? std::string("\xB1") : x; };
        std::sort(expected.begin(), expected.end(),
                  [&](const std::string& x, const std::string& y) { return asdes ? bytes(y) < bytes(x) : bytes(x) < bytes(y); });
        EXPECT_GE(yz.Call("Sort", {Long(asdes), Long(0), Long(0)}, {{0, &ref}}).Long(), 0);
        V got;
        for (size_t i = 0; i < base.size(); ++i) {
          if (vt == VT_VARIANT) {
            EXPECT_EQ(slot(i)->vt, VT_BSTR);
          }
          got.push_back(Utf8Of(vt == VT_BSTR ? static_cast<BSTR*>(slots)[i] : slot(i)->bstrVal));
        }
        EXPECT_TRUE(got == expected);
      }
    }
  }
}

}  // namespace
