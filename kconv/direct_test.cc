// The direct converters against the rules applied one byte at a time: the converters
// work in blocks of 16 bytes, and the blocks are where they could go wrong.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "kconv/convert.h"
#include "kconv/converters.h"
#include "kconv/guard_page_test.h"

namespace {

using std::string;

// Past the end this gives 0, so the rules below can look one or two bytes ahead without a bounds
// check, and a lead byte that ends the text pairs with 0. The cast keeps bytes from 0x80 up from
// turning negative.
unsigned At(const string& s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }
// High byte first. With bits 0x80 the pair 0x2422 becomes A4 A2, the EUC-JP form; with 0 it is
// written as 24 22.
void Put(string& o, uint16_t pair, unsigned bits) {
  o += static_cast<char>((pair >> 8) | bits);
  o += static_cast<char>((pair & 0xFF) | bits);
}
bool Lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Lead and Kana never overlap, and from 0x80 up they leave just 0x80 and 0xFD to 0xFF unclaimed.
bool Kana(unsigned b) { return b >= 0xA0 && b <= 0xDF; }

string RefSjisToEuc(const string& s) {
  string o;
  for (size_t i = 0; i < s.size();) {
    const unsigned b = At(s, i);
    if (Lead(b)) {
      Put(o, SjisToJisCode(b, At(s, i + 1)), 0x80);
      i += 2;
      continue;
    }
    if (Kana(b)) o += '\x8e';
    // Bytes that are neither lead nor katakana, 0x80 and 0xFD to 0xFF included, are copied
    // unchanged.
    o += static_cast<char>(b);
    ++i;
  }
  return o;
}

string RefEucToSjis(const string& s) {
  string o;
  for (size_t i = 0; i < s.size();) {
    const unsigned b = At(s, i);
    if (b < 0x80) {
      o += static_cast<char>(b);
      ++i;
      continue;
    }
    // The prefix is dropped and the byte after it kept: 8E B1 gives B1. A prefix at the very end
    // gives a zero byte.
    if (b == 0x8E) {
      o += static_cast<char>(At(s, i + 1));
    } else {
      Put(o, JisToSjisCode(b & 0x7F, At(s, i + 1) & 0x7F), 0);
    }
    i += 2;
  }
  return o;
}

// Tracks the character set the output is in, so that an escape is written just when the set
// changes. At most one flag is true; both false means JIS-Roman, the set a text starts in.
struct RefWriter {
  string o;
  bool kanji = false, kana = false;
  void Kanji() {
    if (!kanji || kana) o += "\x1b$B";
    kanji = true;
    kana = false;
  }
  void KanaSet() {
    if (!kana || kanji) o += "\x1b(I";
    kana = true;
    kanji = false;
  }
  void Roman() {
    if (kanji || kana) o += "\x1b(J";
    kanji = kana = false;
  }
};

string RefSjisToJis(const string& s) {
  RefWriter w;
  for (size_t i = 0; i < s.size();) {
    const unsigned b = At(s, i);
    if (Lead(b)) {
      w.Kanji();
      Put(w.o, SjisToJisCode(b, At(s, i + 1)), 0);
      i += 2;
    } else if (Kana(b)) {
      w.KanaSet();
      w.o += static_cast<char>(b);
      ++i;
    } else {
      w.Roman();
      // What is left above 0x7F here has no JIS form and becomes a space, one byte for one byte.
      w.o += static_cast<char>(b > 0x7F ? ' ' : b);
      ++i;
    }
  }
  // The output must end in JIS-Roman; this adds nothing when it is there already.
  w.Roman();
  return w.o;
}

string RefEucToJis(const string& s) {
  RefWriter w;
  for (size_t i = 0; i < s.size();) {
    const unsigned b = At(s, i);
    if (b < 0x80) {
      w.Roman();
      w.o += static_cast<char>(b);
      ++i;
    } else if (b == 0x8E) {
      w.KanaSet();
      w.o += static_cast<char>(At(s, i + 1));
      i += 2;
    } else {
      w.Kanji();
      w.o += static_cast<char>(b & 0x7F);
      w.o += static_cast<char>(At(s, i + 1) & 0x7F);
      i += 2;
    }
  }
  w.Roman();
  return w.o;
}

// An escape is recognised only where a character starts: in kanji mode an 0x1B in second place is
// taken as the trail byte.
string RefJisTo(const string& s, bool euc) {
  string o;
  bool kanji = false, kana = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned b = At(s, i);
    if (b == 0x1B) {
      const unsigned x = At(s, i + 1), y = At(s, i + 2);
      if (x == '$' && (y == 'B' || y == '@')) {
        kanji = true, kana = false, i += 3;
      } else if (x == '(' && (y == 'J' || y == 'B')) {
        kanji = kana = false, i += 3;
      } else if (x == '(' && y == 'I') {
        kana = true, kanji = false, i += 3;
      } else {
        // An unknown escape loses just its 0x1B. The bytes after it are read as text in the
        // current set, so in kanji mode "$(" of "\x1b$(D" becomes a pair.
        ++i;
      }
    } else if (kanji) {
      if (euc) {
        o += static_cast<char>(b | 0x80);
        o += static_cast<char>(At(s, i + 1) | 0x80);
      } else {
        Put(o, JisToSjisCode(b, At(s, i + 1)), 0);
      }
      i += 2;
    } else {
      if (kana && euc) o += '\x8e';
      o += static_cast<char>(b);
      ++i;
    }
  }
  return o;
}

using Plain = std::unique_ptr<char[]> (*)(const char*, size_t, size_t*);
// A null result turns into a text that fails the comparison instead of crashing the test. The
// converters must also put a zero byte after the counted length.
string Stage(Plain stage, const string& in) {
  GuardPageBytes g(in);
  size_t length = 0;
  std::unique_ptr<char[]> out = stage(g.data(), g.size(), &length);
  if (!out) return "<null>";
  EXPECT_EQ(out[length], '\0');
  return string(out.get(), length);
}

// Random text over an alphabet of the bytes that matter: runs of ASCII, lead bytes and
// trail bytes of both codes, katakana, 0x8E, bytes without a meaning, escapes.
string RandomText(std::mt19937& rng, size_t n) {
  static const char* const pieces[] = {
      "a", "Z", "\r\n", " ", "\x82\xa0", "\x93\xfa", "\xe0\x40", "\xfc\xfc", "\x81", "\x9f\x7e",
      "\xb1", "\xde", "\xa4\xa2", "\xc6\xfc", "\x8e\xb1", "\x8e", "\x80", "\xfd", "\xff",
      "\x1b$B", "\x1b(J", "\x1b(B", "\x1b(I", "\x1b$@", "\x1b", "\x1b$(D", "F|K\\", "0!",
      "abcdefghijklmnopq", "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad",
      "\xa4\xa2\xa4\xa4\xa4\xa6\xa4\xa8\xa4\xaa\xa4\xab\xa4\xad\xa4\xaf", "\x00",
  };
  string s;
  while (s.size() < n) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  // Cutting to exactly n bytes can split the last piece, so inputs also end between a lead and its
  // trail byte or inside an escape.
  s.resize(n);
  return s;
}

TEST(DirectConverters, AgreeWithTheRules) {
  const struct {
    const char* name;
    Plain stage;
    string (*reference)(const string&);
  } converters[] = {
      {"SjisToEuc", SjisToEuc, RefSjisToEuc},
      {"EucToSjis", EucToSjis, RefEucToSjis},
      {"SjisToJis", SjisToJis, RefSjisToJis},
      {"EucToJis", EucToJis, RefEucToJis},
      {"JisToSjis", JisToSjis, [](const string& s) { return RefJisTo(s, false); }},
      {"JisToEuc", JisToEuc, [](const string& s) { return RefJisTo(s, true); }},
  };
  // The fixed seed makes the round number in a failure message enough to reproduce its input.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 159, that is up to nine whole blocks of 16 and a tail of 15.
    const string in = RandomText(rng, rng() % 160);
    // Each converter gets the same bytes whatever code they resemble, so malformed input is
    // compared too.
    for (const auto& c : converters) {
      ASSERT_EQ(Stage(c.stage, in), c.reference(in)) << c.name << " round " << round;
    }
  }
}

}  // namespace
