// Header fields: the block, unfolding, encoded words, parameters.
#include "libs/yzsmtp/receive/header_text.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "kconv/detect.h"
#include "libs/yzsmtp/receive/decode_charset.h"
#include "platform/sjis.h"
#include "platform/posixfile.h"

namespace {

// Splits a mail's header into fields and turns their raw values into text of a code page.
// ReadHeaderBlock fetches the bytes, ParseHeaderBlock cuts them into fields whose values stay
// folded and undecoded, and DecodeHeaderValue or HeaderParameter decodes one value on demand. Both
// decoders unfold the value first and gather bytes of one charset before converting them, because
// a character may be split between encoded words or parameter pieces. No state is kept between
// calls.
bool IsFieldNameChar(unsigned char c) { return c > 0x20 && c < 0x7F && c != ':'; }

// Only the line ends are removed; the blank or tab that began a continuation line stays as the
// separator, so "a\r\n b" becomes "a b". A value of nothing but white space gives an empty string.
std::string Unfold(const std::string& raw) {
  if (raw.find_first_of("\r\n") == std::string::npos) {  // one line: only trimmed
    const size_t b = raw.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return raw.substr(b, raw.find_last_not_of(" \t") - b + 1);
  }
  std::string s;
  s.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r' || c == '\n') continue;
    s.push_back(c);
  }
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Shifts six bits per character into acc and emits a byte whenever eight are waiting. "QUI=" gives
// 16, 20 and 8: after two characters 12 bits hold 'A' with 4 left over, the third makes 10 and
// yields 'B', and the last 2 bits are dropped. Old bits that overflow the unsigned acc do no harm,
// as only the low ones are read.
std::string DecodeB(const std::string& t) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : t) {
    int v = Base64Value(c);
    if (v < 0) continue;  // padding and stray characters
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// "=41" becomes 'A' and '_' a space. A '=' without two hex digits after it is kept as written, so
// damaged text loses nothing.
std::string DecodeQ(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_') {
      out.push_back(' ');
    } else if (t[i] == '=' && i + 2 < t.size() + 0 && HexValue(t[i + 1]) >= 0 && HexValue(t[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(t[i + 1]) * 16 + HexValue(t[i + 2])));
      i += 2;
    } else {
      out.push_back(t[i]);
    }
  }
  return out;
}

// An encoded word at s[pos..]: "=?charset?B|Q?text?=". Its end, charset and bytes.
bool EncodedWord(const std::string& s, size_t pos, size_t* end, std::string* charset, std::string* bytes) {
  if (s.compare(pos, 2, "=?") != 0) return false;
  size_t q1 = s.find('?', pos + 2);
  // The charset must not be empty, and the '?' two places after q1 makes the encoding exactly one
  // letter.
  if (q1 == std::string::npos || q1 == pos + 2 || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
  char enc = s[q1 + 1];
  if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') return false;
  // The search starts behind the '?' that opens the text. In "=?utf-8?Q?=41?=" that '?' and the
  // following '=' would otherwise be taken for the end of the word.
  size_t close = s.find("?=", q1 + 3);
  if (close == std::string::npos) return false;
  std::string cs = s.substr(pos + 2, q1 - pos - 2);
  for (char c : cs)
    if (c == ' ' || c == '\t') return false;
  std::string text = s.substr(q1 + 3, close - q1 - 3);
  if (text.find_first_of(" \t") != std::string::npos) return false;
  // "utf-8*en" is reduced to "utf-8", the part that names the charset.
  size_t star = cs.find('*');  // RFC 2231 language
  if (star != std::string::npos) cs.resize(star);
  *charset = cs;
  *bytes = enc == 'B' || enc == 'b' ? DecodeB(text) : DecodeQ(text);
  *end = close + 2;
  return true;
}

// Cuts s to at most max bytes at the start of a character (UTF-8 or Shift_JIS aware).
void CutText(std::string* s, size_t max, uint32_t codepage) {
  if (s->size() <= max) return;
  size_t n = max;
  // n is below the size here, so (*s)[n] is the first byte to be dropped. While that is a
  // continuation byte the cut would split a character, so it moves back: 61 C3 A9 with max 2 is
  // cut to 61.
  if (codepage == 65001) {
    while (n > 0 && (static_cast<unsigned char>((*s)[n]) & 0xC0) == 0x80) --n;
  } else if (codepage == 932) {
    // Shift_JIS has to be walked from the start, because a trail byte can have the value of a lead
    // byte and looking back from the cut would be ambiguous.
    size_t i = 0;
    while (i < max) {
      unsigned char c = static_cast<unsigned char>((*s)[i]);
      size_t w = IsSjisLead(c) ? 2 : 1;
      if (i + w > max) break;
      i += w;
    }
    n = i;
  }
  s->resize(n);
}

}  // namespace

std::vector<HeaderField> ParseHeaderBlock(const char* text, size_t n, size_t* headerEnd, size_t* headerStart) {
  std::vector<HeaderField> fields;
  size_t pos = 0;
  bool first = true;
  if (headerStart) *headerStart = 0;
  while (pos < n) {
    const char* nl = static_cast<const char*>(memchr(text + pos, '\n', n - pos));
    size_t end = nl ? static_cast<size_t>(nl - text) : n;
    size_t next = nl ? end + 1 : n;
    // Lines may end in "\r\n" or in a bare '\n'; lineEnd leaves out both.
    size_t lineEnd = end > pos && text[end - 1] == '\r' ? end - 1 : end;
    if (lineEnd == pos) {  // the empty line
      pos = next;
      break;
    }
    unsigned char c0 = static_cast<unsigned char>(text[pos]);
    // A continuation is joined with "\r\n" whatever line end the text had, and keeps its leading
    // white space for Unfold.
    if ((c0 == ' ' || c0 == '\t') && !fields.empty()) {
      fields.back().raw.append("\r\n").append(text + pos, lineEnd - pos);
    } else if ((c0 == ' ' || c0 == '\t') && fields.empty()) {
      // A folded line before any field: skipped, the header goes on.
      if (headerStart) *headerStart = next;
    } else {
      // White space between name and colon is accepted but not kept in the name: "Subject : hi"
      // gives "Subject" and the raw value " hi".
      size_t k = pos;
      while (k < lineEnd && IsFieldNameChar(static_cast<unsigned char>(text[k]))) ++k;
      size_t colon = k;
      while (colon < lineEnd && (text[colon] == ' ' || text[colon] == '\t')) ++colon;
      if (k > pos && colon < lineEnd && text[colon] == ':') {
        fields.push_back({std::string(text + pos, k - pos), std::string(text + colon + 1, lineEnd - colon - 1)});
      } else if (!(first && lineEnd - pos >= 5 && memcmp(text + pos, "From ", 5) == 0)) {
        // pos still points at this line, so *headerEnd includes it in the body.
        break;  // a line that is no field ends the header: it is the body's first
      }
    }
    first = false;
    pos = next;
  }
  if (headerEnd) *headerEnd = pos;
  return fields;
}

bool ReadHeaderBlock(const char* path, size_t maxBytes, std::string* block) {
  // O_NONBLOCK keeps the open from waiting for a writer when path is a FIFO; the fstat check in
  // the other overload then rejects it.
  int fd = OpenDescriptor(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool good = ReadHeaderBlock(fd, maxBytes, block);
  close(fd);
  return good;
}

bool ReadHeaderBlock(int fd, size_t maxBytes, std::string* block) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  block->clear();
  char buf[16384];
  size_t scanFrom = 0;
  while (block->size() < maxBytes) {
    size_t want = std::min(sizeof buf, maxBytes - block->size());
    ssize_t r = read(fd, buf, want);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    block->append(buf, static_cast<size_t>(r));
    // Stop at the empty line that ends the header.
    size_t from = scanFrom > 0 ? scanFrom - 1 : 0;
    size_t at = block->find("\n\n", from);
    size_t at2 = block->find("\n\r\n", from);
    // A block that begins with '\n' has an empty header, which neither search finds. The block may
    // also hold body bytes that came with the last read.
    if (at != std::string::npos || at2 != std::string::npos || (block->size() >= 1 && (*block)[0] == '\n')) break;
    // The ending "\n\r\n" can be split between two reads, so the last two bytes are searched again
    // with the next piece.
    scanFrom = block->size() > 2 ? block->size() - 2 : 0;
  }
  return true;
}

namespace {

// The decoded text of a value; control characters replaced only when asked (a file name
// is judged by them).
std::string DecodeWords(const std::string& raw, uint32_t codepage, size_t maxBytes, bool replaceControls) {
  std::string s = Unfold(raw);
  if (s.size() > 4 * maxBytes + 1024) s.resize(4 * maxBytes + 1024);  // beyond what can be kept
  struct Segment {
    bool word;
    std::string charset;
    std::string bytes;
  };
  // Plain and encoded runs in order. "=?utf-8?Q?=E3=81?= =?utf-8?Q?=82?=" ends as one segment with
  // the bytes E3 81 82, a single character.
  std::vector<Segment> segments;
  for (size_t i = 0; i < s.size();) {
    size_t end;
    std::string cs, bytes;
    if (s[i] == '=' && EncodedWord(s, i, &end, &cs, &bytes)) {
      // White space between two encoded words is dropped; adjacent words of one charset
      // are joined so that a character split between them is decoded whole.
      if (segments.size() >= 2 && !segments.back().word && segments[segments.size() - 2].word &&
          segments.back().bytes.find_first_not_of(" \t") == std::string::npos)
        segments.pop_back();
      if (!segments.empty() && segments.back().word && strcasecmp(segments.back().charset.c_str(), cs.c_str()) == 0)
        segments.back().bytes += bytes;
      else
        segments.push_back({true, cs, bytes});
      i = end;
      continue;
    }
    // Plain text gets an empty charset, which makes DecodeCharset treat it as unlabelled.
    if (segments.empty() || segments.back().word) segments.push_back({false, "", ""});
    // Plain text up to the next '=' that may start a word.
    const size_t next = std::min(s.find('=', i + 1), s.size());
    segments.back().bytes.append(s, i, next - i);
    i = next;
  }
  std::string out;
  for (const Segment& g : segments) {
    out += DecodeCharset(g.bytes.data(), g.bytes.size(), g.charset, codepage);
    if (out.size() > maxBytes) break;
  }
  // Replacement comes before the cut because U+FFFD takes three bytes in UTF-8 and can lengthen
  // the text beyond maxBytes.
  if (replaceControls) ReplaceControls(&out, codepage, true);
  CutText(&out, maxBytes, codepage);
  return out;
}

}  // namespace

std::string DecodeHeaderValue(const std::string& raw, uint32_t codepage, size_t maxBytes) {
  return DecodeWords(raw, codepage, maxBytes, true);
}

bool HeaderParameter(const std::string& raw, const char* name, uint32_t codepage, std::string* out) {
  std::string s = Unfold(raw);
  const size_t nameLength = strlen(name);
  // Raw Shift_JIS (as Windows mailers write names) is never escaped: a '\' or '"' that
  // is a trail byte belongs to its character, and a '\' escapes only '"' and '\'.
  const bool sjis = !IsUtf8(s.data(), s.size()) && DetectCode(s.data(), s.size()) == kCodeSjis;
  // True when s[k] is a Shift_JIS lead byte with a byte after it; the caller then steps over both.
  // In 95 5C the second byte equals '\' but belongs to the character.
  auto pairAt = [&](size_t k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    return sjis && k + 1 < s.size() && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
  };
  // Skip the main value.
  size_t i = 0;
  // A ';' inside quotes belongs to the main value and does not start the parameters.
  bool quoted = false;
  while (i < s.size() && (quoted || s[i] != ';')) {
    if (pairAt(i)) ++i;
    else if (s[i] == '"') quoted = !quoted;
    else if (s[i] == '\\' && quoted && (!sjis || (i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')))) ++i;
    ++i;
  }
  std::string plainValue;
  bool havePlain = false, haveExtended = false;
  // The map sorts the pieces by number, so they may appear in the mail in any order; a repeated
  // number keeps the later one.
  std::map<int, std::pair<bool, std::string>> pieces;  // index -> (percent-encoded, text)
  // At the top of each round s[i] is the ';' before the next parameter.
  while (i < s.size()) {
    ++i;  // ';'
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t keyStart = i;
    while (i < s.size() && s[i] != '=' && s[i] != ';') ++i;
    std::string key = s.substr(keyStart, i - keyStart);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i < s.size() && s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"') {
          // For a pair the lead byte is stored here and the trail byte by the push below, so the
          // trail is not tested as a quote or escape.
          if (pairAt(i)) value.push_back(s[i++]);
          else if (s[i] == '\\' && i + 1 < s.size() && (!sjis || s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
          value.push_back(s[i++]);
        }
        if (i < s.size()) ++i;
        while (i < s.size() && s[i] != ';') ++i;
      } else {
        size_t v = i;
        while (i < s.size() && s[i] != ';') ++i;
        value = s.substr(v, i - v);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      }
    }
    // Only the start of the key is compared; rest then decides. For "filename", the key
    // "filename*0*" leaves "*0*", piece 0 percent-encoded, while a longer name without '*' is
    // ignored.
    if (key.size() < nameLength || strncasecmp(key.c_str(), name, nameLength) != 0) continue;
    std::string rest = key.substr(nameLength);
    if (rest.empty()) {
      plainValue = value;
      havePlain = true;
    } else if (rest == "*") {
      pieces[0] = {true, value};
      haveExtended = true;
    } else if (rest[0] == '*') {
      bool encoded = rest.back() == '*';
      std::string digits = rest.substr(1, rest.size() - 1 - (encoded ? 1 : 0));
      // At most four digits keep std::stoi within the range of int.
      if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      pieces[std::stoi(digits)] = {encoded, value};
      haveExtended = true;
    }
  }
  // An extended value wins over a plain one, wherever each stood in the header.
  if (haveExtended) {
    std::string charset, bytes;
    bool firstPiece = true;
    int expect = pieces.begin()->first == 0 ? 0 : -1;
    for (auto& [index, piece] : pieces) {
      // With pieces 0, 1 and 3, the first two are used and 3 is dropped.
      if (expect >= 0 && index != expect) break;  // a gap ends the value
      ++expect;
      std::string text = piece.second;
      if (piece.first) {
        if (firstPiece) {
          // Only the first piece carries the charset'language' prefix: "utf-8'ja'%E3%81%82" gives
          // the charset utf-8 and leaves "%E3%81%82".
          size_t q1 = text.find('\'');
          size_t q2 = q1 == std::string::npos ? std::string::npos : text.find('\'', q1 + 1);
          if (q2 != std::string::npos) {
            charset = text.substr(0, q1);
            text = text.substr(q2 + 1);
          }
        }
        for (size_t k = 0; k < text.size(); ++k) {
          if (text[k] == '%' && k + 2 < text.size() + 0 && HexValue(text[k + 1]) >= 0 && HexValue(text[k + 2]) >= 0) {
            bytes.push_back(static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2])));
            k += 2;
          } else {
            bytes.push_back(text[k]);
          }
        }
      } else {
        bytes += text;
      }
      firstPiece = false;
    }
    *out = DecodeCharset(bytes.data(), bytes.size(), charset, codepage);
    return true;
  }
  if (!havePlain) return false;
  *out = DecodeWords(plainValue, codepage, 4096, false);
  return true;
}
