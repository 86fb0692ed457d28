// The character sets of an outgoing mail: texts from the caller's code page to UTF-8,
// the test whether a text fits ISO-2022-JP, and the conversion into it. Internal to
// libs/yzsmtp/. The conversions are the component's own (kconv), which keep CP932's
// NEC and IBM extensions.
#pragma once

#include <cstddef>
#include <string>

#pragma GCC visibility push(default)  // offered to the other folders of the library

namespace yzsmtp {

// The text s[0..n) of code page codepage as UTF-8 (invalid bytes replaced, never a
// failure). False only for a code page that names no conversion.
bool ToUtf8(const char* s, size_t n, unsigned codepage, std::string* out);

// UTF-8 text back in the caller's code page (for the error texts); characters the code
// page lacks become '?'. The text never grows: at most as many bytes as the UTF-8.
std::string FromUtf8(const std::string& utf8, unsigned codepage);

// When every character of the UTF-8 text is ASCII (but ESC, SO and SI) or of JIS X
// 0208, its Shift_JIS bytes in *sjis and true; else false (half-width katakana, the
// NEC and IBM extensions, user-defined characters, characters outside CP932).
bool JisX0208Only(const std::string& utf8, std::string* sjis);

// Appends the ISO-2022-JP form of Shift_JIS bytes that passed JisX0208Only: ESC $ B
// before each run of double-byte characters, ESC ( B after it, so every line (and
// the whole) ends in ASCII.
void AppendIso2022Jp(const char* sjis, size_t n, std::string* out);

// utf8 cut to at most max bytes between characters, with "..." behind when it was cut
// (for the names an error text quotes).
std::string Shortened(const std::string& utf8, size_t max);

// The bytes of one character of UTF-8 or of Shift_JIS at s (1 at the end or at an
// invalid byte), so that texts are cut only between characters.
size_t Utf8CharLength(const unsigned char* s, size_t left);
size_t SjisCharLength(const unsigned char* s, size_t left);

}  // namespace yzsmtp

#pragma GCC visibility pop
