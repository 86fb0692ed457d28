// Listing lines, name patterns and server texts of the FTP methods.
#include "net/listing.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Turns raw text into answers for the FTP methods: the name and kind of a listing line, whether a
// name fits a pattern, and what a Connect text asks for. ParseServerText splits its text into
// words, takes options off the end and hands the host word to HostPortTimeout, which reads its
// numbers through Number. A bad number clears valid, so callers must check that field before using
// the rest. No state is kept between calls.
std::string ListingName(const char* line) {
  size_t n = strlen(line);
  while (n > 2 && strchr(" \t\r\n", line[n - 1])) --n;
  std::string text(line, n);
  size_t cut = text.rfind(' ');
  if (cut == std::string::npos) cut = text.rfind('\t');
  size_t from = cut == std::string::npos ? 0 : cut + 1;
  while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
  return text.substr(from);
}

bool IsDirectoryLine(const char* line) {
  return line[0] == 'd' || line[0] == 'l' || strstr(line, "<DIR> ") != nullptr;
}

bool IsFileLine(const char* line) {
  // Directories are ruled out first, because a DOS directory line also begins with a digit.
  if (IsDirectoryLine(line)) return false;
  return line[0] == '-' || line[0] == 'f' || (line[0] >= '0' && line[0] <= '9');
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

bool NameMatches(const char* pattern, const char* name) {
  if (strcmp(pattern, "*") == 0) return true;
  const char* star = strchr(pattern, '*');
  size_t prefix = star ? static_cast<size_t>(star - pattern) : strlen(pattern);
  size_t length = strlen(name);
  if (length < prefix || memcmp(name, pattern, prefix) != 0) return false;
  if (!star) return true;
  const char* suffix = star + 1;
  size_t s = strlen(suffix);
  if (s == 0) return true;
  // The middle test stops prefix and suffix from sharing bytes: "abc*c" against "abc" leaves 3 - 3
  // = 0 bytes for a suffix of 1. The subtraction can't wrap, since a name shorter than the prefix
  // has already returned.
  return length >= s && length - prefix >= s && memcmp(name + length - s, suffix, s) == 0;
}

namespace {

// Reads decimal digits into *value (1..max); false when they are not a number in range.
bool Number(const std::string& text, int max, int* value) {
  // Nine digits fit even a 32-bit long, so strtol can't overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  long v = strtol(text.c_str(), nullptr, 10);
  if (v < 1 || v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

// host[:port[:timeout]] into r; "[v6]" keeps its brackets out of the host.
void HostPortTimeout(const std::string& field, ServerText& r) {
  std::string rest;
  if (!field.empty() && field[0] == '[') {
    size_t close = field.find(']');
    if (close == std::string::npos) {
      r.host = field;
      r.valid = false;
      return;
    }
    // For "[::1]:2121" the bracket closes at index 4, so three bytes, "::1", become the host.
    r.host = field.substr(1, close - 1);
    rest = field.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') r.valid = false;
    if (!rest.empty()) rest = rest.substr(1);
    else return;
  } else {
    size_t colon = field.find(':');
    r.host = field.substr(0, colon);
    if (colon == std::string::npos) return;
    rest = field.substr(colon + 1);
  }
  size_t colon = rest.find(':');
  // Number writes only on success, so a bad port leaves the default in place. "21:" fails through
  // its empty time-out.
  if (!Number(rest.substr(0, colon), 65535, &r.port)) r.valid = false;
  if (colon != std::string::npos && !Number(rest.substr(colon + 1), 86400 * 365, &r.timeout)) r.valid = false;
}

}  // namespace

ServerText ParseServerText(const std::string& input) {
  ServerText r;
  std::string svr = input.size() > 1024 ? input.substr(0, 512) : input;
  std::vector<std::string> words;
  for (size_t i = 0; i < svr.size();) {
    size_t sp = svr.find(' ', i);
    if (sp == std::string::npos) sp = svr.size();
    // Runs of spaces make no empty words.
    if (sp > i) words.push_back(svr.substr(i, sp - i));
    i = sp + 1;
  }
  // Options from the end.
  while (!words.empty()) {
    // Options are read from right to left, so of two that disagree the left one wins: "tls=1
    // tls=0" ends with TLS on.
    const std::string& w = words.back();
    if (w == "tls=1" || w == "tls=yes") r.tls = true;
    else if (w == "tls=0" || w == "tls=no") r.tls = false;
    else if (w.rfind("cacert=", 0) == 0) r.cafile = w.substr(7);
    else break;
    words.pop_back();
  }
  if (words.size() <= 1) {
    HostPortTimeout(words.empty() ? std::string() : words[0], r);
    return r;
  }
  r.proxy = true;
  // The target is kept whole, port included; only the proxy word is split.
  r.target = words[0];
  HostPortTimeout(words[1], r);
  if (words.size() == 2) return r;
  const std::string& third = words[2];
  // A slash marks the third word as user and password, cut at the first slash so that the password
  // may hold more. Only then is a fourth word the site command.
  size_t slash = third.find('/');
  if (slash != std::string::npos) {
    r.hasProxyUser = true;
    r.proxyUser = third.substr(0, slash);
    r.proxyPass = third.substr(slash + 1);
    if (words.size() > 3) {
      r.hasSite = true;
      r.site = words[3];
    }
  } else {
    r.hasSite = true;
    r.site = third;
  }
  return r;
}
