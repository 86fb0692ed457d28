// Parsing the server text shared by the mail functions.
#include "libs/yzsmtp/server_text.h"

#include <cstdlib>
#include <vector>

namespace {

// Quotes only switch the splitting off and are dropped, so cacert="/a b" becomes the single word
// cacert=/a b. A pair of quotes alone gives an empty word, and an unclosed quote runs to the end
// of the text.
std::vector<std::string> Words(const char* s) {
  std::vector<std::string> words;
  while (*s) {
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) break;
    std::string w;
    bool quoted = false;
    while (*s && (quoted || (*s != ' ' && *s != '\t'))) {
      if (*s == '"') quoted = !quoted;
      else w.push_back(*s);
      ++s;
    }
    words.push_back(w);
  }
  return words;
}

bool Number(const std::string& text, long long low, long long high, long long* out) {
  // Fifteen digits always fit a long long, so std::stoll cannot throw here.
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long long v = std::stoll(text);
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// Refuses an empty name, spaces, control and non-ASCII bytes, and the characters that would split
// the authority of a URL.
bool HostChars(const std::string& h) {
  for (unsigned char c : h)
    if (c <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || c == '[' || c == ']' || c >= 0x7F) return false;
  return !h.empty();
}

}  // namespace

// Fills the global ServerText, a different type from yzsmtp::ServerText. The work is done on a
// local copy, so *out is untouched when false is returned.
bool ParseServerText(const char* text, ServerText* out) {
  if (!text) return false;
  std::vector<std::string> w = Words(text);
  if (w.empty()) return false;
  ServerText s;
  const std::string& first = w[0];
  std::string port;
  // An empty first word is no problem here: first[0] is then the terminating NUL, and HostChars
  // refuses the empty host below.
  if (first[0] == '[') {
    size_t close = first.find(']');
    if (close == std::string::npos) return false;
    s.host = first.substr(1, close - 1);
    if (s.host.empty() || s.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    if (close + 1 < first.size()) {
      if (first[close + 1] != ':') return false;
      port = first.substr(close + 2);
      if (port.empty()) return false;
    }
  } else {
    size_t colon = first.find(':');
    s.host = first.substr(0, colon);
    if (colon != std::string::npos) {
      port = first.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (!HostChars(s.host)) return false;
  }
  long long n;
  if (!port.empty()) {
    if (!Number(port, 1, 65535, &n)) return false;
    s.port = static_cast<int>(n);
  }
  for (size_t i = 1; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    if (eq == std::string::npos) return false;
    std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
    // A key takes its branch only together with a valid value, so an unknown key and a bad value
    // both end in the last else. A repeated key is allowed and the later one wins. Number sets n
    // before it is read.
    if (key == "tls" && value == "starttls") s.tls = MailTls::kStartTls;
    else if (key == "tls" && value == "implicit") s.tls = MailTls::kImplicit;
    else if (key == "tls" && value == "none") s.tls = MailTls::kNone;
    else if (key == "cacert" && !value.empty()) s.cacert = value;
    else if (key == "timeout" && Number(value, 1, 3600, &n)) s.timeoutSeconds = static_cast<long>(n);
    else if (key == "max" && Number(value, 1, 1LL << 40, &n)) s.maxBytes = n;
    else return false;
  }
  *out = s;
  return true;
}

// The host is stored without brackets, and a colon in it marks an IPv6 address: "::1" with port 25
// gives "[::1]:25".
std::string ServerAuthority(const ServerText& s, int port) {
  std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
  return host + ":" + std::to_string(port);
}
