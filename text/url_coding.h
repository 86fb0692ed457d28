// URL percent-encoding as the Base64 method's modes 4 and 5 do it, over multibyte text
// (Shift_JIS with the fixed lead-byte set, or text of another code page).
#pragma once

#include <cstddef>

// Encodes text[0..n) into out, which must hold 3n bytes; returns the bytes written (no
// NUL is added). TAB, LF, CR, space and % & + / ? @ ~ become "%HH". Shift_JIS text
// (shiftJis): a lead byte and the byte after it become "%HH%HH", and the other bytes of
// 0x80 and above (half-width katakana) are copied. Text of another code page: every
// byte of 0x80 and above becomes "%HH", so that decoding gives back the same bytes.
// Every other byte is copied. HH is upper case.
size_t UrlEncode(const char* text, size_t n, bool shiftJis, char* out);

// Decodes text[0..n) into out, which must hold n bytes; returns the bytes written (no
// NUL is added). "%" and the two characters after it become one byte by the rule of
// text/hex.h; a "%" with fewer than two characters after it is copied with them; every
// other byte ("+" too) is copied. The output may hold NUL bytes.
size_t UrlDecode(const char* text, size_t n, char* out);
