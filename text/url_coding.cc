// URL percent-encoding and decoding.
#include "text/url_coding.h"

#include "core/sjis.h"
#include "text/hex.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsEscaped(unsigned char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '%': case '&':
    case '+': case '/': case '?': case '@': case '~':
      return true;
    default:
      return false;
  }
}

// Takes an unsigned byte so that both nibbles index the digit table within 0 to 15: 0x2F gives
// "%2F". Returns the position after the three bytes.
char* Escape(unsigned char c, char* out) {
  *out++ = '%';
  *out++ = kHexDigits[c >> 4];
  *out++ = kHexDigits[c & 15];
  return out;
}

}  // namespace

size_t UrlEncode(const char* text, size_t n, bool shiftJis, char* out) {
  char* o = out;
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Tested before the lead-byte branch, which would also escape the byte after this one, even a
    // plain letter.
    if (!shiftJis && c >= 0x80) {
      o = Escape(c, o);
    } else if (IsSjisLead(c)) {
      // The second byte skips the tests above because it may lie in the ASCII range: 0x95 0x5C
      // becomes "%95%5C".
      o = Escape(c, o);
      // A lead byte at the very end has no second byte to take along.
      if (i + 1 < n) o = Escape(static_cast<unsigned char>(text[++i]), o);
    } else if (IsEscaped(c)) {
      o = Escape(c, o);
    } else {
      *o++ = static_cast<char>(c);
    }
  }
  return static_cast<size_t>(o - out);
}

size_t UrlDecode(const char* text, size_t n, char* out) {
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    // Since i < n, the unsigned difference cannot wrap; for a final "%4" it is 2, so the "%" is
    // copied.
    if (text[i] == '%' && n - i > 2) {
      out[o++] = static_cast<char>(HexPairValue(static_cast<uint8_t>(text[i + 1]),
                                                static_cast<uint8_t>(text[i + 2])));
      i += 2;
    } else {
      out[o++] = text[i];
    }
  }
  return o;
}
