// The server text of the mail functions (SMTP and POP3 alike): where to connect, how to
// secure the connection and who to log in as. Internal to libs/yzsmtp/.
//
//   HOST[:PORT] [tls=MODE] [user=NAME] [password=SECRET | password-file=FILE] [timeout=S]
//   [cacert=FILE] ...
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]:2525"); PORT
// 1-65535, absent: the protocol's default. Options follow, separated by spaces or TABs,
// each KEY=VALUE; a value may be put in double quotes to hold spaces (the quotes are
// removed, as in W3get). Keys, each at most once:
//   tls=none|starttls|implicit  none: plain; starttls: upgrade the plain connection and
//                 fail when the server cannot; implicit: TLS from the first byte. Absent:
//                 the protocol decides from the port and from whether a user is given.
//   user=NAME, password=SECRET  log in (AUTH). With a user, TLS is always required.
//   password-file=FILE  the password is the first line of FILE (without its line end),
//                 read when the mail is sent (LoadPassword); not with password=.
//   timeout=S     seconds, 1-3600: for connecting and for each answer of the server.
//   cacert=FILE   trust the certificate authorities in FILE instead of the system's.
// Certificates are always checked (peer and host name). A protocol may allow further
// keys (SMTP: helo=NAME); any other key, a repeated key or a bad value is an error.
#pragma once

#include <string>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)  // offered to the other folders of the library

namespace yzsmtp {

enum class Tls { kDefault, kNone, kStartTls, kImplicit };

struct ServerText {
  std::string host;  // without brackets
  int port = 0;      // 0: the protocol's default
  Tls tls = Tls::kDefault;
  std::string user, password, cacert;
  std::string passwordFile;  // password-file=, a name of the caller's code page
  bool hasUser = false;  // user= was given (possibly empty: then an error)
  int timeoutSeconds = 60;
  std::vector<std::pair<std::string, std::string>> extra;  // the protocol's own keys
};

// Parses text into *out. extraKeys: the further keys the protocol allows (null-ended
// list, or null). False with a short reason in *error (never the password) on a bad
// text.
bool ParseServerText(const char* text, const char* const* extraKeys, ServerText* out,
                     std::string* error);

// With password-file=, reads the first line of the file into s->password. False with
// "password-file FILE cannot be read: WHY" in *error (never the file's content).
bool LoadPassword(ServerText* s, unsigned codepage, std::string* error);

// "scheme://host:port" with the brackets an IPv6 address needs.
std::string ServerUrl(const char* scheme, const ServerText& s, int port);

}  // namespace yzsmtp

#pragma GCC visibility pop
