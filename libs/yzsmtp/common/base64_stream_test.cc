// Base64Stream against a character-at-a-time decoder of the same rules, on random mail
// bodies (line ends, bytes outside the alphabet, padding, short last groups) cut into
// random pieces.
#include "libs/yzsmtp/common/base64_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Checks the piecewise decoder by comparison with a plain one that sees the whole text at once.
// Each round builds a random body, feeds it to a fresh Base64Stream in random cuts and calls
// Finish for the short last group, so group state lost between two Feed calls shows up as
// differing bytes.
std::string Reference(const std::string& in) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    if (c == '=') break;
    size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;
    bits = bits << 6 | static_cast<unsigned>(v);
    if (++count == 4) {
      out += {static_cast<char>(bits >> 16 & 0xFF), static_cast<char>(bits >> 8 & 0xFF), static_cast<char>(bits & 0xFF)};
      bits = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, the low 4 of them filler: "Zg" is 25 and 32, bits is 1632, and
  // 1632 >> 4 is 102, 'f'. A single left-over character has only 6 bits and gives nothing.
  if (count == 2) out += static_cast<char>(bits >> 4 & 0xFF);
  if (count == 3) out += {static_cast<char>(bits >> 10 & 0xFF), static_cast<char>(bits >> 2 & 0xFF)};
  return out;
}

TEST(Base64Stream, MatchesTheCharacterAtATimeRulesInAnyPieces) {
  std::mt19937 rng(11);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    const int length = static_cast<int>(rng() % 400);
    for (int i = 0; i < length; ++i) {
      unsigned r = rng() % 100;
      if (r < 90) in += alphabet[rng() % 64];
      else if (r < 96) in += (rng() % 2) ? "\r\n" : "\n";
      else if (r < 99) in += static_cast<char>(rng() % 256);  // anything, '=' included
      else in += '=';
    }
    Base64Stream decoder;
    std::string out;
    for (size_t at = 0; at < in.size();) {
      // A piece has 1 to 70 characters, never 0, so the loop always advances.
      size_t piece = std::min(in.size() - at, static_cast<size_t>(rng() % 70 + 1));
      decoder.Feed(in.data() + at, piece, &out);
      at += piece;
    }
    decoder.Finish(&out);
    ASSERT_EQ(out, Reference(in)) << "input: " << in;
  }
}

}  // namespace
