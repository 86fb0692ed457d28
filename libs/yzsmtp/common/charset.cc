// Character sets of an outgoing mail (see charset.h).
#include "libs/yzsmtp/common/charset.h"

#include <cstring>
#include <memory>
#include <vector>

#include "kconv/convert.h"
#include "platform/codepage.h"
#include "platform/sjis.h"

namespace yzsmtp {
namespace {

// Moves mail texts between code pages, UTF-8 and ISO-2022-JP, and measures characters for cutting.
// Code page 932 goes directly between Shift_JIS and UTF-8 through ConvertCode; other valid code
// pages take a detour through UTF-16 and the platform's conversion calls. For ISO-2022-JP,
// JisX0208Only has to succeed first, and the Shift_JIS bytes it leaves are the input of
// AppendIso2022Jp. The functions share no state.
enum { kSjis = 1, kUtf16 = 4, kUtf8 = 5 };

// ConvertCode's result as a string (its buffer freed).
bool Convert(const char* s, size_t n, int from, int to, std::string* out) {
  size_t len = 0;
  std::unique_ptr<char[]> r(ConvertCode(s, n, from, to, &len, 932));
  // A null result is thrown as lack of memory, so Convert returns true or not at all, and callers
  // can pass its value on as their own.
  if (!r) throw std::bad_alloc();
  out->assign(r.get(), len);
  return true;
}

bool Ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

bool ToUtf8(const char* s, size_t n, unsigned codepage, std::string* out) {
  if (codepage == CP_UTF8) {
    // Checked and cleaned the same way as any other code page: through UTF-16.
    bool ascii = true;
    for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(s[i]) < 0x80;
    if (ascii) {
      out->assign(s, n);
      return true;
    }
  }
  if (codepage == 932) {
    if (n >= 2) return Convert(s, n, kSjis, kUtf8, out);
    // ConvertCode copies texts shorter than two bytes: give a lone byte a partner.
    Convert(std::string(s, n).append(1, ' ').data(), n + 1, kSjis, kUtf8, out);
    // Takes the partner space off again. An empty text works too: the lone space is copied, then
    // removed.
    out->pop_back();
    return true;
  }
  // CP_ACP stands for whatever the system's default is, not for a definite code page, so it is
  // refused like an unknown one.
  if (!IsValidCodePage(codepage) || codepage == CP_ACP) return false;
  if (n == 0) {
    out->clear();
    return true;
  }
  // The platform call takes its length as an int; a larger n would turn negative in the cast.
  if (n > 0x7FFFFFFF) throw std::bad_alloc();
  // The first call only counts the UTF-16 units, the second fills the buffer of that size. Convert
  // counts bytes, hence twice the units below.
  int units = MultiByteToWideChar(codepage, 0, s, static_cast<int>(n), nullptr, 0);
  if (units <= 0) return false;
  std::vector<OLECHAR> wide(static_cast<size_t>(units));
  MultiByteToWideChar(codepage, 0, s, static_cast<int>(n), wide.data(), units);
  return Convert(reinterpret_cast<const char*>(wide.data()), wide.size() * 2, kUtf16, kUtf8, out);
}

std::string FromUtf8(const std::string& utf8, unsigned codepage) {
  bool ascii = Ascii(utf8);
  if (ascii || codepage == CP_UTF8) return utf8;
  std::string out;
  if (codepage == 932) {
    Convert(utf8.data(), utf8.size(), kUtf8, kSjis, &out);
  } else if (IsValidCodePage(codepage) && codepage != CP_ACP) {
    std::string wide;
    Convert(utf8.data(), utf8.size(), kUtf8, kUtf16, &wide);
    int units = static_cast<int>(wide.size() / 2);
    std::vector<OLECHAR> w(static_cast<size_t>(units));
    // Copied rather than cast, so that the UTF-16 units lie in storage of their own type.
    memcpy(w.data(), wide.data(), w.size() * 2);
    int n = WideCharToMultiByte(codepage, 0, w.data(), units, nullptr, 0, nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0) WideCharToMultiByte(codepage, 0, w.data(), units, out.data(), n, nullptr, nullptr);
  } else {
    for (unsigned char c : utf8) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  if (out.size() > utf8.size()) out.resize(utf8.size());
  return out;
}

bool JisX0208Only(const std::string& utf8, std::string* sjis) {
  // These three bytes switch character sets in ISO-2022 encodings; left in the text they would be
  // read as shifts by the receiver.
  for (unsigned char c : utf8)
    if (c == 0x1B || c == 0x0E || c == 0x0F) return false;
  if (Ascii(utf8)) {
    *sjis = utf8;
    return true;
  }
  // From here on *sjis is overwritten even when the result is false, so it counts only after true.
  Convert(utf8.data(), utf8.size(), kUtf8, kSjis, sjis);
  const auto* p = reinterpret_cast<const unsigned char*>(sjis->data());
  size_t n = sjis->size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    unsigned char t = p[i + 1];
    // JIS X 0208 rows 1-8 (0x81-0x84) and 16-84 (0x889F-0xEAA4); row 13 (0x87, NEC),
    // 89-92 (0xED-0xEE, NEC-selected IBM), 95-120 (0xF0-0xF9, user-defined) and
    // 0xFA-0xFC (IBM) are Windows extensions that ISO-2022-JP cannot carry.
    bool ok = (c >= 0x81 && c <= 0x84) || (c == 0x88 && t >= 0x9F) || (c >= 0x89 && c <= 0x9F) ||
              (c >= 0xE0 && c <= 0xE9) || (c == 0xEA && t <= 0xA4);
    // Half-width katakana (0xA1-0xDF) end here as well, being in none of the lead byte ranges. For
    // lead byte 0x88, 0x88 0x9F passes and 0x88 0x9E does not.
    if (!ok) return false;
    i += 2;
  }
  // Characters that CP932 lacks came back as '?': the text must survive the round trip.
  std::string back;
  Convert(sjis->data(), sjis->size(), kSjis, kUtf8, &back);
  return back == utf8;
}

// Keeps track of the set in force and writes an escape only when it changes. The bytes 41 82 A0 42
// become 41, ESC $ B, 24 22, ESC ( B, 42. A line end is ASCII, so it too forces the switch back
// before it is written.
void AppendIso2022Jp(const char* sjis, size_t n, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(sjis);
  bool kanji = false;
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      if (kanji) {
        out->append("\x1B(B", 3);
        kanji = false;
      }
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (!kanji) {
      out->append("\x1B$B", 3);
      kanji = true;
    }
    uint16_t j = i + 1 < n ? SjisToJisCode(c, p[i + 1]) : 0x2126;  // a lone lead byte: '・'
    out->push_back(static_cast<char>(j >> 8));
    out->push_back(static_cast<char>(j & 0xFF));
    i += 2;
  }
  if (kanji) out->append("\x1B(B", 3);
}

size_t Utf8CharLength(const unsigned char* s, size_t left) {
  if (left == 0) return 0;
  // The lead byte proposes a length; a character cut off by the end, or one without proper
  // continuation bytes, falls back to 1. The result is thus at least 1 while bytes are left, which
  // keeps the loop in Shortened moving.
  size_t len = s[0] < 0x80 ? 1 : s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC0 ? 2 : 1;
  if (len > left) return 1;
  for (size_t i = 1; i < len; ++i)
    if ((s[i] & 0xC0) != 0x80) return 1;
  return len;
}

std::string Shortened(const std::string& utf8, size_t max) {
  if (utf8.size() <= max) return utf8;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t cut = 0;
  while (cut < utf8.size()) {
    size_t len = Utf8CharLength(p + cut, utf8.size() - cut);
    // The dots come on top of max: with max 5, characters of 1, 3 and 3 bytes are cut after 4
    // bytes, and the result has 7.
    if (cut + len > max) break;
    cut += len;
  }
  return utf8.substr(0, cut) + "...";
}

size_t SjisCharLength(const unsigned char* s, size_t left) {
  if (left == 0) return 0;
  return IsSjisLead(s[0]) && left >= 2 ? 2 : 1;
}

}  // namespace yzsmtp
