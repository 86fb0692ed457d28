// Width, kana and case conversion of Shift_JIS text: HAN2ZEN (half-width katakana to
// full width) and StrConv (upper, lower, capitalised, wide, narrow, katakana, hiragana).
// Kana work is done by the tables of width.cc; case and width changes of letters,
// digits and symbols by transliterations of the pattern library with fixed expressions.
#pragma once

#include <cstddef>

// The full-width Shift_JIS character of the half-width katakana at b (b[0] in
// 0xA0-0xDF), combined with a voiced (0xDE) or semi-voiced (0xDF) mark in b[1] when the
// pair has a full-width form. n is the number of bytes readable at b (at least 1).
// Returns the bytes consumed: 0 (b[0] is no half-width katakana), 1 or 2; *sjis gets
// the character as lead * 256 + trail.
int HalfKanaToFull(const unsigned char* b, size_t n, unsigned* sjis);
