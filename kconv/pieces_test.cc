#include "kconv/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "kconv/convert.h"
#include "kconv/guard_page_test.h"
#include "kconv/stage_test.h"

namespace {

using std::string;
using kconv_test::Le;

string Whole(const string& in, int from, int to) {
  size_t length = 0;
  std::unique_ptr<char[]> out = ConvertCode(in.data(), in.size(), from, to, &length, 932);
  return out ? string(out.get(), length) : "<null>";
}

// The text converted in pieces of `piece` bytes, as KconvFile reads a file: a piece
// that cannot be cut is given again, twice as long. Each piece sits right before an
// unreadable page, so that a read past it crashes the test.
string Streamed(const string& in, int from, int to, size_t piece) {
  PieceConverter conv(from, to, 932);
  string out;
  size_t at = 0, length = piece;
  while (at < in.size()) {
    const size_t n = std::min(length, in.size() - at);
    const bool last = at + n == in.size();
    GuardPageBytes g(in.substr(at, n));
    PieceConverter::Piece p = conv.Convert(g.data(), n, last);
    if (p.noMemory) return "<null>";
    if (p.used == 0 && !last) {
      length *= 2;
      continue;
    }
    EXPECT_LE(p.used, n);
    out.append(p.bytes.get(), p.length);
    at += p.used;
    length = piece;
    if (p.ended) break;
  }
  return out;
}

// Every pair of codes, every piece size given, against the whole conversion.
void ExpectStreamedIsWhole(const string& name, const string& in, int from, std::initializer_list<size_t> pieces) {
  if (in.size() < 2) return;
  for (int to = 1; to <= 5; ++to) {
    if (to == from) continue;
    const string whole = Whole(in, from, to);
    for (size_t piece : pieces) {
      ASSERT_EQ(Streamed(in, from, to, piece), whole)
          << name << ": " << from << " -> " << to << " in pieces of " << piece;
    }
  }
}

// Text with everything a cut can fall into: kanji and kana, half-width katakana and
// their marks, CR LF, a character outside the BMP (a surrogate pair in UTF-16), a mark
// at the start.
const std::basic_string<OLECHAR> kText =
    OLESTR("\uFEFF漢字とかな\r\nｱｲｳｶﾞ ASCII\n日本語\U0001F600テキスト。\n\nｶﾅ漢\n末");

string In(int code) { return Whole(Le(kText), 4, code); }

// Pieces as small as one byte put a cut at every place: inside an escape sequence, a
// kanji pair, a UTF-8 or Shift_JIS character, a surrogate pair.
TEST(PieceConverter, TextCutEverywhere) {
  for (int from = 1; from <= 5; ++from) {
    ExpectStreamedIsWhole("text", In(from), from, {1, 2, 3, 4, 5, 7, 16, 64});
  }
  // Big-endian UTF-16 after its mark, and a mark FF FE.
  string big = "\xfe\xff";
  for (OLECHAR u : std::basic_string<OLECHAR>(OLESTR("日本\U0001F600a\n"))) {
    big.push_back(static_cast<char>(u >> 8));
    big.push_back(static_cast<char>(u & 0xFF));
  }
  ExpectStreamedIsWhole("big-endian", big, 4, {1, 2, 3, 4, 6});
  ExpectStreamedIsWhole("FF FE", Le(OLESTR("\uFEFFa\nb")), 4, {1, 2, 3});
}

TEST(PieceConverter, WhereTheTextEnds) {
  const struct {
    const char* name;
    string bytes;
    int from;
  } cases[] = {
      {"UTF-8 ends at its first bad byte", "ab\ncd\xff" "ef\ngh", 5},
      {"UTF-8 cut inside a sequence at the end", "ab\ncd\xe6\x97", 5},
      {"UTF-8 mark only at the start", "\xef\xbb\xbf" "a\n\xef\xbb\xbf" "b", 5},
      {"UTF-16 ends at U+0000", Le(OLESTR("ab\ncd")) + string("\0\0", 2) + Le(OLESTR("ef")), 4},
      {"UTF-16 odd last byte", Le(OLESTR("ab\ncd")) + "x", 4},
      {"UTF-16 lone high surrogate", Le(OLESTR("a\xd800")) + Le(OLESTR("\xd800\xdc00\n")), 4},
      {"JIS kanji mode across a line end", "\x1b$B0!\r\n0!\x1b(B\nx", 3},
      {"JIS escapes that are no shift, and a last lone byte", "\x1b$(D\x1b(Ia\xb1\n\x1b$B0", 3},
      {"JIS katakana as 8-bit bytes", "\x1b(I\xb1\xb2\r\n\x1b(J\n", 3},
      {"Shift_JIS without a line end", "\x82\xa0\x82\xa2\x82\xa4", 1},
      {"Shift_JIS without a line feed, 7-bit pairs inside", "\x82\xa0" "ab\x82\xa0\xb1" "c\x82\x41\x82\xa0" "d", 1},
      {"EUC-JP without a line feed, 7-bit pairs inside", "\xa4\xa2" "ab\x8e\xb1\xa4" "cd\xa4\xa2", 2},
      {"Shift_JIS lead byte before a line feed", "a\x82\n\x82\xa0\nb", 1},
      {"EUC-JP half-width katakana", "\x8e\xb1\n\x8e\xb2\x8e\n", 2},
  };
  for (const auto& c : cases) ExpectStreamedIsWhole(c.name, c.bytes, c.from, {1, 2, 3, 5, 8});
}

// Any bytes at all (the readers convert invalid text by rule), of the bytes where the
// rules of the codes turn.
TEST(PieceConverter, AnyBytes) {
  const unsigned char alphabet[] = {0x1B, '$', '(', 'B',  'J',  'I',  '@',  '\n', '\r', 0x00, 0x80, 0x82, 0x8E, 0x8F, 0xA0,
                                    0xA1, 0xB1, 0xDF, 0xE0, 0xE6, 0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0xC3, 0xD8, 0xDC, 0xFD,
                                    0xFE, 0xFF, 'a',  0x30, 0x21, 0x41};
  std::mt19937 rng(20270102);
  for (int round = 0; round < 600; ++round) {
    string s(2 + rng() % 60, '\0');
    for (char& c : s) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    ExpectStreamedIsWhole("round " + std::to_string(round), s, 1 + round % 5, {1, 3, 7});
  }
}

// A stretch of the shared corpus in each code, where it is there.
TEST(PieceConverter, Corpus) {
  std::ifstream f("/work/corpus/ja.utf8", std::ios::binary);
  if (!f) GTEST_SKIP() << "no corpus";
  string utf8(300000, '\0');
  f.read(utf8.data(), static_cast<std::streamsize>(utf8.size()));
  utf8.resize(static_cast<size_t>(f.gcount()));
  utf8.resize(utf8.rfind('\n') + 1);
  for (int from = 1; from <= 5; ++from) {
    const string in = from == 5 ? utf8 : Whole(utf8, 5, from);
    ExpectStreamedIsWhole("corpus", in, from, {4093, 65536});
  }
}

}  // namespace
