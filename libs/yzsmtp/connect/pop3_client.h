// One POP3 session (RFC 1939, STLS of RFC 2595) over the library's own connection
// (conn.h, tls.h): connect, greeting, STLS or implicit TLS, USER/PASS, then single-line
// commands and multi-line answers, QUIT. Nothing reconnects: once any step fails, the
// session is over, every later call fails at once without touching the network, and
// no QUIT is ever sent (the server then commits no deletion). Offered to receive/.
//
// Every wait is bounded by the time-out: connecting, the greeting, the TLS handshake,
// each command and its status line, and each 64 KiB of a multi-line answer (its end
// included), whatever the server drips. Every line is bounded: status lines and
// listing lines at 512 bytes; lines of a message are passed on in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "libs/yzsmtp/connect/conn.h"
#include "libs/yzsmtp/connect/tls.h"

#pragma GCC visibility push(default)  // offered to the other folders of the library

namespace yzsmtp {

enum class Pop3Tls { kStartTls, kImplicit, kNone };

struct Pop3Target {
  std::string host;  // a name or an address, IPv6 without brackets
  int port = 0;      // 0: 110, or 995 with implicit TLS
  Pop3Tls tls = Pop3Tls::kStartTls;
  std::string cacert;
  int timeoutSeconds = 60;
};

class Pop3Client {
 public:
  Pop3Client();
  ~Pop3Client();  // closes; QUIT only if Quit was called
  Pop3Client(const Pop3Client&) = delete;
  Pop3Client& operator=(const Pop3Client&) = delete;

  // The port connected to: the target's, else 110, or 995 with implicit TLS.
  static int Port(const Pop3Target& t);
  // "HOST:PORT" of the target (brackets around an IPv6 address), for messages.
  static std::string Authority(const Pop3Target& t);

  // Connects and logs in. False with error(): "cannot connect to A", "timed out: A",
  // "TLS: certificate not verified: A", "TLS failure: A", "no TLS (STLS) at A: tls=none ...",
  // "login refused by A: -ERR ...", "server: -ERR ...", "bad reply from A",
  // "connection lost: A".
  bool Open(const Pop3Target& target, const std::string& user, const std::string& password);

  // Sends line (no CR LF) and reads its status line. True on +OK, with the text after
  // "+OK" (leading space dropped) in *text (may be null). -ERR fails with
  // "server: -ERR TEXT" (control and 8-bit bytes shown as '?'), unless refused is
  // given: then *refused is set and the session goes on.
  bool Command(const std::string& line, std::string* text, bool* refused = nullptr);

  // Reads the lines of a multi-line answer after a +OK of Command: each line, dot-
  // unstuffed, with its line end, goes to sink in one or more pieces (a piece never
  // crosses a line end). True only once the line of a lone "." arrived; the connection
  // closing before it is "connection lost: A". The sink returns false to stop, after
  // giving its reason through Fail; the session is then over.
  using Sink = std::function<bool(const char* data, size_t size)>;
  bool ReadLines(const Sink& sink);

  // Sends QUIT, the end of a session that went well: the server commits the deletions.
  // With waitForAnswer, reads its answer (true on +OK); else closes at once (nothing
  // hangs on a server that no longer answers when nothing depends on it).
  bool Quit(bool waitForAnswer);

  // Ends the session with reason (no QUIT). Always false.
  bool Fail(const std::string& reason);

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  const std::string& authority() const { return authority_; }

 private:
  bool ReadStatus(std::string* text, bool* refused = nullptr);
  bool ReadLine(size_t maxLength, std::string* line);
  // Reads more into in_, within the deadline. False (and failed) on an end, an error or
  // a time-out.
  bool Receive();
  bool Send(const std::string& line);
  bool FailStatus(int32_t status);
  void StartWait();
  void Compact();

  Conn conn_;
  TlsClient tls_;
  std::string authority_, error_;
  std::string in_;  // received, not yet taken: in_[pos_, end)
  size_t pos_ = 0;
  size_t sinceWait_ = 0;  // bytes received since the deadline was set
  int timeoutMs_ = 60000;
  bool failed_ = false;
};

// A server's text for a message: at most max bytes, control and 8-bit bytes as '?'.
std::string ShownText(const std::string& text, size_t max);

}  // namespace yzsmtp

#pragma GCC visibility pop
