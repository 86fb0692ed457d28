// The UTF-16 stages: the transcoder between UTF-8 and UTF-16 against the platform's
// conversion, its rules for broken input, the platform stages at any address, and the
// chains that run piece by piece.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "kconv/converters.h"
#include "kconv/guard_page_test.h"
#include "kconv/stage_test.h"
#include "platform/codepage.h"

namespace {

using std::string;

using kconv_test::Le;
using kconv_test::Plain;
using kconv_test::Platform;
using kconv_test::Stage;

string Be(const std::basic_string<OLECHAR>& text) {
  string out;
  for (OLECHAR u : text) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// The platform's UTF-8 of UTF-16 units and back: the oracle for well-formed text.
string PlatformUtf8(const std::basic_string<OLECHAR>& u) {
  if (u.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, u.data(), static_cast<int>(u.size()), nullptr, 0, nullptr, nullptr);
  string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, u.data(), static_cast<int>(u.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Well-formed text agrees with the platform both ways: runs of ASCII, of characters of
// two and of three bytes (read and written four bytes at a time, or eight units at a
// time where the processor shuffles bytes), the ends of the three-byte ranges around
// the surrogates, and surrogate pairs,
// in every order and of every length, so that each fast run ends at every place.
TEST(Transcoder, AgreesWithThePlatform) {
  const OLECHAR* pieces[] = {OLESTR("a"), OLESTR("Z~"), OLESTR("\u00e9"), OLESTR("\u07ff"), OLESTR("\u0800"), OLESTR("\u3042"), OLESTR("\u65e5\u672c"),
                              OLESTR("\uffff"), OLESTR("\U0001F600"), OLESTR("\U0010FFFF"), OLESTR("\r\n"), OLESTR("\uff71"),
                              OLESTR("\ud7ff\ue000")};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::basic_string<OLECHAR> text;
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    const string utf8 = PlatformUtf8(text);
    ASSERT_EQ(Stage(Utf16ToUtf8, Le(text)), utf8) << "round " << round;
    ASSERT_EQ(Stage(Utf8ToUtf16, utf8), Le(text)) << "round " << round;
    // Big-endian after its mark gives the same.
    ASSERT_EQ(Stage(Utf16ToUtf8, "\xfe\xff" + Be(text)), utf8) << "round " << round;
  }
}

TEST(Transcoder, Utf16Rules) {
  struct Case {
    const char* name;
    string in;
    string out;
  } cases[] = {
      {"little-endian mark skipped", "\xff\xfe" + Le(OLESTR("a\u3042")), "a\xe3\x81\x82"},
      {"a mark only at the start", Le(OLESTR("a\ufeff")), "a\xef\xbb\xbf"},
      {"a lone low surrogate stands as it is", Le(OLESTR("a")) + Le(std::basic_string<OLECHAR>(1, OLECHAR(0xDC00))), "a\xed\xb0\x80"},
      {"a high surrogate takes the next unit", Le(std::basic_string<OLECHAR>(1, OLECHAR(0xDBFF))) + Le(OLESTR("ab")), string("\0b", 2)},
      {"big-endian high surrogate at the end", "\xfe\xff" + Be(OLESTR("a")) + "\xd8\x3d", string("a\0", 2)},
      {"an odd byte after kanji", Le(OLESTR("\u65e5\u672c")) + "x", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"U+0000 is a character", Le(std::basic_string<OLECHAR>(OLESTR("a\0b"), 3)), string("a\0b", 3)},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Stage(Utf16ToUtf8, c.in), c.out) << c.name;
}

TEST(Transcoder, Utf8Rules) {
  struct Case {
    const char* name;
    string in;
    string out;
  } cases[] = {
      {"a kana run cut after its first character", "\xe3\x81\x82\xe3\x81", Le(OLESTR("\u3042"))},
      {"a kana run broken by a continuation byte too many", "\xe3\x81\x82\x82" "a", Le(std::basic_string<OLECHAR>(OLESTR("\u3042\0a"), 3))},
      {"three bytes left for a three-byte character", "ab\xe6\x97\xa5", Le(OLESTR("ab\u65e5"))},
      {"five and six bytes below U+10FFFF are overlong forms", "\xf8\x80\x80\x81\x81\xfc\x80\x80\x80\x81\x81",
       Le(OLESTR("AA"))},
      {"four bytes give a surrogate pair", "\xf4\x8f\xbf\xbf", Le(OLESTR("\U0010FFFF"))},
      {"a lead byte broken by ASCII takes it", "\xc3" "ab", Le(std::basic_string<OLECHAR>(OLESTR("\0b"), 2))},
  };
  for (const Case& c : cases) EXPECT_EQ(Stage(Utf8ToUtf16, c.in), c.out) << c.name;
}

// The platform stages read their input at any address and stop where their rules say.
TEST(PlatformStages, AnyAddressAndTheirEnds) {
  const string wide = Le(OLESTR("\u3042a\uff71"));
  const string sjis = "\x82\xa0" "a\xb1";
  for (size_t shift : {0u, 1u}) {
    string buffer = string(shift, 'x') + wide;
    size_t length = 0;
    std::unique_ptr<char[]> out = Utf16ToSjis(buffer.data() + shift, wide.size(), &length, 932);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(string(out.get(), length), sjis) << shift;
  }
  EXPECT_EQ(Stage(SjisToUtf16, sjis, 932), wide);
  EXPECT_EQ(Stage(SjisToUtf16, string("a\0b", 3), 932), Le(std::basic_string<OLECHAR>(OLESTR("a\0b"), 3)));  // NUL kept
  EXPECT_EQ(Stage(Utf16ToSjis, Le(std::basic_string<OLECHAR>(OLESTR("a\0b"), 3)), 932), "a");  // ends at U+0000
  EXPECT_EQ(Stage(Utf16ToSjis, "\xff\xfe" + wide, 932), sjis);
  EXPECT_EQ(Stage(Utf16ToSjis, wide, CP_UTF8), "\xe3\x81\x82" "a\xef\xbd\xb1");
  EXPECT_EQ(Stage(SjisToUtf16, sjis, 12345), "");
  EXPECT_EQ(Stage(Utf16ToSjis, wide, 12345), "");
  EXPECT_EQ(Stage(SjisToUtf16, "", 932), "");
}

// Shift_JIS to UTF-8 and back run piece by piece; the pieces must not show. The texts
// are longer than several pieces, with what could break at a piece's end: a stretch of
// kanji without a byte below 0x40 longer than a piece, a mark in the middle, a bad
// UTF-8 byte far from the start, characters of four bytes.
TEST(Chains, PiecewiseMatchesTheStages) {
  auto chain = [](const string& in, Platform first, Plain second, UINT cp) {
    GuardPageBytes g(in);
    size_t l1 = 0, l2 = 0;
    std::unique_ptr<char[]> a = first(g.data(), g.size(), &l1, cp);
    std::unique_ptr<char[]> b = second(a.get(), l1, &l2);
    return string(b.get(), l2);
  };
  auto chain2 = [](const string& in, Plain first, Platform second, UINT cp) {
    GuardPageBytes g(in);
    size_t l1 = 0, l2 = 0;
    std::unique_ptr<char[]> a = first(g.data(), g.size(), &l1);
    std::unique_ptr<char[]> b = second(a.get(), l1, &l2, cp);
    return string(b.get(), l2);
  };
  auto whole = [](const string& in, Platform f, UINT cp) {
    GuardPageBytes g(in);
    size_t l = 0;
    std::unique_ptr<char[]> a = f(g.data(), g.size(), &l, cp);
    return string(a.get(), l);
  };
  string kanji;
  while (kanji.size() < 150000) kanji += "\x93\xfa\x96\x7b\x8c\xea\x82\xa0\xb1";
  string lines;
  while (lines.size() < 200000) lines += "line \x82\xa0\x82\xa2 ok\r\n";
  const string sjisTexts[] = {kanji, lines + kanji + lines, "\xef\xbb\xbf" + lines};
  for (const string& s : sjisTexts) {
    EXPECT_EQ(whole(s, SjisToUtf8, 932), chain(s, SjisToUtf16, Utf16ToUtf8, 932));
    EXPECT_EQ(whole(s, SjisToUtf8, CP_UTF8), chain(s, SjisToUtf16, Utf16ToUtf8, CP_UTF8));
  }
  EXPECT_EQ(whole(lines, SjisToUtf8, 12345), "");
  const string utf8 = whole(lines + kanji, SjisToUtf8, 932);
  const string mark = "\xef\xbb\xbf";
  const string utf8Texts[] = {
      utf8,
      mark + utf8 + mark + utf8,
      utf8 + "x\xff" + utf8,                               // ends at the bad byte
      utf8.substr(0, 100000) + "\xe3\x81",                // cut at the very end
      utf8 + "\xf0\x9f\x98\x80\xed\xa0\x80\xed\xb0\x80" + utf8,
  };
  for (const string& s : utf8Texts) {
    EXPECT_EQ(whole(s, Utf8ToSjis, 932), chain2(s, Utf8ToUtf16, Utf16ToSjis, 932));
    EXPECT_EQ(whole(s, Utf8ToSjis, CP_UTF8), chain2(s, Utf8ToUtf16, Utf16ToSjis, CP_UTF8));
  }
  EXPECT_EQ(whole(utf8, Utf8ToSjis, 12345), "");
}

}  // namespace
