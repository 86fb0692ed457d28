// SplitSimpleMultipart: a multipart mail in memory split by its delimiter lines, for the
// mails whose structure leaves no room for reading: every doubt gives false (GMime's).
#include "libs/yzsmtp/receive/simple_multipart.h"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An RFC 2045 token character.
bool IsTokenChar(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return c > 0x20 && c < 0x7F && !strchr("()<>@,;:\\\"/[]?=", c);
}

// A field name character as ParseHeaderBlock takes one.
bool IsNameChar(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return c > 0x20 && c < 0x7F && c != ':';
}

// A boundary character (RFC 2046 bchars, without the space).
bool IsBoundaryChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || strchr("'()+_,-./:=?", c);
}

// Lines from mail[start] up to an empty line before limit, each a field ("name:" with no
// space before the colon) or the continuation of one; no NUL, no CR but before a LF.
// *end: just after the empty line.
bool PlainHeader(const char* mail, size_t start, size_t limit, size_t* end) {
  for (size_t pos = start; pos < limit;) {
    const char* nl = static_cast<const char*>(memchr(mail + pos, '\n', limit - pos));
    if (!nl) return false;
    const size_t eol = static_cast<size_t>(nl - mail);
    const size_t lineEnd = eol > pos && mail[eol - 1] == '\r' ? eol - 1 : eol;
    if (memchr(mail + pos, '\0', lineEnd - pos) || memchr(mail + pos, '\r', lineEnd - pos)) return false;
    if (lineEnd == pos) {
      *end = eol + 1;
      return true;
    }
    if (mail[pos] == ' ' || mail[pos] == '\t') {
      if (pos == start) return false;
    } else {
      size_t k = pos;
      while (k < lineEnd && IsNameChar(mail[k])) ++k;
      if (k == pos || k == lineEnd || mail[k] != ':') return false;
    }
    pos = eol + 1;
  }
  return false;
}

// "type/subtype" of plain tokens at the start of raw (after white space), followed by
// nothing, white space or ';'; the rest at *rest.
bool PlainMediaType(std::string_view raw, size_t* rest) {
  size_t i = 0;
  while (i < raw.size() && IsSpace(raw[i])) ++i;
  const size_t typeStart = i;
  while (i < raw.size() && IsTokenChar(raw[i])) ++i;
  if (i == typeStart || i == raw.size() || raw[i] != '/') return false;
  const size_t subStart = ++i;
  while (i < raw.size() && IsTokenChar(raw[i])) ++i;
  if (i == subStart || (i < raw.size() && !IsSpace(raw[i]) && raw[i] != ';')) return false;
  *rest = i;
  return true;
}

// The boundary of a Content-Type whose parameters are all plain (token=token or
// token="text" without escapes or line breaks), with exactly one named boundary.
bool PlainBoundary(std::string_view raw, std::string* boundary) {
  size_t i;
  if (!PlainMediaType(raw, &i) || raw.find('(') != std::string_view::npos) return false;
  int found = 0;
  for (;;) {
    while (i < raw.size() && IsSpace(raw[i])) ++i;
    if (i == raw.size()) break;
    if (raw[i++] != ';') return false;
    while (i < raw.size() && IsSpace(raw[i])) ++i;
    const size_t nameStart = i;
    while (i < raw.size() && IsTokenChar(raw[i]) && raw[i] != '*') ++i;
    if (i == nameStart || i == raw.size() || raw[i] != '=') return false;
    const std::string_view name = raw.substr(nameStart, i - nameStart);
    ++i;
    std::string_view value;
    if (i < raw.size() && raw[i] == '"') {
      const size_t close = raw.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      value = raw.substr(i + 1, close - i - 1);
      if (value.find_first_of("\\\r\n") != std::string_view::npos) return false;
      i = close + 1;
    } else {
      const size_t valueStart = i;
      while (i < raw.size() && IsTokenChar(raw[i])) ++i;
      value = raw.substr(valueStart, i - valueStart);
    }
    if (name.size() == 8 && strncasecmp(name.data(), "boundary", 8) == 0) {
      ++found;
      boundary->assign(value);
    }
  }
  if (found != 1 || boundary->empty() || boundary->size() > 70) return false;
  for (char c : *boundary)
    if (!IsBoundaryChar(c)) return false;
  return true;
}

// The one field of this name: false when there are two or more.
bool OneField(const std::vector<HeaderField>& fields, const char* name, std::string* raw) {
  int n = 0;
  for (const HeaderField& f : fields) {
    if (strcasecmp(f.name.c_str(), name) == 0) {
      if (n++) return false;
      *raw = f.raw;
    }
  }
  return true;
}

// Base64 (*base64 true) or no encoding; false for any other transfer encoding.
bool PlainEncoding(const std::string& raw, bool present, bool* base64) {
  std::string e;
  for (char c : raw)
    if (!IsSpace(c)) e.push_back(c);
  *base64 = strcasecmp(e.c_str(), "base64") == 0;
  if (!present || *base64) return true;
  return strcasecmp(e.c_str(), "7bit") == 0 || strcasecmp(e.c_str(), "8bit") == 0 ||
         strcasecmp(e.c_str(), "binary") == 0;
}

// The part in mail[start..end) (end just after the line end that precedes the next
// delimiter line).
bool ReadPart(const char* mail, size_t start, size_t end, SimplePart* part) {
  size_t headerEnd;
  if (!PlainHeader(mail, start, end, &headerEnd) || headerEnd >= end) return false;
  const std::vector<HeaderField> fields = ParseHeaderBlock(mail + start, headerEnd - start);
  std::string encoding;
  if (!OneField(fields, "Content-Type", &part->type) || !OneField(fields, "Content-Disposition", &part->disposition) ||
      !OneField(fields, "Content-Transfer-Encoding", &encoding))
    return false;
  bool hasEncoding = false;
  for (const HeaderField& f : fields) hasEncoding |= strcasecmp(f.name.c_str(), "Content-Transfer-Encoding") == 0;
  if (!PlainEncoding(encoding, hasEncoding, &part->base64)) return false;
  bool hasType = false;
  for (const HeaderField& f : fields) hasType |= strcasecmp(f.name.c_str(), "Content-Type") == 0;
  if (hasType) {
    size_t rest;
    if (!PlainMediaType(part->type, &rest)) return false;
    size_t i = 0;
    while (IsSpace(part->type[i])) ++i;
    const std::string_view main(part->type.data() + i, part->type.size() - i);
    if (strncasecmp(main.data(), "multipart/", 10) == 0 || strncasecmp(main.data(), "message/", 8) == 0) return false;
  }
  // The line end before the delimiter belongs to the delimiter.
  size_t contentEnd = end - 1;
  if (contentEnd > headerEnd && mail[contentEnd - 1] == '\r') --contentEnd;
  part->content = mail + headerEnd;
  part->size = contentEnd - headerEnd;
  return true;
}

}  // namespace

bool SplitSimpleMultipart(const char* mail, size_t size, const std::vector<HeaderField>& top, size_t headerStart,
                          size_t headerEnd, std::vector<SimplePart>* parts) {
  parts->clear();
  size_t topEnd;
  if (headerStart != 0 || !PlainHeader(mail, 0, size, &topEnd) || topEnd != headerEnd) return false;
  std::string type, boundary;
  if (!OneField(top, "Content-Type", &type) || !PlainBoundary(type, &boundary)) return false;
  size_t i = 0;
  while (IsSpace(type[i])) ++i;
  if (strncasecmp(type.c_str() + i, "multipart/", 10) != 0) return false;
  const char* sub = type.c_str() + i + 10;
  for (const char* special : {"digest", "signed", "encrypted"}) {
    const size_t n = strlen(special);
    if (strncasecmp(sub, special, n) == 0 && !IsTokenChar(sub[n])) return false;
  }

  const std::string dash = "--" + boundary;
  const std::string_view text(mail, size);
  size_t partStart = 0;  // after the last delimiter line, 0 before the first
  for (size_t at = text.find(dash, headerEnd); at != std::string_view::npos; at = text.find(dash, at + 1)) {
    if (at != headerEnd && mail[at - 1] != '\n') continue;  // not at the start of a line
    const size_t nl = text.find('\n', at);
    const size_t eol = nl == std::string_view::npos ? size : nl;
    size_t lineEnd = eol;
    if (lineEnd > at && mail[lineEnd - 1] == '\r') --lineEnd;
    const std::string_view rest = text.substr(at + dash.size(), lineEnd - at - dash.size());
    const bool close = rest == "--";
    if (!close && !rest.empty()) return false;  // "--B" and more: GMime's to judge
    if (partStart) {
      parts->emplace_back();
      if (at == partStart || !ReadPart(mail, partStart, at, &parts->back())) return false;
    } else if (close) {
      return false;  // a closing delimiter first
    }
    if (close) {
      // GMime keeps a CR before a closing delimiter that ends the mail without a line
      // end: such a mail is left to it. Nothing in the epilogue may look like a delimiter.
      if (nl == std::string_view::npos) return false;
      for (size_t e = text.find(dash, eol); e != std::string_view::npos; e = text.find(dash, e + 1))
        if (mail[e - 1] == '\n') return false;
      return !parts->empty();
    }
    if (nl == std::string_view::npos) return false;
    partStart = eol + 1;
  }
  return false;  // no closing delimiter
}
