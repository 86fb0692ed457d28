#include "platform/codepage.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using std::string;
using u16string = std::basic_string<OLECHAR>;

// Every conversion writes into a heap buffer of exactly the capacity it is given, so
// that the sanitizer build catches a single unit written past it.
struct Converted {
  // Units written, or units needed when the capacity was 0; 0 means failure.
  int result;
  DWORD error;
  // Empty after a counting call or a failed one, so a partial result can't be seen here.
  u16string text;
};

Converted ToWide(UINT cp, const string& in, DWORD flags = 0, int capacity = -1) {
  const int cap = capacity < 0 ? static_cast<int>(in.size()) * 2 + 2 : capacity;
  std::vector<OLECHAR> buf(static_cast<size_t>(cap));
  SetLastError(0);
  const int r = MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()),
                                    cap ? buf.data() : nullptr, cap);
  const DWORD error = GetLastError();
  return {r, error, r > 0 && cap > 0 ? u16string(buf.data(), static_cast<size_t>(r)) : u16string()};
}

struct Narrowed {
  int result;
  DWORD error;
  string text;
  // Holds the initial 7 for UTF-8, where the flag isn't requested.
  BOOL usedDefault;
};

// The mirror of ToWide, with the same meaning of capacity. Four bytes per unit are enough for the
// default size, because one UTF-16 unit takes at most three bytes here, as in EUC-JP behind 0x8F
// or in UTF-8.
Narrowed ToMulti(UINT cp, const u16string& in, DWORD flags = 0, int capacity = -1,
                 const char* defaultChar = nullptr) {
  const int cap = capacity < 0 ? static_cast<int>(in.size()) * 4 + 4 : capacity;
  std::vector<char> buf(static_cast<size_t>(cap));
  // 7 is neither TRUE nor FALSE, so a conversion that leaves the flag untouched fails a comparison
  // with either.
  BOOL used = 7;
  SetLastError(0);
  // UTF-8 rejects a request for the used-default flag with ERROR_INVALID_PARAMETER, so the pointer
  // must be null for that page.
  const int r = WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()),
                                    cap ? buf.data() : nullptr, cap, defaultChar,
                                    cp == CP_UTF8 ? nullptr : &used);
  const DWORD error = GetLastError();
  return {r, error, r > 0 && cap > 0 ? string(buf.data(), static_cast<size_t>(r)) : string(), used};
}

// Spells out each byte, so "\x83\x41" becomes "83 41 " and a failure message stays readable for
// control bytes, NULs and broken sequences.
string Hex(const string& s) {
  static const char* kDigits = "0123456789ABCDEF";
  string out;
  // The unsigned type matters: a plain char above 0x7F may be negative, and shifting it would
  // index before the digits.
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

string Hex(const u16string& s) {
  string out;
  char buf[8];
  for (OLECHAR c : s) {
    snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// On Windows these tests run against the system's own conversions. Where Windows (as
// Wine 8 gives it) answers otherwise than the cases here, the Linux side keeps the case
// and the Windows run skips it: kOnWindows, and the rows of WindowsDiffers.
#if defined(_WIN32)
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// ---------------------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  UINT cp;
  // Carries its own length. Inputs with a NUL inside need the constructor that takes a count, or
  // they would end at the NUL.
  string in;
  u16string out;
  bool invalid;  // holds a byte sequence that MB_ERR_INVALID_CHARS rejects
};

const DecodeCase kDecodeCases[] = {
    // 932: half-width and full-width katakana, a trail byte 0x5C, the NEC row 13, the
    // NEC-selected and IBM extensions, the user-defined area.
    {932, "\xB1", OLESTR("\uFF71"), false},
    {932, "\x83\x41", OLESTR("\u30A2"), false},
    {932, "\x95\x5C", OLESTR("\u8868"), false},
    {932, "a\x95\x5C\\", OLESTR("a\u8868\\"), false},
    {932, "\x87\x40\x87\x82\x87\x54", OLESTR("\u2460\u2116\u2160"), false},
    {932, "\xED\x40\xEE\xEF", OLESTR("\u7E8A\u2170"), false},
    {932, "\xFA\x40\xFB\xFC", OLESTR("\u2170\u9AD9"), false},
    {932, "\xF0\x40\xF9\xFC", OLESTR("\uE000\uE757"), false},
    {932, "\\~", OLESTR("\\~"), false},
    // 932, bad input: a lead byte at the very end, a lead byte before a byte that cannot
    // follow it (read again), a pair of the right shape that maps to nothing (one
    // replacement), single bytes without a character.
    {932, "a\x81", OLESTR("a\u30FB"), true},
    {932, "\x81 x", OLESTR("\u30FB x"), true},
    {932, "\x81\"", OLESTR("\u30FB\""), true},
    {932, "\x85\x40", OLESTR("\u30FB"), true},
    {932, "\x80\xA0\xFD\xFE\xFF", OLESTR("\u30FB\u30FB\u30FB\u30FB\u30FB"), true},
    {932, string("\x83\0\x41", 3), u16string(OLESTR("\u30FB\0A"), 3), true},
    // EUC-JP: two bytes, half-width katakana behind 0x8E, three bytes behind 0x8F, the
    // NEC row 13 and IBM extensions, C1 controls as single bytes.
    {51932, "\xA4\xA2", OLESTR("\u3042"), false},
    {20932, "\xA4\xA2", OLESTR("\u3042"), false},
    {51932, "\x8E\xB1", OLESTR("\uFF71"), false},
    {51932, "\x8F\xB0\xA1", OLESTR("\u4E02"), false},
    {51932, "\xAD\xA1\x8F\xF3\xF3", OLESTR("\u2460\u2170"), false},
    {51932, "\x8F\xA2\xC3", OLESTR("\uFFE4"), false},
    {51932, "\x85", OLESTR("\u0085"), false},
    {51932, "\xA4", OLESTR("\u30FB"), true},
    {51932, "\xA4" "A", OLESTR("\u30FBA"), true},
    {51932, "\x8E" "A", OLESTR("\u30FBA"), true},
    {51932, "\x8E\xE0", OLESTR("\u30FB"), true},
    {51932, "\x8F\xB0", OLESTR("\u30FB"), true},
    {51932, "\x8F\xB0" "A", OLESTR("\u30FBA"), true},
    {51932, "\xA0\xFF", OLESTR("\u30FB\u30FB"), true},
    // UTF-8: each maximal ill-formed part is one U+FFFD.
    {CP_UTF8, "a\xC3\xA9\xE3\x81\x82", OLESTR("a\u00E9\u3042"), false},
    {CP_UTF8, "\xF0\x9F\x98\x80", OLESTR("\U0001F600"), false},
    {CP_UTF8, "\xF4\x8F\xBF\xBF", OLESTR("\U0010FFFF"), false},
    {CP_UTF8, "\xEF\xBB\xBF", OLESTR("\uFEFF"), false},
    {CP_UTF8, "\xC0\xAF", OLESTR("\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xC1\xBF", OLESTR("\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xE0\x80\xAF", OLESTR("\uFFFD\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xF0\x80\x80\xAF", OLESTR("\uFFFD\uFFFD\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xED\xA0\x80", OLESTR("\uFFFD\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xED\xBF\xBF", OLESTR("\uFFFD\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xF4\x90\x80\x80", OLESTR("\uFFFD\uFFFD\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xE3\x81", OLESTR("\uFFFD"), true},
    {CP_UTF8, "\xE3\x81" "A", OLESTR("\uFFFDA"), true},
    {CP_UTF8, "\xF0\x9F\x98", OLESTR("\uFFFD"), true},
    {CP_UTF8, "\x80\xBF", OLESTR("\uFFFD\uFFFD"), true},
    {CP_UTF8, "\xF5\xFE\xFF", OLESTR("\uFFFD\uFFFD\uFFFD"), true},
    // Single-byte code pages.
    {1252, "\x80\x9F\xE9", OLESTR("\u20AC\u0178\u00E9"), false},
    {1252, "\x81", OLESTR("\uFFFD"), true},
    {28591, "\x80\xE9\xFF", OLESTR("\u0080\u00E9\u00FF"), false},
    {20127, "a\xE9", OLESTR("a\uFFFD"), true},
};

// The decoding rows Windows answers otherwise:
// - 51932 is no code page of MultiByteToWideChar (0, ERROR_INVALID_PARAMETER);
// - 932: a lead byte takes the byte after it into one U+30FB, whatever it is ("\x81 x"
//   gives U+30FB x); 0x80, 0xA0 and 0xFD-0xFF are U+0080 and U+F8F0-U+F8F3;
// - 65001: an overlong, surrogate or out-of-range sequence of three or four bytes is one
//   U+FFFD fewer; a buffer one unit short takes the first half of a surrogate pair;
// - 1252: 0x81 is U+0081; 20127: a byte of 0x80 or more loses its high bit ("\xE9": i).
bool WindowsDiffers(const DecodeCase& c) {
  if (!kOnWindows) return false;
  if (c.cp == 51932 || (c.cp == 1252 && c.in == "\x81") || (c.cp == 20127 && c.in == "a\xE9")) return true;
  if (c.cp == 932) return c.in == "\x81 x" || c.in == "\x81\"" || c.in == "\x80\xA0\xFD\xFE\xFF";
  if (c.cp == CP_UTF8 && c.invalid) {
    const unsigned char b = static_cast<unsigned char>(c.in[0]);
    return c.in.size() >= 3 && (b == 0xE0 || b == 0xED || b >= 0xF0);
  }
  return false;
}
bool WindowsSplitsPairs(const DecodeCase& c) {
  const size_t n = c.out.size();
  return kOnWindows && n > 1 && c.out[n - 2] >= 0xD800 && c.out[n - 2] <= 0xDBFF;
}

TEST(MultiByteToWideChar, Cases) {
  for (const DecodeCase& c : kDecodeCases) {
    if (WindowsDiffers(c)) continue;
    SCOPED_TRACE(testing::Message() << c.cp << ": " << Hex(c.in));
    const int want = static_cast<int>(c.out.size());

    Converted count = ToWide(c.cp, c.in, 0, 0);
    EXPECT_EQ(count.result, want);

    Converted exact = ToWide(c.cp, c.in, 0, want);
    EXPECT_EQ(exact.result, want);
    EXPECT_EQ(Hex(exact.text), Hex(c.out));

    if (want > 1 && !WindowsSplitsPairs(c)) {
      Converted shorter = ToWide(c.cp, c.in, 0, want - 1);
      EXPECT_EQ(shorter.result, 0);
      EXPECT_EQ(shorter.error, ERROR_INSUFFICIENT_BUFFER);
    }

    Converted strict = ToWide(c.cp, c.in, MB_ERR_INVALID_CHARS);
    if (c.invalid) {
      EXPECT_EQ(strict.result, 0);
      EXPECT_EQ(strict.error, ERROR_NO_UNICODE_TRANSLATION);
    } else {
      EXPECT_EQ(Hex(strict.text), Hex(c.out));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Encoding

struct EncodeCase {
  UINT cp;
  u16string in;
  string out;
  // Expected only for pages other than UTF-8. There a lone surrogate becomes U+FFFD, encoded as EF
  // BF BD, and no flag reports it.
  bool usedDefault;
};

const EncodeCase kEncodeCases[] = {
    {932, OLESTR("\uFF71"), "\xB1", false},
    {932, OLESTR("\u30A2"), "\x83\x41", false},
    {932, OLESTR("\u8868"), "\x95\x5C", false},
    {932, OLESTR("\u2460\u2116"), "\x87\x40\x87\x82", false},
    // Characters with several codes take the code the C library's CP932 gives.
    {932, OLESTR("\u2170\u7E8A\u2235\u2252"), "\xFA\x40\xFA\x5C\x81\xE6\x81\xE0", false},
    {932, OLESTR("\uE000\uE757"), "\xF0\x40\xF9\xFC", false},
    {932, OLESTR("\u00A5\u203E\u301C\uFF5E"), "\\~\x81\x60\x81\x60", false},
    {932, OLESTR("a\u00E9b"), "a?b", true},
    {932, OLESTR("\U0001F600"), "?", true},
    {932, OLESTR("\xD800") "a\xDC00", "?a?", true},
    {51932, OLESTR("\u3042\uFF71\u4E02"), "\xA4\xA2\x8E\xB1\x8F\xB0\xA1", false},
    {51932, OLESTR("\u2460\u2170\u00A6"), "\xAD\xA1\x8F\xF3\xF3\x8F\xA2\xC3", false},
    {20932, OLESTR("\u0085\u0E01"), "\x85?", true},
    {CP_UTF8, OLESTR("a\u00E9\u3042\U0001F600"), "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", false},
    {CP_UTF8, OLESTR("\xD800") "a", "\xEF\xBF\xBD" "a", false},
    {CP_UTF8, OLESTR("a\xDBFF"), "a\xEF\xBF\xBD", false},
    {CP_UTF8, OLESTR("\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    {1252, OLESTR("\u20AC\u00E9\u3042"), "\x80\xE9?", true},
    {28591, OLESTR("\u00FF\u0100"), "\xFF?", true},
    {20127, OLESTR("a\u00E9"), "a?", true},
};

// The encoding rows Windows answers otherwise: 51932 (no such code page); best fit
// where the rows expect the default character (U+00E9 is e in 932 and 20127, U+0100 is
// A in 28591); in 932 U+203E and U+301C are "?", a surrogate pair is two "?"; in 20932
// U+0085 is "?".
bool WindowsDiffers(const EncodeCase& c) {
  if (!kOnWindows) return false;
  if (c.cp == 51932 || c.cp == 20932 || c.cp == 28591 || c.cp == 20127) return true;
  return c.cp == 932 && (c.in.find(OLESTR('\u00E9')) != u16string::npos ||
                         c.in.find(OLESTR('\u203E')) != u16string::npos ||
                         c.in == OLESTR("\U0001F600"));
}

TEST(WideCharToMultiByte, Cases) {
  for (const EncodeCase& c : kEncodeCases) {
    if (WindowsDiffers(c)) continue;
    SCOPED_TRACE(testing::Message() << c.cp << ": " << Hex(c.in));
    const int want = static_cast<int>(c.out.size());

    Narrowed count = ToMulti(c.cp, c.in, 0, 0);
    EXPECT_EQ(count.result, want);

    Narrowed exact = ToMulti(c.cp, c.in, 0, want);
    EXPECT_EQ(exact.result, want);
    EXPECT_EQ(Hex(exact.text), Hex(c.out));
    if (c.cp != CP_UTF8) {
      EXPECT_EQ(exact.usedDefault, c.usedDefault ? TRUE : FALSE);
    }

    if (want > 1) {
      Narrowed shorter = ToMulti(c.cp, c.in, 0, want - 1);
      EXPECT_EQ(shorter.result, 0);
      EXPECT_EQ(shorter.error, ERROR_INSUFFICIENT_BUFFER);
    }
  }
}

TEST(WideCharToMultiByte, DefaultCharAndBestFit) {
  // A two-byte default character in 932, a one-byte one elsewhere. (Windows: U+00E9 is
  // e by best fit, 51932 no code page.)
  if (!kOnWindows) {
    EXPECT_EQ(ToMulti(932, OLESTR("a\u00E9"), 0, -1, "\x81\x45").text, "a\x81\x45");
    EXPECT_EQ(ToMulti(932, OLESTR("\u00E9"), 0, -1, "*").text, "*");
    EXPECT_EQ(ToMulti(51932, OLESTR("\u0E01"), 0, -1, "\xA1\xA6").text, "\xA1\xA6");
  }
  EXPECT_EQ(ToMulti(932, OLESTR("a\u0E01"), 0, -1, "\x81\x45").text, "a\x81\x45");
  EXPECT_EQ(ToMulti(1252, OLESTR("\u3042"), 0, -1, "\x81\x45").text, "\x81");
  // Without best fit, only codes that decode back to the same character are taken.
  Narrowed fit = ToMulti(932, OLESTR("\u00A5\u8868"), WC_NO_BEST_FIT_CHARS);
  EXPECT_EQ(fit.text, "?\x95\x5C");
  EXPECT_EQ(fit.usedDefault, TRUE);
  if (!kOnWindows) {
    EXPECT_EQ(ToMulti(51932, OLESTR("\u00A5\u00A6\uFFE4"), WC_NO_BEST_FIT_CHARS).text, "??\x8F\xA2\xC3");
  }
  EXPECT_EQ(ToMulti(1252, OLESTR("\u20AC"), WC_NO_BEST_FIT_CHARS).text, "\x80");
}

// ---------------------------------------------------------------------------------------
// Lengths, buffers and arguments

TEST(Conversion, LengthBoundsTheInput) {
  // The byte behind the given length would complete the character: it is never read.
  struct Case {
    UINT cp;
    const char* bytes;
    int length;
    u16string out;
  };
  const Case cases[] = {
      {932, "\x83\x41", 1, OLESTR("\u30FB")},
      {51932, "\xA4\xA2", 1, OLESTR("\u30FB")},
      {51932, "\x8F\xB0\xA1", 2, OLESTR("\u30FB")},
      {CP_UTF8, "\xE3\x81\x82", 2, OLESTR("\uFFFD")},
      {CP_UTF8, "\xF0\x9F\x98\x80", 3, OLESTR("\uFFFD")},
  };
  for (const Case& c : cases) {
    if (kOnWindows && c.cp == 51932) continue;
    SCOPED_TRACE(c.cp);
    OLECHAR w[4] = {};
    EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes, c.length, w, 4), 1);
    EXPECT_EQ(Hex(u16string(w, 1)), Hex(c.out));
  }
  char m[8] = {};
  EXPECT_EQ(WideCharToMultiByte(932, 0, OLESTR("\xD83D\xDE00"), 1, m, 8, nullptr, nullptr), 1);
  EXPECT_EQ(m[0], '?');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, OLESTR("\xD83D\xDE00"), 1, m, 8, nullptr, nullptr), 3);
  EXPECT_EQ(string(m, 3), "\xEF\xBF\xBD");
}

TEST(Conversion, NulTerminatedInput) {
  OLECHAR wide[8] = {};
  // -1 converts up to and including the NUL, and a lead byte never swallows it.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x83\x41", -1, wide, 8), 2);
  EXPECT_EQ(u16string(wide, 2), u16string(OLESTR("\u30A2\0"), 2));
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x83", -1, wide, 8), 3);
  EXPECT_EQ(u16string(wide, 3), u16string(OLESTR("a\u30FB\0"), 3));
  EXPECT_EQ(MultiByteToWideChar(932, 0, "ab\0cd", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "", -1, nullptr, 0), 1);

  char multi[8] = {};
  EXPECT_EQ(WideCharToMultiByte(932, 0, OLESTR("\u30A2"), -1, multi, 8, nullptr, nullptr), 3);
  EXPECT_EQ(string(multi, 3), string("\x83\x41\0", 3));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, OLESTR("a\0b"), -1, nullptr, 0, nullptr, nullptr), 2);
}

TEST(Conversion, TooSmallBufferKeepsWholeCharactersAndStaysInside) {
  // What fitted stays in the buffer, a character is never split, nothing is written
  // past the capacity (the sentinel behind it is kept).
  OLECHAR wide[4] = {0, 0, 0, OLESTR('#')};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x83\x41\x83\x43\x83\x45\x83\x47", 8, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(u16string(wide, 4), OLESTR("\u30A2\u30A4\u30A6#"));

  OLECHAR pair[2] = {0, OLESTR('#')};
  if (!kOnWindows) {  // (Windows: the first half of the pair)
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, pair, 1), 0);
    EXPECT_EQ(pair[0], 0);
  }
  EXPECT_EQ(pair[1], OLESTR('#'));

  char multi[4] = {0, 0, 0, '#'};
  EXPECT_EQ(WideCharToMultiByte(932, 0, OLESTR("ab\u30A2"), 3, multi, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(string(multi, 4), string("ab\0#", 4));

  char euc[4] = {0, 0, 0, '#'};
  EXPECT_EQ(WideCharToMultiByte(51932, 0, OLESTR("a\u4E02"), 2, euc, 3, nullptr, nullptr), 0);
  if (!kOnWindows) {
    EXPECT_EQ(string(euc, 4), string("a\0\0#", 4));
  }
  EXPECT_EQ(euc[3], '#');

  // Long ASCII runs go 16 units at a time: the fast path must stop at the capacity too.
  const string ascii(100, 'x');
  for (int cap : {1, 15, 16, 17, 50, 99}) {
    SCOPED_TRACE(cap);
    Converted w = ToWide(932, ascii, 0, cap);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.error, ERROR_INSUFFICIENT_BUFFER);
    Narrowed m = ToMulti(932, u16string(100, OLESTR('x')), 0, cap);
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.error, ERROR_INSUFFICIENT_BUFFER);
  }
}

TEST(Conversion, LeadingAsciiThenOtherCharactersAtEveryCapacity) {
  // ASCII before the first other character, around the 16-unit steps, with capacities
  // that end inside the ASCII, exactly behind it, inside the character and behind it.
  for (int len : {0, 1, 15, 16, 17, 33}) {
    const string ascii(static_cast<size_t>(len), 'q');
    const u16string wideAscii(static_cast<size_t>(len), OLESTR('q'));
    struct Case {
      UINT cp;
      string multi;
      u16string wide;
    } cases[] = {
        {932, ascii + "\x83\x41", wideAscii + OLESTR("\u30A2")},
        {932, ascii + "\xB1z", wideAscii + OLESTR("\uFF71z")},
        {51932, ascii + "\xA4\xA2", wideAscii + OLESTR("\u3042")},
        {20932, ascii + "\x8E\xB1", wideAscii + OLESTR("\uFF71")},
    };
    for (const Case& c : cases) {
      if (kOnWindows && c.cp != 932) continue;  // (the EUC-JP pages differ there, above)
      SCOPED_TRACE(std::to_string(c.cp) + " after " + std::to_string(len));
      const int units = static_cast<int>(c.wide.size()), bytes = static_cast<int>(c.multi.size());
      EXPECT_EQ(ToWide(c.cp, c.multi, 0, 0).result, units);
      EXPECT_EQ(ToMulti(c.cp, c.wide, 0, 0).result, bytes);
      for (int cap = std::max(1, len - 1); cap <= bytes + 1; ++cap) {
        const Converted w = ToWide(c.cp, c.multi, 0, cap);
        EXPECT_EQ(w.result, cap >= units ? units : 0) << cap;
        if (cap >= units) EXPECT_EQ(Hex(w.text), Hex(c.wide));
        else EXPECT_EQ(w.error, ERROR_INSUFFICIENT_BUFFER) << cap;
        const Narrowed m = ToMulti(c.cp, c.wide, 0, cap);
        EXPECT_EQ(m.result, cap >= bytes ? bytes : 0) << cap;
        if (cap >= bytes) EXPECT_EQ(Hex(m.text), Hex(c.multi));
        else EXPECT_EQ(m.error, ERROR_INSUFFICIENT_BUFFER) << cap;
        EXPECT_FALSE(m.usedDefault);
      }
    }
    // An unpaired surrogate behind the ASCII takes the default character.
    const Narrowed d = ToMulti(932, wideAscii + OLESTR('\xD800'));
    EXPECT_EQ(d.text, ascii + "?");
    EXPECT_TRUE(d.usedDefault);
    if (!kOnWindows && len > 0) {
      // The ASCII fills the buffer, then a lead byte ends the text: EUC-JP reports the
      // refusal of strict decoding, Shift_JIS the full buffer (the order each checks in).
      EXPECT_EQ(ToWide(51932, ascii + "\xA1", MB_ERR_INVALID_CHARS, len).error,
                ERROR_NO_UNICODE_TRANSLATION);
      EXPECT_EQ(ToWide(932, ascii + "\x83", MB_ERR_INVALID_CHARS, len).error,
                ERROR_INSUFFICIENT_BUFFER);
    }
  }
}

TEST(Conversion, MixedRunsMatchUnitByUnitConversion) {
  // ASCII runs of every length from 0 to 40 around non-ASCII characters, at every
  // alignment, so that the 16-unit path hands over to the per-character path cleanly.
  string sjis;
  u16string wide;
  for (int len = 0; len <= 40; ++len) {
    for (int k = 0; k < len; ++k) {
      sjis += static_cast<char>('a' + k % 26);
      wide += static_cast<OLECHAR>('a' + k % 26);
    }
    sjis += "\x83\x41";
    wide += OLESTR('\u30A2');
    if (len % 3 == 0) {
      sjis += "\xB1";
      wide += OLESTR('\uFF71');
    }
  }
  EXPECT_EQ(Hex(ToWide(932, sjis).text), Hex(wide));
  EXPECT_EQ(ToMulti(932, wide).text, sjis);
  EXPECT_EQ(ToWide(932, sjis, 0, 0).result, static_cast<int>(wide.size()));
  EXPECT_EQ(ToMulti(932, wide, 0, 0).result, static_cast<int>(sjis.size()));
}

TEST(Conversion, BadArgumentsAndCodePages) {
  OLECHAR w[4];
  char m[4];
  BOOL used;
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"null source", [&] { return MultiByteToWideChar(932, 0, nullptr, 1, w, 4); },
       ERROR_INVALID_PARAMETER},
      {"zero length", [&] { return MultiByteToWideChar(932, 0, "a", 0, w, 4); },
       ERROR_INVALID_PARAMETER},
      {"length -2", [&] { return MultiByteToWideChar(932, 0, "a", -2, w, 4); },
       ERROR_INVALID_PARAMETER},
      {"negative capacity", [&] { return MultiByteToWideChar(932, 0, "a", 1, w, -1); },
       ERROR_INVALID_PARAMETER},
      {"null buffer", [&] { return MultiByteToWideChar(932, 0, "a", 1, nullptr, 4); },
       ERROR_INVALID_PARAMETER},
      {"unknown page", [&] { return MultiByteToWideChar(1251, 0, "a", 1, w, 4); },
       ERROR_INVALID_PARAMETER},
      {"unknown page, counting", [&] { return MultiByteToWideChar(50220, 0, "a", 1, nullptr, 0); },
       ERROR_INVALID_PARAMETER},
      {"unknown flag", [&] { return MultiByteToWideChar(932, 0x100, "a", 1, w, 4); },
       ERROR_INVALID_FLAGS},
      {"flag for UTF-8", [&] { return MultiByteToWideChar(CP_UTF8, 1, "a", 1, w, 4); },
       ERROR_INVALID_FLAGS},
      {"wide null source",
       [&] { return WideCharToMultiByte(932, 0, nullptr, 1, m, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide zero length",
       [&] { return WideCharToMultiByte(932, 0, OLESTR("a"), 0, m, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide negative capacity",
       [&] { return WideCharToMultiByte(932, 0, OLESTR("a"), 1, m, -1, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide null buffer",
       [&] { return WideCharToMultiByte(932, 0, OLESTR("a"), 1, nullptr, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide unknown page",
       [&] { return WideCharToMultiByte(437, 0, OLESTR("a"), 1, m, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide unknown flag",
       [&] { return WideCharToMultiByte(932, 0x1, OLESTR("a"), 1, m, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"UTF-8 default char",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, OLESTR("a"), 1, m, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"UTF-8 used flag",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, OLESTR("a"), 1, m, 4, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"UTF-8 best fit",
       [&] {
         return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, OLESTR("a"), 1, m, 4, nullptr,
                                    nullptr);
       },
       ERROR_INVALID_FLAGS},
  };
  // Windows has the code pages 1251 and 437, takes a length of -2 as -1, and (Wine)
  // takes flags, a default character and its flag for UTF-8.
  const std::string windowsTakes = "|length -2|unknown page|flag for UTF-8|wide unknown page|"
                                   "UTF-8 default char|UTF-8 used flag|UTF-8 best fit|";
  for (const Case& c : cases) {
    if (kOnWindows && windowsTakes.find(std::string("|") + c.what + "|") != std::string::npos) continue;
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }

  for (UINT cp : {932u, 65001u, 51932u, 20932u, 1252u, 28591u, 20127u}) {
    if (kOnWindows && cp == 51932) continue;  // not a code page of kernel32
    EXPECT_TRUE(IsValidCodePage(cp)) << cp;
  }
  for (UINT cp : {0u, 1u, 437u, 1251u, 50220u, 65000u, 0xFFFFFFFFu}) {
    if (kOnWindows && (cp == 437 || cp == 1251 || cp == 65000)) continue;  // Windows has them
    EXPECT_FALSE(IsValidCodePage(cp)) << cp;
  }
}

// On Windows the cases above run against the system's own conversions; what follows is
// the Linux side's: its code pages chosen by the environment, its tables against iconv.
#if !defined(_WIN32)

TEST(GetACPDeathTest, EnvironmentNamesTheCodePage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    UINT acp;
  };
  const Case cases[] = {
      {nullptr, 932}, {"1252", 1252}, {"65001", 65001}, {"20127", 20127},
      {"", 932},      {"1251", 932},  {"abc", 932},     {"1252x", 932},
      {"-932", 932},  {"0", 932},     {"99999999999999999999", 932},
  };
  for (const Case& c : cases) {
    // The value is read once per process: each case runs in a fresh one.
    EXPECT_EXIT(
        {
          if (c.value) {
            setenv("YOROZU_ACP", c.value, 1);
          } else {
            unsetenv("YOROZU_ACP");
          }
          OLECHAR w[2];
          const bool used = MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, w, 2) == 1;
          const OLECHAR want = c.acp == 1252 ? OLESTR('\u00E9') : c.acp == 932 ? OLESTR('\u30FB') : OLESTR('\uFFFD');
          std::_Exit(GetACP() == c.acp && used && w[0] == want ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "(unset)");
  }
}

// ---------------------------------------------------------------------------------------
// Against the C library's iconv, which defines the Japanese mappings

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    // iconv_open reports failure as -1, which isn't a descriptor and must not be closed.
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // All of in converted, or false.
  bool Run(const string& in, string* out) {
    // Returns the descriptor to its initial state, so that a failed earlier conversion can't
    // affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Sufficient for the encodings used here: one byte grows to at most one UTF-16 character, and
    // two bytes of UTF-16 to at most three bytes.
    out->assign(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    char* op = out->data();
    size_t il = in.size(), ol = out->size();
    // iconv returns -1 for invalid or incomplete input. A positive return counts irreversible
    // conversions and is accepted as a mapping.
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    // ol now holds the unused bytes, so this cuts off the zero padding.
    out->resize(out->size() - ol);
    return true;
  }

 private:
  iconv_t cd_;
};

string Utf16Bytes(const u16string& s) {
  return string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}
u16string Utf16FromBytes(const string& s) {
  return u16string(reinterpret_cast<const OLECHAR*>(s.data()), s.size() / 2);
}

// Every code of a code page's byte space against iconv, both one by one and all in one
// string; then every BMP character the other way.
void CheckAgainstIconv(UINT cp, const char* name, const std::vector<string>& codes) {
  Iconv dec("UTF-16LE", name), enc(name, "UTF-16LE");
  ASSERT_TRUE(dec.ok() && enc.ok());
  std::vector<string> bad;
  string all, ref;
  u16string allWide;
  for (const string& code : codes) {
    string u;
    const bool mapped = dec.Run(code, &u) && u.size() == 2;
    Converted ours = ToWide(cp, code, MB_ERR_INVALID_CHARS);
    Converted lax = ToWide(cp, code);
    const bool same = mapped ? ours.result == 1 && Utf16Bytes(ours.text) == u
                             : ours.result == 0 && lax.text == OLESTR("\u30FB");
    if (!same && bad.size() < 10) bad.push_back(Hex(code) + "-> " + Hex(ours.text));
    if (mapped) {
      all += code + "x";
      allWide += Utf16FromBytes(u) + OLESTR("x");
    }
  }
  EXPECT_TRUE(bad.empty()) << testing::PrintToString(bad);
  EXPECT_EQ(ToWide(cp, all).text, allWide);

  bad.clear();
  string expected, got;
  u16string everything;
  for (uint32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const u16string one(1, static_cast<OLECHAR>(c));
    string ref1;
    const bool mapped = enc.Run(Utf16Bytes(one), &ref1);
    Narrowed ours = ToMulti(cp, one);
    const bool same = mapped ? ours.text == ref1 && !ours.usedDefault
                             : ours.text == "?" && ours.usedDefault;
    if (!same && bad.size() < 10) bad.push_back(Hex(one) + "-> " + Hex(ours.text));
    if (mapped) {
      everything += one;
      expected += ref1;
    }
  }
  EXPECT_TRUE(bad.empty()) << testing::PrintToString(bad);
  EXPECT_EQ(ToMulti(cp, everything).text, expected);
}

TEST(Cp932, MatchesIconvOnEveryCode) {
  std::vector<string> codes;
  for (int b = 0; b < 256; ++b) {
    // These 60 lead bytes are combined with 188 trail bytes each, giving 11280 pairs. The other
    // 196 bytes are tested alone.
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      for (int t = 0x40; t <= 0xFC; ++t) {
        if (t != 0x7F) codes.push_back({static_cast<char>(b), static_cast<char>(t)});
      }
    } else {
      codes.push_back(string(1, static_cast<char>(b)));
    }
  }
  CheckAgainstIconv(932, "CP932", codes);
}

TEST(EucJp, MatchesIconvOnEveryCode) {
  std::vector<string> codes;
  for (int b = 0; b < 256; ++b) {
    if (b >= 0xA1 && b <= 0xFE) {
      for (int t = 0xA1; t <= 0xFE; ++t) {
        codes.push_back({static_cast<char>(b), static_cast<char>(t)});
        // The same two bytes behind 0x8F form a three-byte code, so each of the 94 by 94 cells is
        // checked in both planes.
        codes.push_back({'\x8F', static_cast<char>(b), static_cast<char>(t)});
      }
      codes.push_back({'\x8E', static_cast<char>(b)});
    } else if (b != 0x8E && b != 0x8F) {
      codes.push_back(string(1, static_cast<char>(b)));
    }
  }
  CheckAgainstIconv(51932, "EUC-JP-MS", codes);
}

TEST(Cp1252, MatchesIconvOnEveryCode) {
  std::vector<string> codes;
  for (int b = 0; b < 256; ++b) codes.push_back(string(1, static_cast<char>(b)));
  // iconv leaves five bytes of 1252 without a character; they decode to U+FFFD, not
  // to the Japanese replacement the shared check expects, so they are checked here.
  for (char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
    EXPECT_EQ(ToWide(1252, string(1, b)).text, OLESTR("\uFFFD"));
    codes.erase(std::find(codes.begin(), codes.end(), string(1, b)));
  }
  CheckAgainstIconv(1252, "CP1252", codes);
}

TEST(Utf8, EveryScalarValueMatchesIconvAndRoundTrips) {
  u16string all;
  for (uint32_t c = 1; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    if (c < 0x10000) {
      all += static_cast<OLECHAR>(c);
    } else {
      all += static_cast<OLECHAR>(0xD800 + ((c - 0x10000) >> 10));
      all += static_cast<OLECHAR>(0xDC00 + (c & 0x3FF));
    }
  }
  Iconv enc("UTF-8", "UTF-16LE");
  string ref;
  ASSERT_TRUE(enc.Run(Utf16Bytes(all), &ref));
  Narrowed utf8 = ToMulti(CP_UTF8, all);
  EXPECT_TRUE(utf8.text == ref);
  Converted back = ToWide(CP_UTF8, utf8.text);
  EXPECT_TRUE(back.text == all);
  EXPECT_EQ(ToWide(CP_UTF8, utf8.text, 0, 0).result, static_cast<int>(all.size()));
  EXPECT_EQ(ToMulti(CP_UTF8, all, 0, 0).result, static_cast<int>(ref.size()));
}

#endif  // !_WIN32

}  // namespace
