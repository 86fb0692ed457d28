// The server text of the mail functions, "HOST[:PORT] [key=value...]" (see yzsmtp.h).
#pragma once

#include <cstdint>
#include <string>

enum class MailTls { kStartTls, kImplicit, kNone };

struct ServerText {
  std::string host;  // without brackets
  int port = 0;      // 0: the protocol's default for the TLS form
  MailTls tls = MailTls::kStartTls;
  std::string cacert;
  long timeoutSeconds = 60;
  int64_t maxBytes = 100LL << 20;
};

// Parses text into *out. False for an empty host, a bad port (not 1-65535), an
// unknown key or a value out of range.
bool ParseServerText(const char* text, ServerText* out);

// "HOST:PORT" for URLs and messages, an IPv6 address in brackets; port is the explicit
// one or the default.
std::string ServerAuthority(const ServerText& s, int port);
