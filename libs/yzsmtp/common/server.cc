// Parsing the server text of the mail functions (see server.h).
#include "libs/yzsmtp/common/server.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "libs/yzsmtp/common/charset.h"
#include "libs/yzsmtp/server_words.h"
#include "platform/border.h"
#include "platform/posixfile.h"

namespace yzsmtp {
namespace {

// Turns the server text of a mail function into a checked ServerText, fetches a password kept in a
// file, and builds the URL to connect to. ParseServerText splits the text into words, gives the
// first to HostPort and reads the others as KEY=VALUE options, stopping at the first error with a
// reason in *error. LoadPassword is a separate, later step that fills s->password when a password
// file was named. ServerUrl takes the port from its caller, because the parsed one stays 0 when
// the text gives none.
bool Number(const std::string& text, long low, long high, long* out) {
  // Nine digits at most fit a 32-bit long, so stol cannot throw; a sign or a space fails as a
  // non-digit.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long v = std::stol(text);
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// A host name or IPv4 address: letters, digits, '-', '.', '_' (nothing that could
// change the URL it goes into).
bool HostName(const std::string& h) {
  if (h.empty() || h.size() > 253) return false;
  for (unsigned char c : h)
    if (!(isalnum(c) || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

// Checks length and characters only, not the grammar of an address: enough to keep brackets,
// slashes and spaces out of the URL.
bool Ipv6(const std::string& h) {
  if (h.size() < 2 || h.size() > 45) return false;
  for (unsigned char c : h)
    if (!(isxdigit(c) || c == ':' || c == '.')) return false;
  return true;
}

bool HostPort(const std::string& w, ServerText* out, std::string* error) {
  std::string port;
  if (!w.empty() && w[0] == '[') {
    size_t close = w.find(']');
    if (close == std::string::npos || !Ipv6(w.substr(1, close - 1))) {
      *error = "server text: bad IPv6 address";
      return false;
    }
    // For "[::1]:2525" close is 4, so the host is "::1", the ':' is at 5 and the port text starts
    // at 6.
    out->host = w.substr(1, close - 1);
    if (close + 1 < w.size()) {
      if (w[close + 1] != ':') {
        *error = "server text: bad host";
        return false;
      }
      port = w.substr(close + 2);
      if (port.empty()) port = "x";  // "[::1]:" has a bad port
    }
  } else {
    size_t colon = w.find(':');
    out->host = w.substr(0, colon);
    // An empty port means that none was given, so "host:" gets "x", which Number refuses. An IPv6
    // address without brackets fails too: "::1" splits at its first colon and leaves an empty
    // host.
    if (colon != std::string::npos) port = w.substr(colon + 1).empty() ? "x" : w.substr(colon + 1);
    if (!HostName(out->host)) {
      *error = "server text: bad host name";
      return false;
    }
  }
  if (!port.empty()) {
    long p;
    if (!Number(port, 1, 65535, &p)) {
      *error = "server text: bad port (1-65535)";
      return false;
    }
    out->port = static_cast<int>(p);
  }
  return true;
}

}  // namespace

bool ParseServerText(const char* text, const char* const* extraKeys, ServerText* out,
                     std::string* error) {
  *out = ServerText();
  std::vector<std::string> w;
  if (!text) {
    *error = "server text missing";
    return false;
  }
  if (!ServerWords(text, &w)) {
    *error = "server text: unclosed quote";
    return false;
  }
  if (w.empty()) {
    *error = "server text: no host";
    return false;
  }
  if (!HostPort(w[0], out, error)) return false;
  std::vector<std::string> seen;
  for (size_t i = 1; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    std::string key = w[i].substr(0, eq);
    if (eq == std::string::npos || key.empty()) {
      *error = "server text: option without '='";
      return false;
    }
    // The key only, never the value: it may be a password.
    key = Shortened(key, 20);
    std::string value = w[i].substr(eq + 1);
    for (const std::string& k : seen)
      if (k == key) {
        *error = "server text: " + key + " given twice";
        return false;
      }
    seen.push_back(key);
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // count as control characters. TAB is refused as well, even inside quotes.
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7F) {
        *error = "server text: control character in " + key;
        return false;
      }
    long n;
    bool ok = true;
    if (key == "tls") {
      if (value == "none") out->tls = Tls::kNone;
      else if (value == "starttls") out->tls = Tls::kStartTls;
      else if (value == "implicit") out->tls = Tls::kImplicit;
      else ok = false;
    } else if (key == "user") {
      out->user = value;
      out->hasUser = true;
      ok = !value.empty();
    } else if (key == "password") {
      // An empty password is accepted here and counts as not given in the checks after the loop.
      out->password = value;
    } else if (key == "password-file") {
      out->passwordFile = value;
      ok = !value.empty();
    } else if (key == "timeout") {
      ok = Number(value, 1, 3600, &n);
      if (ok) out->timeoutSeconds = static_cast<int>(n);
    } else if (key == "cacert") {
      out->cacert = value;
      ok = !value.empty();
    } else {
      bool known = false;
      for (const char* const* k = extraKeys; k && *k; ++k) known = known || key == *k;
      if (!known) {
        *error = "server text: unknown option " + key;
        return false;
      }
      out->extra.emplace_back(key, value);
    }
    if (!ok) {
      *error = "server text: bad value of " + key;
      return false;
    }
  }
  // These checks wait until all options are read, since the options may come in any order.
  if (!out->password.empty() && !out->passwordFile.empty()) {
    *error = "server text: password and password-file both given";
    return false;
  }
  if ((!out->password.empty() || !out->passwordFile.empty()) && !out->hasUser) {
    *error = "server text: password without user";
    return false;
  }
  return true;
}

bool LoadPassword(ServerText* s, unsigned codepage, std::string* error) {
  if (s->passwordFile.empty()) return true;
  std::string shown;
  ToUtf8(s->passwordFile.data(), s->passwordFile.size(), codepage, &shown);
  auto fail = [&](const char* why) {
    *error = "password-file " + Shortened(shown, 60) + " cannot be read: " + why;
    return false;
  };
  std::string name = ToSystemText(s->passwordFile.data(), s->passwordFile.size(), codepage);
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here; this way the open
  // returns and the fstat check turns it away.
  int fd = OpenDescriptor(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno == ENOENT ? "not found" : errno == EISDIR ? "not a regular file" : strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  // The first line only, within a bound: the rest of the file is never read.
  std::string line;
  char buffer[512];
  bool end = false;
  // The bound is tested before each read. With full reads of 512 bytes, a line of 4095 bytes
  // passes, while one of 4096 ends the loop after eight reads with no line feed seen and is
  // refused.
  while (!end && line.size() < 4096) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the reason is saved first.
      int e = errno;
      close(fd);
      return fail(strerror(e));
    }
    // The end of the file also ends the line, so a last line without a line feed is taken whole.
    if (n == 0) break;
    const char* lf = static_cast<const char*>(memchr(buffer, '\n', static_cast<size_t>(n)));
    end = lf != nullptr;
    line.append(buffer, end ? static_cast<size_t>(lf - buffer) : static_cast<size_t>(n));
  }
  close(fd);
  if (!end && line.size() >= 4096) return fail("first line too long");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  s->password = std::move(line);
  return true;
}

std::string ServerUrl(const char* scheme, const ServerText& s, int port) {
  // A colon can only come from an IPv6 address: HostName refuses it, and HostPort has removed the
  // brackets that are put back here.
  std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
  return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

}  // namespace yzsmtp
