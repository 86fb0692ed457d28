// URL percent-encoding as the Base64 method's modes 4 and 5 do it, over multibyte text
// with the fixed Shift_JIS lead-byte set.
#pragma once

#include <cstddef>

// Encodes text[0..n) into out, which must hold 3n bytes; returns the bytes written (no
// NUL is added). A lead byte and the byte after it become "%HH%HH"; TAB, LF, CR, space
// and % & + / ? @ ~ become "%HH"; every other byte is copied. HH is upper case.
size_t UrlEncode(const char* text, size_t n, char* out);

// Decodes text[0..n) into out, which must hold n bytes; returns the bytes written (no
// NUL is added). "%" and the two characters after it become one byte by the rule of
// text/hex.h; a "%" with fewer than two characters after it is copied with them; every
// other byte ("+" too) is copied. The output may hold NUL bytes.
size_t UrlDecode(const char* text, size_t n, char* out);
