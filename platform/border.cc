// Conversion of names between the ANSI code page and UTF-8, character by character so
// that bytes outside either pass unchanged.
#include "platform/border.h"

#include "platform/codepage.h"

namespace {

bool Ascii(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

void AppendUtf8(std::string& out, const OLECHAR* units, int n) {
  char buf[8];
  int m = WideCharToMultiByte(CP_UTF8, 0, units, n, buf, sizeof buf, nullptr, nullptr);
  if (m > 0) out.append(buf, static_cast<size_t>(m));
}

// The length of the UTF-8 sequence at s (at most n bytes), or 0 when it is not one.
size_t Utf8Length(const unsigned char* s, size_t n, char32_t* c) {
  unsigned char b = s[0];
  size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (len == 0 || len > n) return 0;
  char32_t v = len == 1 ? b : b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (s[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[len] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  *c = v;
  return len;
}

}  // namespace

std::string ToSystemText(const char* text, size_t n, UINT codepage) {
  if (codepage == CP_ACP) codepage = GetACP();
  if (!text || n == 0) return std::string();
  if (codepage == CP_UTF8 || Ascii(text, n)) return std::string(text, n);
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n;) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    // The shortest run of bytes that is one character of the code page.
    OLECHAR units[4];
    int got = 0;
    size_t used = 0;
    for (size_t len = 1; len <= 4 && i + len <= n && got == 0; ++len) {
      got = MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, text + i, static_cast<int>(len), units, 4);
      used = len;
    }
    if (got > 0) {
      AppendUtf8(out, units, got);
      i += used;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string FromSystemText(const char* text, size_t n, UINT codepage) {
  if (codepage == CP_ACP) codepage = GetACP();
  if (!text || n == 0) return std::string();
  if (codepage == CP_UTF8 || Ascii(text, n)) return std::string(text, n);
  std::string out;
  out.reserve(n);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    char32_t c = 0;
    size_t len = s[i] < 0x80 ? 1 : Utf8Length(s + i, n - i, &c);
    if (len == 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (len == 1) {
      out.push_back(text[i++]);
      continue;
    }
    OLECHAR units[2];
    int nu = 1;
    if (c >= 0x10000) {
      units[0] = static_cast<OLECHAR>(0xD800 + ((c - 0x10000) >> 10));
      units[1] = static_cast<OLECHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
      nu = 2;
    } else {
      units[0] = static_cast<OLECHAR>(c);
    }
    char buf[8];
    BOOL lost = FALSE;
    int m = WideCharToMultiByte(codepage, 0, units, nu, buf, sizeof buf, "?", &lost);
    if (m > 0 && !lost) out.append(buf, static_cast<size_t>(m));
    else out.push_back('?');
    i += len;
  }
  return out;
}
