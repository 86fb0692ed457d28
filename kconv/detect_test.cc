#include "kconv/detect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kconv/detect_walks.h"
#include "kconv/guard_page_test.h"
#include "kconv/stage_test.h"

namespace {

using std::string;

int Detect(const string& s) {
  GuardPageBytes g(s);
  return DetectCode(g.data(), g.size());
}

// Runs the UTF-16 test alone, so its answer is not mixed with the walk's.
bool Utf16(const string& s) {
  GuardPageBytes g(s);
  return LooksLikeUtf16(reinterpret_cast<const unsigned char*>(g.data()), g.size());
}

using kconv_test::Le;

struct Case {
  const char* name;
  string bytes;
  int code;
};

TEST(DetectCode, Rules) {
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 0},
      {"ESC gives JIS even before EUC-JP", "abc\x1b$B\xa4\xa2\xa4\xa4", 3},
      {"lone ESC", "\x1b", 3},
      {"ESC wins over NULs", string("\0\0\x1b", 3), 3},
      {"ESC as a second byte is not seen", "\x82\x1b$B", 1},
      {"Shift_JIS", "\x82\xa0\x82\xa2", 1},
      {"EUC-JP kana", "\xa4\xa2\xa4\xa4", 2},
      {"EUC-JP kanji above 0xE0 vote Shift_JIS", "\xe0\xa1\xe5\xb0", 1},
      {"half-width katakana pair votes EUC-JP", "\xb1\xb2", 2},
      {"0xDF, the last of the EUC-JP range", "\xdf\xa1", 2},
      {"0x80 votes Shift_JIS, 0xA2 and 0xA0 EUC-JP", "\x80\xa4\xa2\x82\xa0", 2},
      {"second byte 0xFD-0xFF votes EUC-JP", "\x82\xfd", 2},
      {"a tie is Shift_JIS", "\xa4\xa2\x82\xa0", 1},
      {"a last lead byte pairs with 0x00", "\xa4\xa2\x82", 1},
      {"two NULs", string("a\0b\0c", 5), 4},
      {"one NUL", string("a\0bcd", 5), 0},
      {"A and NUL: one unit is no UTF-16", string("A\0", 2), 0},
      {"the UTF-16 test wins over ESC", string("\xff\xfe\x1b\x00", 4), 4},
      {"UTF-16 the walk alone reads as Shift_JIS", Le(OLESTR("日本\n語")), 4},
      // The vote gives way where the bytes break its code's rules and keep the other's.
      {"Shift_JIS with more half-width katakana than kanji (0x94 starts no EUC-JP pair)",
       "\x94\xd4\x8d\x86,\xcc\xd8\xb6\xde\xc5\r\n", 1},
      {"0x8E before a byte EUC-JP kana never has", "\xb1\xb2\x8e\xe0", 1},
      {"EUC-JP 0x8F three-byte character read as EUC-JP", "\x8f\xb0\xa1\xa4\xa2", 2},
      {"EUC-JP with a lead byte Shift_JIS never has (0xFD)", "\xe0\xa1\xfd\xa1", 2},
      {"EUC-JP kanji vote with a Shift_JIS-only second byte 0x7F", "\xe0\x7f\xa4\xa2\xa4\xa4", 2},
      {"both codes' rules broken: the vote stands", "\xb1\xb2\xb3\xb4\xb5\xb6\x94\xd4\x80", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.bytes), c.code) << c.name;
}

TEST(LooksLikeUtf16, Rule) {
  struct U {
    const char* name;
    string bytes;
    bool utf16;
  };
  string controls = Le(OLESTR("a\u0001b\u0002c\u0003d\u0004e\u0005f"));
  const U cases[] = {
      {"byte-order mark", "\xff\xfe", true},
      {"byte-order mark, odd length", "\xff\xfe\x41", true},
      {"big-endian mark is not consulted", "\xfe\xff\x00\x41\x00\x42", false},
      {"ASCII as UTF-16", Le(OLESTR("ab")), true},
      {"kanji and a line end", Le(OLESTR("日本\n語")), true},
      {"kana and a full stop", Le(OLESTR("あ。い")), true},
      {"ideographic space", Le(OLESTR("日\u3000本")), true},
      {"evidence only in the last unit", Le(OLESTR("日本\n")), false},
      {"pure kanji", Le(OLESTR("日本語")), false},
      {"8-bit text and its terminator", string("abc\0", 4), false},
      {"odd length", string("a\0b\0c", 5), false},
      {"a stray control among text", Le(OLESTR("line one\aline two")), true},
      {"controls as often as text", controls, false},
      {"evidence exactly eight times the bad units", Le(OLESTR("\u0001abcdefgh日")), false},
      {"evidence one more than eight times", Le(OLESTR("\u0001abcdefghi日")), true},
      {"NUL inside", Le(std::basic_string<OLECHAR>(OLESTR("ab\0cd"), 5)), false},
      {"surrogate pair", Le(OLESTR("a\U0001F600bc")), true},
      {"lone high surrogate", Le(OLESTR("a\xd800")) + Le(OLESTR("b")), false},
      {"lone low surrogate", Le(OLESTR("a\xdc00")) + Le(OLESTR("b")), false},
      {"Shift_JIS", "\x93\xfa\x96\x7b\x8c\xea\x0a\x82\xa0\x0a", false},
      {"EUC-JP", "\xc6\xfc\xcb\xdc\xb8\xec\x0a\xa4\xa2\x0a", false},
      {"JIS", "\x1b$BF|K\\8l\x1b(B\n\n", false},
  };
  for (const U& c : cases) EXPECT_EQ(Utf16(c.bytes), c.utf16) << c.name;
}

// The length of the character of code (1 Shift_JIS, 2 EUC-JP) that starts at s[k], or
// 0 when the bytes there break the code's rules; a character cut off by the end counts.
size_t CharLength(const string& s, size_t k, int code) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned b = at(k);
  if (b < 0x80) return 1;
  size_t len = 0;
  unsigned lo = 0xA1, hi = 0xFE;
  if (code == 1) {
    if (in(b, 0xA1, 0xDF)) return 1;
    if (!in(b, 0x81, 0x9F) && !in(b, 0xE0, 0xFC)) return 0;
    if (k + 1 < s.size() && !in(at(k + 1), 0x40, 0x7E) && !in(at(k + 1), 0x80, 0xFC)) return 0;
    return 2;
  }
  if (b == 0x8E) len = 2, hi = 0xDF;
  else if (b == 0x8F) len = 3;
  else if (in(b, 0xA1, 0xFE)) len = 2;
  else return 0;
  for (size_t j = 1; j < len && k + j < s.size(); ++j)
    if (!in(at(k + j), lo, hi)) return 0;
  return len;
}

bool KeepsRules(const string& s, int code) {
  for (size_t k = 0; k < s.size();) {
    const size_t len = CharLength(s, k, code);
    if (!len) return false;
    k += len;
  }
  return true;
}

// The walk exactly as the rule states it, one byte at a time, and the rules of the two
// codes checked over the whole buffer.
int ReferenceWalk(const string& s) {
  size_t euc = 0, sjis = 0, nul = 0;
  for (size_t k = 0; k < s.size();) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (b == 0x1B) return 3;
    if (b < 0x80) {
      nul += b == 0;
      ++k;
      continue;
    }
    const auto t = k + 1 < s.size() ? static_cast<unsigned char>(s[k + 1]) : 0;
    if ((b >= 0xA0 && b <= 0xDF) || t >= 0xFD) {
      ++euc;
    } else {
      ++sjis;
    }
    k += 2;
  }
  if (nul > 1) return 4;
  if (!euc && !sjis) return 0;
  const int voted = euc > sjis ? 2 : 1;
  const bool eucOk = KeepsRules(s, 2), sjisOk = KeepsRules(s, 1);
  if (voted == 2 && !eucOk && sjisOk) return 1;
  if (voted == 1 && !sjisOk && eucOk) return 2;
  return voted;
}

// The block walk resolves pairs 64 bytes at a time; runs of high bytes across block
// ends, ESC and NUL right after a pair, and the last byte of a block are where it can
// go wrong.
// Each form of the block walk (AVX2, SSE2 with and without POPCNT) that this
// processor can run.
TEST(DetectCode, AgreesWithTheByteWalk) {
  using kconv_detail::DetectWalk;
  // The high bytes include the ends of the ranges the walk tells apart.
  const unsigned char alphabet[] = {'a',  0x00, 0x1B, 0x82, 0xA4, 0xB1, 0xE0, 0xFD, 0xFF,
                                    0x41, 0x80, 0x9F, 0xA0, 0xDF, 0xFC};
  for (DetectWalk walk : {DetectWalk::kAvx2, DetectWalk::kPopcnt, DetectWalk::kPlain}) {
  if (!kconv_detail::CanRunDetectWalk(walk)) continue;
  const DetectWalk before = kconv_detail::UseDetectWalk(walk);
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20000; ++round) {
    const size_t n = rng() % 300;
    // Mostly high bytes, so that long runs of them occur; few ESC and NUL bytes.
    string s(n, '\0');
    const int escRate = round % 3 == 0 ? 0 : 400;
    for (char& c : s) {
      const unsigned r = rng() % 1000;
      if (r < 2) {
        c = 0x00;
      } else if (r < 2 + static_cast<unsigned>(escRate) / 100) {
        c = 0x1B;
      } else {
        c = static_cast<char>(alphabet[3 + rng() % (sizeof alphabet - 3)]);
        if (rng() % 8 == 0) c = 'a';
      }
    }
    const int expected = Utf16(s) ? 4 : ReferenceWalk(s);
    ASSERT_EQ(Detect(s), expected) << "round " << round << " length " << n << " walk " << static_cast<int>(walk);
  }
  kconv_detail::UseDetectWalk(before);
  }
}

// Blocks with no byte of 0x80 or above are passed over in runs: runs of such blocks
// of every length, between pairs, with an ESC or a NUL in them now and then.
TEST(DetectCode, RunsOfLowBlocksAgreeWithTheByteWalk) {
  using kconv_detail::DetectWalk;
  const char low[] = {'a', '\n', '\0', '\x1b'};
  const char high[] = {'\x82', '\xa4', '\xb1', '\xe0', '\xfd', '\x8e', '\xa1'};
  for (DetectWalk walk : {DetectWalk::kAvx2, DetectWalk::kPopcnt, DetectWalk::kPlain}) {
    if (!kconv_detail::CanRunDetectWalk(walk)) continue;
    const DetectWalk before = kconv_detail::UseDetectWalk(walk);
    std::mt19937 rng(20270103);
    for (int round = 0; round < 5000; ++round) {
      string s;
      const int runs = 1 + static_cast<int>(rng() % 6);
      for (int r = 0; r < runs; ++r) {
        string run(rng() % 400, 'a');
        for (char& c : run) {
          const unsigned x = rng() % 2000;
          if (x < 4) c = low[x];
        }
        s += run;
        for (unsigned h = rng() % 5; h > 0; --h) s += high[rng() % sizeof high];
      }
      ASSERT_EQ(Detect(s), Utf16(s) ? 4 : ReferenceWalk(s)) << "round " << round << " walk " << static_cast<int>(walk);
    }
    kconv_detail::UseDetectWalk(before);
  }
}

TEST(DetectCode, RulesAtTheEndOfABlock) {
  // The 64th byte starts a pair whose second byte is the next block's first.
  const string a63(63, 'a');
  struct Rule {
    string bytes;
    bool euc;
  } rules[] = {
      {a63 + "\xa4\xa2" + a63, true},
      {a63 + "\xa4" + a63, false},
      {a63 + "\x8e\xb1" + a63, true},
      {a63 + "\x8e\xe0" + a63, false},
      {a63 + "\x8f\xa1\xa1" + a63, true},
      {a63 + "\x8f\xa1\x41" + a63, false},
  };
  for (const Rule& r : rules) {
    EXPECT_EQ(KeepsEucRules(reinterpret_cast<const unsigned char*>(r.bytes.data()), r.bytes.size()), r.euc)
        << r.bytes.substr(63, 4);
  }
  // The walk's own look at the rules, in each form: 0x8E as a block's last byte, before
  // a byte that is no kana, breaks EUC-JP's rules; its kana votes would answer EUC-JP.
  using kconv_detail::DetectWalk;
  for (DetectWalk walk : {DetectWalk::kAvx2, DetectWalk::kPopcnt, DetectWalk::kPlain}) {
    if (!kconv_detail::CanRunDetectWalk(walk)) continue;
    const DetectWalk before = kconv_detail::UseDetectWalk(walk);
    EXPECT_EQ(Detect(a63 + "\x8e\xe0\xb1\xb2\xb1\xb2" + a63), 1) << static_cast<int>(walk);
    EXPECT_EQ(Detect(a63 + "\x8e\xb1\xb1\xb2\xb1\xb2" + a63), 2) << static_cast<int>(walk);
    // A first byte just outside 0xA1-0xFE breaks EUC-JP's rules (and Shift_JIS's): the
    // votes of Shift_JIS then answer it.
    for (const char* first : {"\xa0", "\xff", "\x80"}) {
      EXPECT_EQ(Detect("ab" + string(first) + "\xa1\xe0\xa1\xe0\xa1" + a63 + a63), 1)
          << static_cast<int>(walk) << " " << static_cast<int>(static_cast<uint8_t>(*first));
    }
    kconv_detail::UseDetectWalk(before);
  }
}

// The rules of the two codes are checked 64 bytes at a time where they can be: runs
// of pairs across block ends, 0x8E and 0x8F, and bytes each code never has. Text that
// keeps one code's rules, with a byte changed now and then, against the byte walk
// (through each form of the block walk that this processor can run).
TEST(DetectCode, RulesOfBothCodesAgreeWithTheByteWalk) {
  using kconv_detail::DetectWalk;
  const unsigned char odd[] = {0x00, 'a', 0x40, 0x7F, 0x80, 0x8E, 0x8F, 0xA0, 0xA1, 0xDF, 0xE0, 0xFD, 0xFE, 0xFF};
  for (DetectWalk walk : {DetectWalk::kAvx2, DetectWalk::kPopcnt, DetectWalk::kPlain}) {
  if (!kconv_detail::CanRunDetectWalk(walk)) continue;
  const DetectWalk before = kconv_detail::UseDetectWalk(walk);
  std::mt19937 rng(20270101);
  auto in = [&](unsigned lo, unsigned hi) { return static_cast<char>(lo + rng() % (hi - lo + 1)); };
  for (int code : {1, 2}) {
    for (int round = 0; round < 20000; ++round) {
      string s;
      const size_t n = rng() % 400;
      while (s.size() < n) {
        const unsigned r = rng() % 16;
        if (r < 2) {
          s += in(0x20, 0x7E);
        } else if (code == 2 && r < 4) {
          s += '\x8e', s += in(0xA1, 0xDF);
        } else if (code == 2 && r < 5) {
          s += '\x8f', s += in(0xA1, 0xFE), s += in(0xA1, 0xFE);
        } else if (code == 2) {
          s += in(0xA1, 0xFE), s += in(0xA1, 0xFE);
        } else if (r < 6) {
          s += in(0xA1, 0xDF);
        } else {
          s += rng() % 2 ? in(0x81, 0x9F) : in(0xE0, 0xFC);
          s += rng() % 3 ? in(0x80, 0xFC) : in(0x40, 0x7E);
        }
      }
      if (round % 2 && !s.empty()) s[rng() % s.size()] = static_cast<char>(odd[rng() % sizeof odd]);
      const auto* b = reinterpret_cast<const unsigned char*>(s.data());
      ASSERT_EQ(KeepsEucRules(b, s.size()), KeepsRules(s, 2)) << "round " << round << " code " << code;
      ASSERT_EQ(KeepsSjisRules(b, s.size()), KeepsRules(s, 1)) << "round " << round << " code " << code;
      // (DetectCode checks EUC-JP's rules within its own walk where it can.)
      ASSERT_EQ(Detect(s), Utf16(s) ? 4 : ReferenceWalk(s))
          << "round " << round << " code " << code << " walk " << static_cast<int>(walk);
    }
  }
  kconv_detail::UseDetectWalk(before);
  }
}

// Long buffers are walked in pieces that start after a byte below 0x80: for every
// piece length, the same code as the whole walk, with ESC, NUL, pairs whose second byte is below 0x80, a last lead byte, UTF-16,
// runs of high bytes with no place to cut, and rules broken or kept across cuts.
TEST(DetectCode, InPiecesAsWhole) {
  const string a70(70, 'a');
  const string cases[] = {
      "ab\x82\x41\x1b$B\xa4\xa2",                         // ESC after a pair ending below 0x80
      "\x82\x1b$B\xa4\xa2\xa4\xa2zz",                     // ESC as a second byte is not seen
      a70 + "\x82\xa0" + a70 + "\x1b",                    // ESC as the last byte
      string("z\0z\xa4\xa2zz\0z", 9),                     // two NULs in different pieces
      string("z\0z\xa4\xa2zzz", 8),                       // one NUL
      "abc\xa4\xa2\x82\xa0\x82",                          // a last lead byte pairs with 0x00
      Le(OLESTR("日本\n語")) + Le(OLESTR("日本\n語")),      // UTF-16 (even length, low bytes)
      "\xff\xfe" + a70,                                    // a byte-order mark
      string(41, '\xa4') + "z" + string(81, '\x82'),      // runs of high bytes: few cuts
      "\xa4\xa2z\xa4\xa2z\x8f\xb0\xa1\xa4\xa2z\xa4\xa2",  // EUC-JP with 0x8F
      "\xa4\xa2z\xa4\xa2z\xa4\x41\xa4\xa2z",              // EUC-JP's rules broken after a cut
      "\x94\xd4\x8d\x86,\xcc\xd8\xb6\xde\xc5\r\n\xcc\xd8\xb6\xde",  // Shift_JIS, more kana than kanji
      "\xb1\xb2\x8e\xe0\xb1\xb2\xb1\xb2",                 // 0x8E before no EUC-JP kana
      a70 + "\xe0\xa1\xe5\xb0" + a70,                      // votes Shift_JIS, keeps EUC-JP's rules
  };
  for (const string& c : cases) {
    GuardPageBytes g(c);
    const int whole = DetectCode(g.data(), g.size());
    for (size_t piece = 1; piece <= c.size() + 1; ++piece) {
      ASSERT_EQ(kconv_detail::DetectCodeInPieces(g.data(), g.size(), piece), whole)
          << "piece " << piece << " case " << (&c - cases);
    }
  }
  // Random buffers of the byte walk's alphabet, mostly high bytes, through each form of
  // the block walk.
  const unsigned char alphabet[] = {'a', 0x00, 0x1B, 0x41, 0x82, 0xA4, 0xB1, 0xE0, 0xFD, 0x8E, 0x8F, 0xA1, 0xDF, 0xFE};
  using kconv_detail::DetectWalk;
  for (DetectWalk walk : {DetectWalk::kAvx2, DetectWalk::kPopcnt, DetectWalk::kPlain}) {
  if (!kconv_detail::CanRunDetectWalk(walk)) continue;
  const DetectWalk before = kconv_detail::UseDetectWalk(walk);
  std::mt19937 rng(20270102);
  for (int round = 0; round < 4000; ++round) {
    string s(rng() % 600, '\0');
    for (char& c : s) {
      const unsigned r = rng() % 1000;
      c = static_cast<char>(r < 3 ? alphabet[1 + r % 2] : alphabet[rng() % 4 == 0 ? 0 : 3 + rng() % (sizeof alphabet - 3)]);
    }
    GuardPageBytes g(s);
    const size_t piece = 1 + rng() % 200;
    ASSERT_EQ(kconv_detail::DetectCodeInPieces(g.data(), g.size(), piece), Detect(s))
        << "round " << round << " piece " << piece << " walk " << static_cast<int>(walk);
  }
  kconv_detail::UseDetectWalk(before);
  }
}

}  // namespace
