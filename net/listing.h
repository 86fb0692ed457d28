// The FTP methods' text rules: remote listing lines (Unix "-rw..."/"d..." and DOS
// "12-23-26  06:57PM  <DIR>  name" forms), the one-star name pattern, and the server
// text of Connect. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <string>

// The entry name of a listing line: its last field (trailing blanks and line ends cut
// while the line is longer than 2 bytes; the text after the last space, else after the
// last tab, leading blanks skipped; the whole line when it has neither).
std::string ListingName(const char* line);
// A file line: it begins with '-', a digit or 'f', and is no directory line.
bool IsFileLine(const char* line);
// A directory or link line: it begins with 'd' or 'l', or it contains "<DIR> ".
bool IsDirectoryLine(const char* line);
// Whether a name from a server's listing may be used as a local file name: one path
// component, not "." or "..", without '/' or '\'.
bool IsPlainName(const std::string& name);
// The longest name of a listing that a command is sent with; longer ones are skipped.
constexpr size_t kListingNameMax = 1024;

// The pattern "*" matches every name; otherwise the pattern is a literal prefix, one
// '*' and a literal suffix (a second '*' is a literal character), compared byte by
// byte; a pattern without '*' is a prefix too.
bool NameMatches(const char* pattern, const char* name);

// The server text of the FTP object's Connect:
//   direct: host[:port[:timeout]]            ("[v6]" in brackets)
//   proxy:  target proxy[:port[:timeout]] [extra]
// followed in both forms by options, words of their own at the end of the text:
//   tls=1            explicit TLS (AUTH TLS, PROT P), certificates checked
//   cacert=FILE      the CA file that checks them (instead of the system's store)
struct ServerText {
  std::string host;       // the host connected to (the proxy in the proxy form)
  int port = 21;
  int timeout = 120;
  bool proxy = false;
  std::string target;     // proxy form: the host the proxy connects to
  bool hasProxyUser = false;
  std::string proxyUser, proxyPass;
  bool hasSite = false;
  std::string site;       // the site command without the target
  bool tls = false;
  std::string cafile;
  bool valid = true;      // false: a port or time-out that is no number in range
};
ServerText ParseServerText(const std::string& svr);
