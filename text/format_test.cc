// sprintf, strftime, RepTagChar, IsNum, Space, Version and Sleep, called as a script
// calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "testing/script.h"
#include "siblings/mail.h"

using namespace script;

namespace {

// Calls the formatting methods as a script would and compares the HRESULT, the variant type and
// the text with tables or with the C library's own output. Small builders make the variants that
// the sprintf tables need, including null and by-reference ones. For strftime the program's time()
// is replaced: StrftimeAt stores a moment, the component reads it back as the current time, and
// UtcClock keeps the zone at UTC meanwhile. A UtcClock must therefore exist before StrftimeAt is
// called, and its end brings the wall clock back.
Value Typed(VARTYPE vt, std::function<void(VARIANT&)> set) {
  Value r;
  r.v.vt = vt;
  set(r.v);
  return r;
}
Value I2(SHORT n) { return Typed(VT_I2, [&](VARIANT& v) { v.iVal = n; }); }
Value R4(float x) { return Typed(VT_R4, [&](VARIANT& v) { v.fltVal = x; }); }
Value R8(double x) { return Typed(VT_R8, [&](VARIANT& v) { v.dblVal = x; }); }
// As the value of %s this prints "(null)"; as a format it counts as empty and gives an empty
// string.
Value NullBstr() { return Typed(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }); }
// A by-reference variant of type VT_BYREF|vt pointing at storage (which outlives it).
Value ByRef(VARTYPE vt, void* storage) { return Typed(VT_BYREF | vt, [&](VARIANT& v) { v.byref = storage; }); }

// The C library narrows the value for the short prefixes: 70000 with %hd is 70000 - 65536 = 4464,
// and 511 with %hhu keeps its low eight bits, 255.
TEST(Sprintf, FormatsEveryAcceptedType) {
  Script yz("Yorozu");
  // The by-reference cases hold the addresses of these locals, so they must stay alive until the
  // loop is done.
  SHORT i2 = -5;
  LONG i4 = 77;
  float r4 = 0.25f;
  double r8 = 2.5;
  BSTR text = Utf8Bstr("ref");
  VARIANT inner;
  inner.vt = VT_I4;
  inner.lVal = 9;
  // Two steps to the number: sprintf follows the VT_VARIANT reference once, then reads the VT_I4
  // reference it finds there.
  VARIANT innerRef;
  innerRef.vt = VT_BYREF | VT_I4;
  innerRef.plVal = &i4;
  struct Case {
    const char* format;
    Value value;
    const char* expected;
  } cases[] = {
      {"%05d", Long(42), "00042"},
      {"%x", Long(255), "ff"},
      {"%#o", Long(8), "010"},
      {"%+i", Long(5), "+5"},
      {"%-4d|", Long(7), "7   |"},
      {"%c", Long(65), "A"},
      {"%d", Long(INT_MIN), "-2147483648"},
      {"%ld", Long(INT_MIN), "-2147483648"},
      // The value is a 32-bit long whatever the size prefix.
      {"%lu", Long(-1), "4294967295"},
      {"%lx", Long(-1), "ffffffff"},
      {"%llx", Long(-1), "ffffffff"},
      {"%lo", Long(-1), "37777777777"},
      {"%llX", Long(INT_MIN), "80000000"},
      {"%lli", Long(-5), "-5"},
      {"%lu", I2(-1), "4294967295"},
      {"%hd", Long(70000), "4464"},
      {"%hhu", Long(511), "255"},
      {"%d", I2(-1), "-1"},
      {"%u", I2(-1), "4294967295"},
      {"%.2f", R8(3.14159), "3.14"},
      {"%.10f", R8(0.1), "0.1000000000"},  // a double passed on as a float shows 0.1000000015
      {"%.2f", R4(1.5f), "1.50"},
      {"%e", R8(12345.678), "1.234568e+04"},
      {"%G", R8(1e-10), "1E-10"},
      {"%a", R8(1.0), "0x1p+0"},
      {"%lf", R8(2.5), "2.500000"},
      {"%8.3F|", R8(-1.0), "  -1.000|"},
      {"[%s]", Text("abc"), "[abc]"},
      {"%.2s|%%", Text("abc"), "ab|%"},
      {"%5s", Text("ab"), "   ab"},
      {"%s", NullBstr(), "(null)"},
      {"%s", Text("アイ"), "アイ"},
      {"abc", Long(1), "abc"},
      {"100%%", Long(1), "100%"},
      {"%% %d %%", Long(3), "% 3 %"},
      {"", Long(1), ""},
      {"", Typed(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), ""},  // format first
      {"%d", ByRef(VT_I2, &i2), "-5"},
      {"%d", ByRef(VT_I4, &i4), "77"},
      {"%g", ByRef(VT_R4, &r4), "0.25"},
      {"%g", ByRef(VT_R8, &r8), "2.5"},
      {"%s", ByRef(VT_BSTR, &text), "ref"},
      {"%d", ByRef(VT_VARIANT, &inner), "9"},
      {"%d", ByRef(VT_VARIANT, &innerRef), "77"},
  };
  // The format and the string are narrowed to this code page and the result is widened from it, so
  // it must be able to hold "アイ".
  yz.Put("CodePage", Long(932));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Value r = yz.Call("sprintf", {Text(c.format), c.value});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.Text(), c.expected);
  }
  // An empty format is answered before the value is looked at, with a real empty BSTR rather than
  // VT_EMPTY.
  Value nullFormat = yz.Call("sprintf", {NullBstr(), Long(1)});
  EXPECT_EQ(nullFormat.hr, S_OK);
  EXPECT_EQ(nullFormat.vt(), VT_BSTR);
  EXPECT_EQ(nullFormat.Text(), "");
  // The by-reference case only points at this string, so it is freed here, after its last use.
  SysFreeString(text);
}

// One value is passed to the C library, so "%d %d" would read an argument that was not given, and
// "%n" would write through the value as if it were a pointer. Such formats must be refused before
// the library sees them.
TEST(Sprintf, RefusesOtherTypesAndFormatsThatReadMoreThanTheValue) {
  Script yz("Yorozu");
  LONG n = 1;
  VARIANT array;
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  // After the one level that is followed, this still leaves a VT_BYREF | VT_VARIANT, which is not
  // an accepted type.
  VARIANT innerRef;
  innerRef.vt = VT_BYREF | VT_VARIANT;
  innerRef.pvarVal = &array;
  struct Case {
    const char* format;
    Value value;
  } cases[] = {
      // Types that are not accepted.
      {"%d", Typed(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; })},
      {"%d", Value()},
      {"%d", Typed(VT_NULL, [](VARIANT&) {})},
      {"%f", Typed(VT_DATE, [](VARIANT& v) { v.date = 1.0; })},
      {"%d", Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 10000; })},
      {"%d", Typed(VT_UI1, [](VARIANT& v) { v.bVal = 1; })},
      {"%d", Typed(VT_I8, [](VARIANT& v) { v.llVal = 1; })},
      {"%d", Bytes("ab")},
      {"%d", ByRef(VT_VARIANT, &array)},
      {"%d", ByRef(VT_VARIANT, &innerRef)},  // one level only
      {"%d", ByRef(VT_VARIANT, nullptr)},
      {"%d", ByRef(VT_I4, nullptr)},
      {"%d", ByRef(VT_UI1, &n)},
      // Formats that ask for more than one integer, or for another kind.
      {"%d %d", Long(1)}, {"%d%%%x", Long(1)}, {"%s", Long(1)}, {"%f", Long(1)},
      {"%n", Long(1)}, {"%hn", Long(1)}, {"%*d", Long(1)}, {"%.*d", Long(1)},
      {"%1$d", Long(1)}, {"%Ld", Long(1)}, {"%jd", Long(1)}, {"%zd", Long(1)},
      {"%td", Long(1)}, {"%qd", Long(1)}, {"%p", Long(1)}, {"%m", Long(1)},
      {"%lc", Long(65)}, {"%hc", Long(65)}, {"%C", Long(65)}, {"%lld%", Long(1)},
      {"%y", Long(1)}, {"100%", Long(1)}, {"%'d", Long(1)}, {"%Id", Long(1)},
      {"%4096d", Long(1)}, {"%.4096d", Long(1)}, {"%99999999999999999999d", Long(1)},
      {"%-5%", Long(1)},
      // ... for a double.
      {"%d", R8(1)}, {"%Lf", R8(1)}, {"%llf", R8(1)}, {"%hf", R8(1)}, {"%s", R8(1)},
      {"%f%f", R8(1)}, {"%.4096f", R8(1)}, {"%c", R4(1)},
      // ... for a string.
      {"%d", Text("a")}, {"%ls", Text("a")}, {"%S", Text("a")}, {"%hs", Text("a")},
      {"%s%s", Text("a")}, {"%c", Text("a")}, {"%n%s", Text("a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " vt " + std::to_string(c.value.vt()));
    Value r = yz.Call("sprintf", {Text(c.format), c.value});
    EXPECT_EQ(r.hr, E_FAIL);
    // Both checks, of the type and of the format, come before the result is written.
    EXPECT_EQ(r.vt(), VT_EMPTY);
  }
  SafeArrayDestroy(array.parray);
}

// The buffer has 4096 bytes, one of them for the NUL. A width or precision of 4095 is accepted
// although the whole text may be longer: "%.4095f" of 1 makes 4097 characters, of which "1." and
// 4093 zeros remain.
TEST(Sprintf, CutsTheOutputAt4095Bytes) {
  Script yz("Yorozu");
  EXPECT_EQ(yz.Call("sprintf", {Text("%s!"), Text(std::string(5000, 'x'))}).Text(), std::string(4095, 'x'));
  EXPECT_EQ(yz.Call("sprintf", {Text("%-4095d|"), Long(1)}).Text(), "1" + std::string(4094, ' '));
  EXPECT_EQ(yz.Call("sprintf", {Text("%4095d"), Long(1)}).Text(), std::string(4094, ' ') + "1");
  EXPECT_EQ(yz.Call("sprintf", {Text("%.4095f"), R8(1)}).Text(), "1." + std::string(4093, '0'));
}

}  // namespace

// The clock of this test program: the component's strftime reads time(), and while a
// test has fixed the time, time() gives that one instead of the wall clock.
namespace {
// A negative value means that no time is fixed, so moments before 1970 cannot be used with it.
std::atomic<time_t> fixedTime{-1};
}  // namespace
// C linkage and the library's own signature make calls in this program resolve here. Inside the
// unnamed namespace it would have internal linkage and replace nothing.
extern "C" time_t time(time_t* out) noexcept {
  time_t t = fixedTime.load();
  if (t < 0) {
    struct timespec ts;
    // The wall clock is read by another function, since a call to time() would come back here
    // without end.
    clock_gettime(CLOCK_REALTIME, &ts);
    t = ts.tv_sec;
  }
  if (out) *out = t;
  return t;
}

namespace {

// Local time is UTC in these tests, so that a fixed time has known fields.
struct UtcClock {
  UtcClock() {
    const char* tz = getenv("TZ");
    // The value is copied before setenv, which may change the storage that getenv points to. hadTz
    // tells a variable that was set but empty from one that was missing.
    if (tz) saved = tz, hadTz = true;
    setenv("TZ", "UTC0", 1);
    // localtime_r is not required to look at TZ itself, so the change is made known here.
    tzset();
  }
  ~UtcClock() {
    // Later tests must see the wall clock again, also when this test ended early on a failed
    // assertion.
    fixedTime = -1;
    if (hadTz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool hadTz = false;
};

// Takes the calendar year and a month from 1, which struct tm counts from 1900 and from 0: 2001, 2
// becomes 101, 1. timegm ignores TZ, so the table of fixed times is right although it is built
// before any UtcClock exists.
time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// strftime of format at the fixed time when, and the local time it stands for.
std::pair<std::string, struct tm> StrftimeAt(Script& yz, const std::string& format, time_t when) {
  // The time stays fixed after the return, until the next call or the end of the UtcClock.
  fixedTime = when;
  std::string r = yz.Call("strftime", {Text(format)}).Text();
  struct tm t;
  localtime_r(&when, &t);
  return {r, t};
}

std::string CFormat(const char* format, const struct tm& t) {
  char buf[256];
  // The returned length builds the string, because the buffer is undefined when the text does not
  // fit; the result is then empty.
  return std::string(buf, ::strftime(buf, sizeof buf, format, &t));
}

// Days 1-9, years ending 00-09 and hours 0-9 are where a missing or extra zero shows.
const time_t kFixedTimes[] = {
    Utc(2000, 1, 1, 0, 0, 0),    Utc(2001, 2, 3, 4, 5, 6),    Utc(2002, 3, 4, 5, 6, 7),
    Utc(2003, 4, 5, 6, 7, 8),    Utc(2004, 5, 6, 7, 8, 9),    Utc(2005, 6, 7, 8, 9, 10),
    Utc(2006, 7, 8, 9, 10, 11),  Utc(2007, 8, 9, 1, 2, 3),    Utc(2008, 9, 1, 2, 3, 4),
    Utc(2009, 10, 2, 3, 4, 5),   Utc(2010, 11, 10, 10, 11, 12), Utc(2024, 12, 31, 23, 59, 59),
    Utc(1999, 12, 25, 12, 0, 0),
};

TEST(Strftime, FormatsTheLocalTime) {
  Script yz("Yorozu");
  UtcClock utc;
  for (time_t when : kFixedTimes) {
    // "%%x" must come out as "%x": the pair of percent signs is copied whole, so the x after it is
    // not taken for a date form.
    auto [date, t] = StrftimeAt(yz, "%Y/%m/%d %H:%M:%S %A %B %%x %j", when);
    EXPECT_EQ(date, CFormat("%Y/%m/%d %H:%M:%S %A %B %%x %j", t));
    // The C99 and GNU conversions, which not every system's C library writes.
    const char* c99 = "%e %F %T %D %C %G %g %V %u %n %t %k %l %s %P %R %r %h %Ey %OH %-d %_5m %^a %10B %z %Z";
    // These conversions pass through the component's expansion of date forms unchanged, so both
    // sides should get the same text from the same library.
    EXPECT_EQ(StrftimeAt(yz, c99, when).first, CFormat(c99, t));
    // The date and time forms of the runtime's default locale.
    char shortDate[32], time[32], longDate[64];
    std::tie(date, t) = StrftimeAt(yz, "%x|%X|%c|%#x|%#c|%#X", when);
    // Month and day have no leading zero but the year has two digits: for 2009, tm_year is 109,
    // and 109 % 100 prints as "09".
    snprintf(shortDate, sizeof shortDate, "%d/%d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    snprintf(time, sizeof time, "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    // The names come from the C library here and from the component's own English tables there, so
    // the two are checked against each other.
    snprintf(longDate, sizeof longDate, "%s, %s %02d, %d", CFormat("%A", t).c_str(),
             CFormat("%B", t).c_str(), t.tm_mday, t.tm_year + 1900);
    EXPECT_EQ(date, std::string(shortDate) + "|" + time + "|" + shortDate + " " + time + "|" +
                        longDate + "|" + longDate + " " + time + "|" + time);
  }
}

// The expected texts are written out by hand, so an error shared by the component and the
// arithmetic of the test above would still show.
TEST(Strftime, DateFormsAtFixedTimes) {
  Script yz("Yorozu");
  UtcClock utc;
  const char* format = "%x|%X|%c|%#x|%#c|%#X";
  struct Case {
    time_t when;
    const char* expected;
  } cases[] = {
      {Utc(2000, 1, 1, 0, 0, 0), "1/1/00|0:00:00|1/1/00 0:00:00|Saturday, January 01, 2000|"
                                 "Saturday, January 01, 2000 0:00:00|0:00:00"},
      {Utc(2001, 2, 3, 4, 5, 6), "2/3/01|4:05:06|2/3/01 4:05:06|Saturday, February 03, 2001|"
                                 "Saturday, February 03, 2001 4:05:06|4:05:06"},
      {Utc(2009, 10, 9, 9, 0, 9), "10/9/09|9:00:09|10/9/09 9:00:09|Friday, October 09, 2009|"
                                  "Friday, October 09, 2009 9:00:09|9:00:09"},
      {Utc(2010, 12, 31, 23, 59, 59), "12/31/10|23:59:59|12/31/10 23:59:59|Friday, December 31, 2010|"
                                      "Friday, December 31, 2010 23:59:59|23:59:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(StrftimeAt(yz, format, c.when).first, c.expected);
}

TEST(Strftime, EmptyAndTooLong) {
  Script yz("Yorozu");
  EXPECT_EQ(yz.Call("strftime", {Text("")}).Text(), "");
  Value r = yz.Call("strftime", {NullBstr()});
  EXPECT_EQ(r.vt(), VT_BSTR);
  EXPECT_EQ(r.Text(), "");
  // A format above 4000 bytes is cut to 3999, which still fits.
  EXPECT_EQ(yz.Call("strftime", {Text(std::string(4001, 'a'))}).Text(), std::string(3999, 'a'));
  // This length is not above the limit, so nothing is cut, and the C library reports that the text
  // does not fit. One byte more in the format gives 3999 characters instead.
  EXPECT_EQ(yz.Call("strftime", {Text(std::string(4000, 'a'))}).Text(), "");  // 4000 + NUL
  std::string many;
  for (int i = 0; i < 300; ++i) many += "%A %B ";
  r = yz.Call("strftime", {Text(many)});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.Text(), "");
}

// In the UTF-8 case, E3 81 is copied as a pair. 82 then looks like a lead byte, but "<" is 3C,
// below the trail range, so 82 is copied alone and "<" is examined next.
TEST(RepTagChar, EscapesMarkupCharacters) {
  Script yz("Yorozu");
  struct Case {
    UINT codepage;
    const char* in;
    const char* out;
  } cases[] = {
      {932, "<a href=x>&</a>", "&lt;a href=x&gt;&amp;&lt;/a&gt;"},
      {932, "\"it's\"", "\"it's\""},
      {932, "", ""},
      {932, "表<示>", "表&lt;示&gt;"},  // 0x95 0x5C: the trail byte is not examined
      {932, "ｱ&", "ｱ&amp;"},
      // Under UTF-8, "あ" is E3 81 82: 0x82 is in the lead range, yet "<" after it is
      // still escaped.
      {65001, "あ<い>&", "あ&lt;い&gt;&amp;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    yz.Put("CodePage", Long(static_cast<LONG>(c.codepage)));
    EXPECT_EQ(yz.Call("RepTagChar", {Text(c.in)}).Text(), c.out);
  }
  EXPECT_EQ(yz.Call("RepTagChar", {NullBstr()}).Text(), "");
}

// The method looks for a character that is not a digit, so an empty or null string gives 1. The
// full-width "１" is 82 50 under 932 and fails at its first byte.
TEST(IsNum, OnlyAsciiDigits) {
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  struct Case {
    const char* in;
    LONG out;
  } cases[] = {{"0123", 1}, {"", 1}, {"9", 1}, {"-1", 0}, {"1.5", 0}, {"１", 0},
               {" 1", 0},   {"12a", 0}, {"+3", 0}};
  for (const Case& c : cases) EXPECT_EQ(yz.Call("IsNum", {Text(c.in)}).Long(), c.out) << c.in;
  EXPECT_EQ(yz.Call("IsNum", {NullBstr()}).Long(), 1);
}

TEST(Space, IsTheFullWidthSpace) {
  Script yz("Yorozu");
  // The method returns the fixed bytes 81 40 read in the current code page; under 932 they are
  // U+3000.
  yz.Put("CodePage", Long(932));
  EXPECT_EQ(yz.Call("Space").Text(), "\u3000");
}

TEST(Version, IsTheComponentsTextAndTheMailLibrarys) {
  Script yz("Yorozu");
  auto version = FindYzsmtpVersion();
  // The pointer is called below, so the test must stop here when the mail library is missing; the
  // method itself would then return its own part alone.
  ASSERT_NE(version, nullptr);
  std::string expected = std::string("YOROZU.DLL = Sep 11 2001   ") + version();
  EXPECT_EQ(yz.Call("Version").Text(), expected);
  EXPECT_EQ(yz.Call("Version", {Long(3)}).Text(), expected);
}

// The largest accepted count is 4294967. One more makes 4294968000 milliseconds, which would wrap
// to 704 in 32 bits, so the method does not wait at all.
TEST(Sleep, CountsWithoutAMeaningReturnAtOnce) {
  // Run in a thread so that a count taken as a long wait fails the test instead of
  // hanging it.
  for (LONG sec : {0, -1, INT_MIN, 4294968, INT_MAX}) {
    // The thread shares ownership of the promise, because it may still be running and set the
    // value after a failed wait has ended the test.
    auto done = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> result = done->get_future();
    // Detached, since joining would wait as long as the sleep itself.
    std::thread([sec, done] {
      Script yz("Yorozu");
      done->set_value(yz.Call("Sleep", {Long(sec)}).hr);
    }).detach();
    // The assertion must come before get(), which would block for as long as the thread does.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << sec;
    EXPECT_EQ(result.get(), S_OK);
  }
}

}  // namespace
