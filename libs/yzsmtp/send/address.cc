// Parsing the sender and the recipients (see address.h).
#include "libs/yzsmtp/send/address.h"

#include <strings.h>

#include <cstring>

#include "libs/yzsmtp/common/charset.h"

namespace yzsmtp {
namespace {

// Turns address text into display names and checked addresses. ParseRecipients cuts a list at its
// separators, takes a field prefix off each item and hands the rest to ParseMailbox, which finds
// the brackets with AngleBrackets and passes the address to ValidAddress. The first bad item ends
// the work with a message that quotes it, so results count only when the return value is true.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // Blank text has no first character to keep, and substr from npos would throw.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The text for an error message: short, so that the step and the reason still fit.
std::string Quote(const std::string& s) {
  return "'" + Shortened(s, 40) + "'";
}

// local@domain with no space, control or special character and one '@'. Non-ASCII
// bytes (UTF-8) pass: the server decides whether it takes them.
bool ValidAddress(const std::string& a) {
  size_t at = a.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == a.size() || a.find('@', at + 1) != std::string::npos)
    return false;
  // 254 bytes is the longest address that fits an SMTP path with its angle brackets.
  if (a.size() > 254) return false;
  // Unsigned, so that UTF-8 bytes do not count as negative and fail the first test. That test also
  // refuses CR, LF and NUL; strchr would match NUL as its terminator.
  for (unsigned char c : a)
    if (c <= 0x20 || c == 0x7F || strchr("<>()[],;:\\\"", c)) return false;
  return a.front() != '.' && a.back() != '.';
}

}  // namespace

// Positions of '<' and '>' outside double quotes (a display name may hold them quoted).
std::vector<size_t> AngleBrackets(const std::string& t) {
  std::vector<size_t> at;
  bool quoted = false;
  for (size_t i = 0; i < t.size(); ++i) {
    // An escaped quote does not end the quoted text, so the character after the backslash is
    // skipped.
    if (quoted && t[i] == '\\') ++i;
    else if (t[i] == '"') quoted = !quoted;
    else if (!quoted && (t[i] == '<' || t[i] == '>')) at.push_back(i);
  }
  // After an unclosed quote no bracket is reported; the caller then takes the whole text as an
  // address and refuses it for its quote.
  return at;
}

bool ParseMailbox(const std::string& text, const char* what, Mailbox* out, std::string* error) {
  std::string t = Trim(text);
  *out = Mailbox();
  auto bad = [&] {
    *error = std::string("bad address in ") + what + ": " + Quote(t);
    return false;
  };
  std::vector<size_t> angles = AngleBrackets(t);
  if (angles.empty()) {
    if (!ValidAddress(t)) return bad();
    out->address = t;
    return true;
  }
  // NAME <ADDRESS>: one '<' and one '>' (unquoted), the '>' last.
  if (angles.size() != 2 || t[angles[0]] != '<' || angles[1] != t.size() - 1) return bad();
  size_t lt = angles[0];
  out->address = t.substr(lt + 1, t.size() - lt - 2);
  std::string name = Trim(t.substr(0, lt));
  if (!ValidAddress(out->address)) return bad();
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string unq;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      // Drops the backslash and keeps what it escapes, but a backslash right before the closing
      // quote stays.
      if (name[i] == '\\' && i + 2 < name.size()) ++i;
      unq.push_back(name[i]);
    }
    name = unq;
  }
  out->name = name;
  return true;
}

bool ParseRecipients(const std::string& text, std::vector<Recipient>* out, std::string* error) {
  out->clear();
  std::vector<std::string> items;
  std::string cur;
  bool quoted = false, angle = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both characters are kept, since ParseMailbox needs the escape to read the name.
    if (quoted && c == '\\' && i + 1 < text.size()) {
      cur.push_back(c);
      cur.push_back(text[++i]);
      continue;
    }
    if (c == '"' && !angle) quoted = !quoted;
    else if (c == '<' && !quoted) angle = true;
    else if (c == '>' && !quoted) angle = false;
    if ((c == ',' || c == ';') && !quoted && !angle) {
      items.push_back(cur);
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  // The last item has no separator after it.
  items.push_back(cur);
  for (const std::string& raw : items) {
    std::string item = Trim(raw);
    // Doubled or trailing separators are allowed. A prefix with nothing after it is not: it passes
    // here and fails in ParseMailbox.
    if (item.empty()) continue;
    Field field = Field::kTo;
    const char* what = "To";
    struct Prefix {
      const char* text;
      Field field;
      const char* what;
    } prefixes[] = {{"bcc:", Field::kBcc, "Bcc"}, {"cc:", Field::kCc, "Cc"}, {"to:", Field::kTo, "To"}};
    for (const Prefix& p : prefixes) {
      size_t n = strlen(p.text);
      if (item.size() >= n && strncasecmp(item.c_str(), p.text, n) == 0) {
        field = p.field;
        what = p.what;
        item = Trim(item.substr(n));
        break;
      }
    }
    Recipient r{field, {}};
    if (!ParseMailbox(item, what, &r.box, error)) return false;
    out->push_back(std::move(r));
  }
  if (out->empty()) {
    *error = "no recipient in To";
    return false;
  }
  return true;
}

// Without an '@' the result is "localhost", never an empty string.
std::string DomainOf(const std::string& address) {
  size_t at = address.rfind('@');
  return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

}  // namespace yzsmtp
