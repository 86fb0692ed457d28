/*
 * Runs conversions end to end and compares the bytes that come out, from single pair calculations
 * up to a whole character grid. Most checks go through one helper, which places the input before a
 * guard page, calls ConvertCode and returns the result as a string, so embedded NULs take part in
 * the comparison. Inputs shorter than two bytes are copied by ConvertCode before any stage runs,
 * so these are also fed to the stages directly. The round trips need no table of expected bytes:
 * converting to another code and back must give the starting text.
 */
#include "kconv/convert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kconv/converters.h"
#include "kconv/guard_page_test.h"
#include "kconv/stage_test.h"
#include "platform/codepage.h"

namespace {

using std::string;

// Every input sits right before an unreadable page: a read past it crashes the test.
string Convert(const string& in, int from, int to, UINT codepage = 932) {
  GuardPageBytes g(in);
  // A start value no case here expects: if ConvertCode left the length unwritten, the string built
  // below would have the wrong size instead of passing as empty.
  size_t length = 12345;
  std::unique_ptr<char[]> out = ConvertCode(g.data(), g.size(), from, to, &length, codepage);
  EXPECT_NE(out, nullptr);
  // EXPECT_NE records the failure but does not stop, and a string must not be built from a null
  // pointer.
  if (!out) return "<null>";
  return string(out.get(), length);
}

using kconv_test::Stage;

// High byte first, the order in which JisToSjisCode and SjisToJisCode pack a pair: 0x82A0 becomes
// the bytes 82 A0.
string Pair(uint16_t p) { return {static_cast<char>(p >> 8), static_cast<char>(p & 0xFF)}; }

constexpr char kKanjiIn[] = "\x1b$B";
constexpr char kRoman[] = "\x1b(J";
constexpr char kKanaIn[] = "\x1b(I";

TEST(PairArithmetic, KnownPointsAndInverse) {
  EXPECT_EQ(JisToSjisCode(0x21, 0x21), 0x8140);
  // Even row: the lead is ((0x24 - 0x21) >> 1) + 0x81 = 0x82 and the second byte is 0x22 + 0x7E =
  // 0xA0.
  EXPECT_EQ(JisToSjisCode(0x24, 0x22), 0x82A0);
  EXPECT_EQ(JisToSjisCode(0x30, 0x21), 0x889F);
  EXPECT_EQ(JisToSjisCode(0x34, 0x41), 0x8ABF);
  EXPECT_EQ(JisToSjisCode(0x5E, 0x7E), 0x9FFC);
  // The first row past the gap in the lead bytes: (0x3E >> 1) + 0x81 = 0xA0 is above 0x9F, so 0x40
  // is added and gives 0xE0. The row is odd, so the second byte is 0x21 + 0x1F = 0x40.
  EXPECT_EQ(JisToSjisCode(0x5F, 0x21), 0xE040);
  EXPECT_EQ(JisToSjisCode(0x7E, 0x7E), 0xEFFC);
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const uint16_t s = JisToSjisCode(j1, j2);
      const int s1 = s >> 8, s2 = s & 0xFF;
      // Leads must stay out of 0xA0-0xDF, which the Shift_JIS readers take as single half-width
      // katakana bytes.
      ASSERT_TRUE((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) << j1 << " " << j2;
      // 0x7F is skipped in odd rows: a cell byte of 0x60 gives 0x7F, which is raised to 0x80.
      ASSERT_TRUE(s2 >= 0x40 && s2 <= 0xFC && s2 != 0x7F) << j1 << " " << j2;
      // Getting both bytes back for the whole grid also proves that no two cells share a Shift_JIS
      // pair.
      ASSERT_EQ(SjisToJisCode(s1, s2), j1 << 8 | j2);
    }
  }
}

// The texts are std::string, not char pointers, because several hold NUL bytes; such entries must
// pass their length explicitly.
struct Case {
  const char* name;
  int from, to;
  string in, out;
};

TEST(ConvertCode, Cases) {
  // A literal is split where a hex escape is followed by a hex digit, since "\xa0b" would be read
  // as one escape. Expected bytes for odd input follow from the pair arithmetic without range
  // tests: CR LF inside kanji text is the pair 0D 0A, whose lead is (-20 >> 1) + 0x81 = 0x77 and
  // whose second byte is 0x0A + 0x1F = 0x29.
  const Case cases[] = {
      {"kanji to EUC-JP", 1, 2, "\x8a\xbf", "\xb4\xc1"},
      {"kanji to JIS", 1, 3, "\x8a\xbf", string(kKanjiIn) + "\x34\x41" + kRoman},
      {"EUC-JP kanji to JIS", 2, 3, "\xb4\xc1", string(kKanjiIn) + "\x34\x41" + kRoman},
      {"mixed to JIS", 1, 3, "a\x82\xa0" "b", string("a") + kKanjiIn + "\x24\x22" + kRoman + "b"},
      {"kanji, katakana, kanji", 1, 3, "\x82\xa0\xb1\x82\xa0",
       string(kKanjiIn) + "\x24\x22" + kKanaIn + "\xb1" + kKanjiIn + "\x24\x22" + kRoman},
      {"voiced mark to EUC-JP", 1, 2, "\xb6\xde", "\x8e\xb6\x8e\xde"},
      {"voiced mark to JIS", 1, 3, "\xb6\xde", string(kKanaIn) + "\xb6\xde" + kRoman},
      {"voiced mark from JIS", 3, 1, string(kKanaIn) + "\xb6\xde" + kRoman, "\xb6\xde"},
      {"voiced mark from EUC-JP", 2, 1, "\x8e\xb6\x8e\xde", "\xb6\xde"},
      {"EUC-JP katakana to JIS", 2, 3, "\x8e\xb1" "a", string(kKanaIn) + "\xb1" + kRoman + "a"},
      {"0x80, 0xFD-0xFF become spaces in JIS", 1, 3, "\x80\xfd\xfe\xff", "    "},
      {"0x80 stays in EUC-JP", 1, 2, "\x80\xfd", "\x80\xfd"},
      {"JIS closed by ESC ( B", 3, 1, string(kKanjiIn) + "\x30\x21\x1b(B", "\x88\x9f"},
      {"JIS opened by ESC $ @", 3, 2, "\x1b$@\x30\x21\x1b(J", "\xb0\xa1"},
      {"JIS to EUC-JP, katakana with line ends", 3, 2, string(kKanaIn) + "\xb1\r\n" + kRoman,
       "\x8e\xb1\x8e\r\x8e\n"},
      {"an unlisted set loses only its ESC", 3, 1, "\x1b$(Dx", "$(Dx"},
      {"ESC ( D and ESC $ A likewise", 3, 2, "\x1b(D\x1b$Ay", "(D$Ay"},
      {"a lone ESC at the end", 3, 1, "ab\x1b", "ab"},
      {"kanji text spanning CR LF", 3, 1, string(kKanjiIn) + "\r\n" + kRoman, "\x77\x29"},
      {"kanji text spanning CR LF to EUC-JP", 3, 2, string(kKanjiIn) + "\r\n" + kRoman, "\x8d\x8a"},
      {"odd kanji text pairs with 0x00", 3, 1, string(kKanjiIn) + "\x30", Pair(JisToSjisCode(0x30, 0))},
      {"a lead byte at the end", 1, 2, "a\x82", "a" + Pair(SjisToJisCode(0x82, 0) | 0x8080)},
      {"a lead byte at the end, JIS", 1, 3, "a\x82",
       "a" + string(kKanjiIn) + Pair(SjisToJisCode(0x82, 0)) + kRoman},
      {"EUC-JP first byte at the end", 2, 1, "a\xb4", "a" + Pair(JisToSjisCode(0x34, 0))},
      {"EUC-JP 0x8E at the end", 2, 1, "a\x8e", string("a\0", 2)},
      {"EUC-JP 0x8F is an ordinary first byte", 2, 1, "\x8f\xb0\xa1",
       Pair(JisToSjisCode(0x0F, 0x30)) + Pair(JisToSjisCode(0x21, 0))},
      {"UTF-8 to UTF-16", 5, 4, "\xc3\xa9", string("\xe9\x00", 2)},
      {"UTF-8 four bytes to a surrogate pair", 5, 4, "\xf0\x9f\x98\x80", string("\x3d\xd8\x00\xde", 4)},
      {"UTF-8 mark becomes U+FEFF", 5, 4, "\xef\xbb\xbf" "a", string("\xff\xfe" "a\0", 4)},
      {"overlong forms are accepted", 5, 4, "\xc0\xaf", string("/\0", 2)},
      {"beyond U+10FFFF is dropped", 5, 4, "\xf8\x88\x80\x80\x80" "a", string("a\0", 2)},
      {"stray continuation, 0xFE, 0xFF", 5, 4, "\x80\xfe\xff", string(6, '\0')},
      {"a broken sequence takes the breaking byte", 5, 4, "\xe3\x41\x42",
       string("\0\0B\0", 4)},
      {"a sequence cut by the end ends the text", 5, 4, "a\xe3\x81", string("a\0", 2)},
      {"UTF-8 ends at a bad byte for Shift_JIS", 5, 1, "a\xff" "b", "a"},
      {"UTF-8 to Shift_JIS", 5, 1, "\xe3\x81\x82\xef\xbd\xb1", "\x82\xa0\xb1"},
      {"UTF-8 to JIS", 5, 3, "\xe3\x81\x82", string(kKanjiIn) + "\x24\x22" + kRoman},
      {"UTF-16 mark dropped for UTF-8", 4, 5, "\xff\xfe\x42\x30", "\xe3\x81\x82"},
      {"big-endian UTF-16 after its mark", 4, 5, "\xfe\xff\x30\x42", "\xe3\x81\x82"},
      {"odd UTF-16 byte dropped", 4, 5, string("A\0B", 3), "A"},
      {"odd UTF-16 byte dropped for Shift_JIS", 4, 1, string("A\0B", 3), "A"},
      {"UTF-16 mark dropped for Shift_JIS", 4, 1, "\xff\xfe\x42\x30", "\x82\xa0"},
      {"UTF-16 to Shift_JIS ends at U+0000", 4, 1, string("A\0\0\0B\0", 6), "A"},
      {"a high surrogate without its low one", 4, 5, string("\x3d\xd8" "A\0", 4), string(1, '\0')},
      {"a high surrogate at the end", 4, 5, string("A\0\x3d\xd8", 4), string("A\0", 2)},
      {"UTF-16 to EUC-JP", 4, 2, "\x42\x30\x71\xff", "\xa4\xa2\x8e\xb1"},
      {"EUC-JP to UTF-8", 2, 5, "\xa4\xa2\x8e\xb1", "\xe3\x81\x82\xef\xbd\xb1"},
      {"JIS to UTF-16", 3, 4, string(kKanjiIn) + "\x24\x22" + kRoman, "\x42\x30"},
      {"Shift_JIS to UTF-16 keeps a NUL", 1, 4, string("a\0b", 3), string("a\0\0\0b\0", 6)},
      {"detected EUC-JP", 0, 1, "\xa4\xa2\xa4\xa4", "\x82\xa0\x82\xa2"},
      {"detected ASCII is Shift_JIS", 0, 2, "ab", "ab"},
      {"detected JIS", 0, 1, string(kKanjiIn) + "\x24\x22", "\x82\xa0"},
      {"same code: a copy", 2, 2, "\xa4\xa2", "\xa4\xa2"},
      {"a code outside 1-5: a copy", 1, 7, "\x82\xa0", "\x82\xa0"},
      {"negative codes: a copy", -3, 1, "\x82\xa0", "\x82\xa0"},
      {"UTF-8 to no code gives its UTF-16", 5, 9, "a\xc3\xa9", string("a\0\xe9\0", 4)},
      {"empty input", 1, 5, "", ""},
      {"one byte is copied", 1, 2, "\xb1", "\xb1"},
      {"one byte is copied whatever the codes", 5, 4, "\xe3", "\xe3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in, c.from, c.to), c.out) << c.name;
}

// Single bytes never reach the stages through ConvertCode; the stages still convert them.
TEST(Stages, SingleBytes) {
  EXPECT_EQ(Stage(SjisToEuc, "\xb1"), "\x8e\xb1");
  EXPECT_EQ(Stage(SjisToJis, "\xb1"), string(kKanaIn) + "\xb1" + kRoman);
  EXPECT_EQ(Stage(JisToSjis, string(kKanaIn) + "\xb1" + kRoman), "\xb1");
  EXPECT_EQ(Stage(SjisToJis, "\x80"), " ");
  EXPECT_EQ(Stage(SjisToEuc, "\x80"), "\x80");
  // The worst case of each room: a lead byte alone at the end.
  EXPECT_EQ(Stage(SjisToJis, "\x82"), string(kKanjiIn) + Pair(SjisToJisCode(0x82, 0)) + kRoman);
  // 0xA4 without bit 7 is 0x24, and the absent second byte counts as 0x00. One input byte thus
  // yields 3 + 2 + 3 = 8 bytes of output.
  EXPECT_EQ(Stage(EucToJis, "\xa4"), string(kKanjiIn) + string("\x24\0", 2) + kRoman);
}

TEST(Stages, PlatformConversionsUseTheCodePage) {
  // With code page 65001 the multibyte side is UTF-8, three bytes a kana: the output
  // room must hold them.
  const string kana = "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a";
  // Code 1 means text in the given code page, so here it is UTF-8: 15 bytes become 5 units, 10
  // bytes. The way back grows 10 bytes to 15.
  const string wide = Convert(kana, 1, 4, CP_UTF8);
  EXPECT_EQ(wide, string("\x42\x30\x44\x30\x46\x30\x48\x30\x4a\x30", 10));
  EXPECT_EQ(Convert(wide, 4, 1, CP_UTF8), kana);
  // A code page that names no conversion gives the empty text.
  EXPECT_EQ(Convert("\x82\xa0", 1, 4, 12345), "");
  // An empty result is still a buffer; a null one would come back from Convert as "<null>" and
  // fail.
  EXPECT_EQ(Convert(wide, 4, 1, 12345), "");
}

// Bad input of every kind through every pair of codes: nothing is read past the input
// (the guard page), every result is a buffer ending in a NUL.
TEST(ConvertCode, BadInputEveryPair) {
  const string inputs[] = {
      "",
      "\x82",
      "a\x82",
      "\x1b",
      "ab\x1b",
      "ab\x1b$",
      "\x1b(",
      string(kKanjiIn) + "\x30",
      string(kKanjiIn) + "\x30\x21\x1b",
      "\x1b$(D\x30\x21",
      "\x8e",
      "a\x8e",
      "\xe3\x81",
      "\xf0\x9f\x98",
      "\xfc\x80\x80\x80\x80",
      string("A\0B", 3),
      "\xff\xfe",
      "\xfe\xff\x30",
      "\x3d\xd8",
      string(kKanaIn) + "\x0d\x0a\xb1",
  };
  for (const string& in : inputs) {
    // Covers the codes 1-5, detection at 0, and -1 and 6 as values outside the range on either
    // side.
    for (int from = -1; from <= 6; ++from) {
      for (int to = -1; to <= 6; ++to) {
        GuardPageBytes g(in);
        size_t length = 999;
        std::unique_ptr<char[]> out = ConvertCode(g.data(), g.size(), from, to, &length, 932);
        // ASSERT rather than EXPECT, because the next line reads through the pointer.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[length], '\0');
      }
    }
  }
}

// Every cell of the 94 x 94 grid, the half-width katakana, and ASCII as Shift_JIS.
string Grid(bool assignedOnly) {
  string s;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    // JIS X 0208 itself: rows 1-8 and 16-84; the rest belongs to no character of it.
    const int row = j1 - 0x20;
    // Code page 932 places further characters in some of the skipped rows, a few of them under
    // more than one pair; such a pair need not come back unchanged from UTF-16.
    if (assignedOnly && !((row >= 1 && row <= 8) || (row >= 16 && row <= 84))) continue;
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const string pair = Pair(JisToSjisCode(j1, j2));
      if (assignedOnly) {
        OLECHAR u[2];
        // The flag makes an unassigned pair fail with 0, and a pair that decodes to anything but
        // one unit is left out as well.
        if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, pair.data(), 2, u, 2) != 1) continue;
      }
      s += pair;
    }
    // The line end makes the JIS writer leave kanji mode after each row and enter it again for the
    // next, so the switching is exercised along with the pairs.
    s += "\r\n";
  }
  for (int k = 0xA1; k <= 0xDF; ++k) s += static_cast<char>(k);
  s += "\n";
  // Starts at 0x20, so the text holds no ESC: in JIS the reader would take one for the start of an
  // escape sequence and drop it.
  for (int c = 0x20; c < 0x7F; ++c) s += static_cast<char>(c);
  return s;
}

TEST(RoundTrip, WholeGridThroughEucAndJis) {
  const string sjis = Grid(false);
  // Unassigned cells survive here because these directions use pair arithmetic alone, with no
  // character table of the platform.
  for (int via : {2, 3}) EXPECT_EQ(Convert(Convert(sjis, 1, via), via, 1), sjis) << via;
  // And between EUC-JP and JIS directly.
  const string euc = Convert(sjis, 1, 2);
  EXPECT_EQ(Convert(Convert(euc, 2, 3), 3, 2), euc);
}

TEST(RoundTrip, Jisx0208ThroughEveryCode) {
  const string sjis = Grid(true);
  size_t kanji = 0;
  for (size_t i = 0; i < sjis.size(); ++i) {
    // Leads are 0x81-0x9F and 0xE0-0xEF; the bytes between them are katakana and stand alone.
    if (static_cast<unsigned char>(sjis[i]) >= 0x81 && static_cast<unsigned char>(sjis[i]) <= 0xEF &&
        !(static_cast<unsigned char>(sjis[i]) >= 0xA0 && static_cast<unsigned char>(sjis[i]) <= 0xDF)) {
      ++kanji;
      // Steps over the second byte, which can look like a lead itself: in 88 9F the 9F would
      // otherwise be counted too.
      ++i;
    }
  }
  // Guards the round trips below: had the platform rejected pairs while the grid was built, they
  // would pass on a shorter text.
  EXPECT_EQ(kanji, 6879u);  // the characters of JIS X 0208:1990
  for (int via : {2, 3, 4, 5}) EXPECT_EQ(Convert(Convert(sjis, 1, via), via, 1), sjis) << via;
}

}  // namespace
