// Decoding the text of a mail into a code page: Japanese charsets through the component's
// own code conversion (which keeps CP932's NEC and IBM extensions and half-width
// katakana), other charsets through iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// bytes[0..n) in charset (a MIME name, any case; empty: not labelled) as text in
// codepage. Text without a usable label (empty, us-ascii with 8-bit bytes, unknown
// names) is UTF-8 when it is valid UTF-8, else the Japanese code it looks like (JIS
// when it holds ESC). Characters the code page lacks become '?'; bytes that are not
// valid in the charset become U+FFFD (or '?').
std::string DecodeCharset(const char* bytes, size_t n, const std::string& charset, uint32_t codepage);

// Replaces in text (in codepage) what a string cannot show: every NUL, and with
// allControls every other control character too (C0 but TAB, DEL, and C1 under 65001),
// each by U+FFFD under 65001, '?' in other code pages. So a decoded control character
// never ends or hides the rest of a value. No byte of those is a trail byte in any code
// page the component takes.
void ReplaceControls(std::string* text, uint32_t codepage, bool allControls);

// True when bytes[0..n) is valid UTF-8 (also when it is plain ASCII).
bool IsUtf8(const char* bytes, size_t n);
