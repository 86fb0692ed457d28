// Charset decoding for the MIME functions (the text of received mail).
#include "libs/yzsmtp/receive/decode_charset.h"

#include <cstring>
#include <memory>

#include "kconv/convert.h"
#include "kconv/detect.h"
#include "platform/charset.h"
#include "platform/codepage.h"

namespace {

enum class Family { kJis, kSjis, kEuc, kUtf8, kUnlabelled, kOther };

std::string Lower(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) r.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return r;
}

Family Classify(const std::string& charset) {
  std::string c = Lower(charset);
  if (c.empty() || c == "us-ascii" || c == "ascii" || c == "unknown-8bit" || c == "x-unknown" ||
      c == "us_ascii" || c == "ansi_x3.4-1968" || c == "default")
    return Family::kUnlabelled;
  if (c.compare(0, 11, "iso-2022-jp") == 0 || c == "csiso2022jp" || c == "jis" || c == "x-jis" ||
      c == "iso2022jp" || c == "iso-2022-jp-ms" || c == "cp50220" || c == "cp50221" || c == "cp50222")
    return Family::kJis;
  if (c == "shift_jis" || c == "shift-jis" || c == "sjis" || c == "x-sjis" || c == "ms_kanji" ||
      c == "csshiftjis" || c == "windows-31j" || c == "cp932" || c == "ms932" || c == "x-ms-cp932" ||
      c == "shift_jisx0213" || c == "shift_jis-2004")
    return Family::kSjis;
  if (c == "euc-jp" || c == "x-euc-jp" || c == "eucjp" || c == "euc_jp" || c == "cseucpkdfmtjapanese" ||
      c == "eucjp-ms" || c == "cp51932" || c == "euc-jis-2004")
    return Family::kEuc;
  if (c == "utf-8" || c == "utf8" || c == "x-utf-8" || c == "utf-8n") return Family::kUtf8;
  return Family::kOther;
}

// Texts up to this many units convert in one pass into room for the longest result (a
// Japanese or single-byte page writes at most 2 bytes a unit, UTF-8 3, a multibyte page
// reads at least 1 byte a unit); longer ones, or a page that needs more, are measured
// first.
constexpr size_t kOnePass = 1u << 20;

// UTF-16 units to the code page.
std::string FromUtf16(const OLECHAR* u, size_t units, uint32_t codepage) {
  if (!units) return "";
  if (units <= kOnePass) {
    std::string out(units * (codepage == CP_UTF8 ? 3 : 2), '\0');
    const int n = WideCharToMultiByte(codepage, 0, u, static_cast<int>(units), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    if (n > 0) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
  }
  int n = WideCharToMultiByte(codepage, 0, u, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codepage, 0, u, static_cast<int>(units), out.data(), n, nullptr, nullptr);
  return out;
}

std::basic_string<OLECHAR> ToUtf16(const char* p, size_t n, uint32_t fromCodepage) {
  if (!n) return {};
  if (n <= kOnePass) {
    std::basic_string<OLECHAR> u(n, OLESTR('\0'));
    const int units = MultiByteToWideChar(fromCodepage, 0, p, static_cast<int>(n), u.data(), static_cast<int>(n));
    if (units > 0) {
      u.resize(static_cast<size_t>(units));
      return u;
    }
  }
  int units = MultiByteToWideChar(fromCodepage, 0, p, static_cast<int>(n), nullptr, 0);
  if (units <= 0) return {};
  std::basic_string<OLECHAR> u(static_cast<size_t>(units), OLESTR('\0'));
  MultiByteToWideChar(fromCodepage, 0, p, static_cast<int>(n), u.data(), units);
  return u;
}

// Mailers write half-width katakana in JIS as 7-bit bytes after ESC ( I; the code engine
// reads 8-bit ones there. The 7-bit bytes 0x21-0x5F of such runs get their high bit.
std::string KanaToEightBit(const char* p, size_t n) {
  std::string s(p, n);
  bool kana = false;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B && i + 2 < s.size()) {
      kana = s[i + 1] == '(' && s[i + 2] == 'I';
      i += 2;
    } else if (kana && c >= 0x21 && c <= 0x5F) {
      s[i] = static_cast<char>(c | 0x80);
    }
  }
  return s;
}

// Text in a Japanese code (1 Shift_JIS as CP932, 2 EUC-JP, 3 JIS) to the code page.
std::string FromKanji(const char* p, size_t n, int code, uint32_t codepage) {
  if (!n) return "";
  if (codepage == 932 && code == kCodeSjis) return std::string(p, n);
  if (n == 1) {  // the converter copies a single byte: decide it here
    unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80 || code == kCodeSjis) {
      std::basic_string<OLECHAR> u = ToUtf16(p, 1, 932);
      return FromUtf16(u.data(), u.size(), codepage);
    }
    return "?";
  }
  std::string kana;
  if (code == kCodeJis && std::string_view(p, n).find("\x1b(I") != std::string_view::npos) {
    kana = KanaToEightBit(p, n);
    p = kana.data();
  }
  const int out = codepage == 932 ? kCodeSjis : codepage == CP_UTF8 ? kCodeUtf8 : kCodeUtf16;
  size_t length = 0;
  std::unique_ptr<char[]> r(ConvertCode(p, n, code, out, &length, 932));
  if (!r) throw std::bad_alloc();
  if (out != kCodeUtf16) return std::string(r.get(), length);
  std::basic_string<OLECHAR> u(length / 2, OLESTR('\0'));
  memcpy(u.data(), r.get(), u.size() * 2);
  return FromUtf16(u.data(), u.size(), codepage);
}

std::string FromUtf8(const char* p, size_t n, uint32_t codepage) {
  if (codepage == CP_UTF8 && IsUtf8(p, n)) return std::string(p, n);
  std::basic_string<OLECHAR> u = ToUtf16(p, n, CP_UTF8);
  return FromUtf16(u.data(), u.size(), codepage);
}

// Any other charset through the platform (iconv here) into UTF-16; false when it does
// not know it.
bool FromIconv(const char* p, size_t n, const std::string& charset, uint32_t codepage, std::string* out) {
  std::basic_string<OLECHAR> u;
  if (!CharsetToUtf16(charset.c_str(), p, n, &u)) return false;
  *out = FromUtf16(u.data(), u.size(), codepage);
  return true;
}

std::string Guess(const char* p, size_t n, uint32_t codepage) {
  bool ascii = true;
  for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(p[i]) < 0x80 && p[i] != 0x1B;
  if (ascii) return std::string(p, n);
  if (memchr(p, 0x1B, n)) return FromKanji(p, n, kCodeJis, codepage);
  if (IsUtf8(p, n)) return FromUtf8(p, n, codepage);
  int code = DetectCode(p, n);
  return FromKanji(p, n, code == kCodeEuc ? kCodeEuc : kCodeSjis, codepage);
}

}  // namespace

bool IsUtf8(const char* bytes, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!len || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    if (len == 3 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] > 0x9F))) return false;
    if (len == 4 && ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] > 0x8F))) return false;
    i += len;
  }
  return true;
}

void ReplaceControls(std::string* text, uint32_t codepage, bool allControls) {
  // Most texts hold nothing to replace: the first byte that may start a replacement is
  // found in one quick pass, and the loop below starts there.
  const auto* p = reinterpret_cast<const unsigned char*>(text->data());
  const size_t n = text->size();
  size_t first = 0;
  if (!allControls) {
    const void* nul = memchr(p, 0, n);
    if (!nul) return;
    first = static_cast<size_t>(static_cast<const unsigned char*>(nul) - p);
  } else {
    const bool utf8 = codepage == CP_UTF8;
    while (first < n && (p[first] >= 0x20 || p[first] == '\t') && p[first] != 0x7F && !(utf8 && p[first] == 0xC2))
      ++first;
    if (first == n) return;
  }
  const char* replacement = codepage == CP_UTF8 ? "\xEF\xBF\xBD" : "?";
  std::string out;
  size_t copied = 0;
  for (size_t i = first; i < text->size(); ++i) {
    const unsigned char c = static_cast<unsigned char>((*text)[i]);
    size_t width = 0;
    if (c == 0 || (allControls && ((c < 0x20 && c != '\t') || c == 0x7F))) {
      width = 1;
    } else if (allControls && codepage == CP_UTF8 && c == 0xC2 && i + 1 < text->size() &&
               static_cast<unsigned char>((*text)[i + 1]) >= 0x80 && static_cast<unsigned char>((*text)[i + 1]) <= 0x9F) {
      width = 2;  // U+0080-U+009F
    }
    if (!width) continue;
    out.append(*text, copied, i - copied).append(replacement);
    copied = i + width;
    i += width - 1;
  }
  if (!copied) return;
  out.append(*text, copied, std::string::npos);
  text->swap(out);
}

std::string DecodeCharset(const char* bytes, size_t n, const std::string& charset, uint32_t codepage) {
  if (!n) return "";
  switch (Classify(charset)) {
    case Family::kJis: return FromKanji(bytes, n, kCodeJis, codepage);
    case Family::kSjis: return FromKanji(bytes, n, kCodeSjis, codepage);
    case Family::kEuc: return FromKanji(bytes, n, kCodeEuc, codepage);
    case Family::kUtf8: return FromUtf8(bytes, n, codepage);
    case Family::kUnlabelled: return Guess(bytes, n, codepage);
    case Family::kOther: break;
  }
  std::string out;
  if (FromIconv(bytes, n, charset, codepage, &out)) return out;
  return Guess(bytes, n, codepage);
}
