// The POP3 session: an explicit sequence (connected, greeted, under TLS, logged in, in
// a multi-line answer, over) in which each step either succeeds or ends the session.
#include "libs/yzsmtp/connect/pop3_client.h"

#include <algorithm>
#include <cstring>

#include "libs/yzsmtp/yzsmtp.h"

namespace yzsmtp {

namespace {

// Runs a POP3 session over one connection, from connecting and TLS through login to commands and
// their answers. Received bytes collect in in_, and pos_ marks how far ReadLine and ReadLines have
// taken them; both call Receive when they need more. Commands leave through Send, which starts a
// new deadline that also covers the status line. Errors end in Fail, which keeps the first reason,
// closes the connection and sets failed_, and Send, Receive and the readers check that flag first.
// Open has to succeed before Command, and ReadLines belongs directly after a command whose answer
// has several lines.
constexpr size_t kMaxStatusLine = 512;  // RFC 1939's 512 octets with the CR LF
constexpr size_t kReadSize = 16 * 1024;
constexpr size_t kWaitSpan = 64 * 1024;  // each span of a multi-line answer gets the time-out

// The word must end the line or be followed by a space: "+OK" and "+OK 2 messages" match, "+OKAY"
// does not. A line shorter than the word fails in compare, so line[n] is read only when it exists.
bool StartsWithWord(const std::string& line, const char* word) {
  size_t n = strlen(word);
  return line.compare(0, n, word) == 0 && (line.size() == n || line[n] == ' ');
}

}  // namespace

std::string ShownText(const std::string& text, size_t max) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= max) break;
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out;
}

int Pop3Client::Port(const Pop3Target& t) { return t.port ? t.port : (t.tls == Pop3Tls::kImplicit ? 995 : 110); }

// A colon in the host can only mean an IPv6 address here: "::1" with port 110 gives "[::1]:110".
std::string Pop3Client::Authority(const Pop3Target& t) {
  std::string host = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
  return host + ":" + std::to_string(Port(t));
}

Pop3Client::Pop3Client() = default;

Pop3Client::~Pop3Client() {
  // Without QUIT the server leaves the mailbox as it was (RFC 1939, 6).
  ConnClose(conn_);
  std::fill(in_.begin(), in_.end(), '\0');
}

// Later calls do not replace the reason, so a sink can give its own and the general "stopped" of
// ReadLines leaves it alone. Returning false lets callers write "return Fail(...)".
bool Pop3Client::Fail(const std::string& reason) {
  if (!failed_) error_ = reason;
  failed_ = true;
  ConnClose(conn_);
  return false;
}

bool Pop3Client::FailStatus(int32_t status) {
  switch (status) {
    case YZ_SOCKET_TIMED_OUT: return Fail("timed out: " + authority_);
    case YZ_SOCKET_TLS: return Fail("TLS failure: " + authority_);
    default: return Fail("connection lost: " + authority_);
  }
}

// The deadline and the byte count are reset together, because Receive measures each span from the
// last deadline set.
void Pop3Client::StartWait() {
  ConnSetDeadline(conn_, timeoutMs_);
  sinceWait_ = 0;
}

// Dropping taken bytes moves the rest of the buffer, so this waits until everything is taken or
// more than kReadSize bytes are. It changes pos_ and may move the data, so pointers into in_ do
// not outlive it.
void Pop3Client::Compact() {
  if (pos_ == in_.size()) {
    in_.clear();
    pos_ = 0;
  } else if (pos_ > kReadSize) {
    in_.erase(0, pos_);
    pos_ = 0;
  }
}

bool Pop3Client::Receive() {
  if (failed_) return false;
  Compact();
  size_t had = in_.size();
  in_.resize(had + kReadSize);
  ptrdiff_t n = ConnRead(conn_, &in_[had], kReadSize);
  // The buffer was grown for the read; cutting it back to what arrived, or to had on an end or
  // error, keeps the filler bytes from being parsed as input.
  in_.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n == 0) return Fail("connection lost: " + authority_);
  if (n < 0) return FailStatus(ConnReadStatus(n));
  sinceWait_ += static_cast<size_t>(n);
  // With reads of at most 16 KiB it takes at least four to fill a span of 64 KiB and earn a new
  // deadline.
  if (sinceWait_ >= kWaitSpan) StartWait();
  return true;
}

bool Pop3Client::Send(const std::string& line) {
  if (failed_) return false;
  StartWait();
  std::string wire = line + "\r\n";
  int32_t st = ConnWrite(conn_, wire.data(), wire.size());
  std::fill(wire.begin(), wire.end(), '\0');  // it may hold the password
  return st == YZ_SOCKET_OK || FailStatus(st);
}

// Bytes after the LF stay in in_ for the next reader, since the start of a multi-line answer may
// arrive together with its status line.
bool Pop3Client::ReadLine(size_t maxLength, std::string* line) {
  for (;;) {
    if (failed_) return false;
    const char* p = in_.data() + pos_;
    size_t avail = in_.size() - pos_;
    const char* lf = static_cast<const char*>(memchr(p, '\n', avail));
    if (lf) {
      size_t n = static_cast<size_t>(lf - p);
      if (n > maxLength) break;
      pos_ += n + 1;
      if (n && p[n - 1] == '\r') --n;
      line->assign(p, n);
      return true;
    }
    // Without this check a server that never sends an LF could make in_ grow without end.
    if (avail > maxLength) break;
    if (!Receive()) return false;
  }
  return Fail("bad reply from " + authority_ + ": line too long");
}

bool Pop3Client::ReadStatus(std::string* text, bool* refused) {
  std::string line;
  if (!ReadLine(kMaxStatusLine, &line)) return false;
  if (StartsWithWord(line, "+OK")) {
    // "+OK 2 320" gives "2 320"; a bare "+OK" gives an empty text.
    if (text) *text = line.size() > 4 ? line.substr(4) : "";
    return true;
  }
  if (StartsWithWord(line, "-ERR")) {
    // Only a caller that passes refused can go on after -ERR; for the others it ends the session.
    if (refused) {
      *refused = true;
      return false;
    }
    return Fail("server: " + ShownText(line, kMaxStatusLine));
  }
  return Fail("bad reply from " + authority_);
}

bool Pop3Client::Command(const std::string& line, std::string* text, bool* refused) {
  if (refused) *refused = false;
  return Send(line) && ReadStatus(text, refused);
}

bool Pop3Client::ReadLines(const Sink& sink) {
  if (failed_) return false;
  StartWait();  // the answer's first span starts after its status line
  // lineStart is kept across reads, so a dot that merely begins a new piece in the middle of a
  // line is not taken for the end or for stuffing.
  bool lineStart = true;
  for (;;) {
    while (pos_ < in_.size()) {
      const char* p = in_.data() + pos_;
      size_t avail = in_.size() - pos_;
      if (lineStart && p[0] == '.') {
        // ".": the end when the line holds nothing else, else a stuffed dot.
        if (avail < 2 || (p[1] == '\r' && avail < 3)) break;  // undecided: more is needed
        if (p[1] == '\n' || (p[1] == '\r' && p[2] == '\n')) {
          pos_ += p[1] == '\n' ? 2 : 3;
          Compact();
          return true;
        }
        // Only the first dot is dropped: "..\r\n" reaches the sink as ".\r\n". Clearing lineStart
        // belongs to the same step, as the dot that follows is content.
        ++pos_;
        ++p;
        --avail;
        lineStart = false;
      }
      const char* lf = static_cast<const char*>(memchr(p, '\n', avail));
      size_t n = lf ? static_cast<size_t>(lf - p) + 1 : avail;
      // The bytes count as taken before the sink sees them. The pointer it gets leads into in_ and
      // holds only during the call.
      pos_ += n;
      lineStart = lf != nullptr;
      if (n && !sink(p, n)) {
        if (!failed_) Fail("stopped");
        return false;
      }
    }
    if (!Receive()) return false;
  }
}

bool Pop3Client::Open(const Pop3Target& target, const std::string& user, const std::string& password) {
  authority_ = Authority(target);
  timeoutMs_ = TimeoutMs(target.timeoutSeconds);
  // The CA file is read before connecting, so a bad one is reported without any network traffic.
  if (target.tls != Pop3Tls::kNone && !tls_.Setup(target.cacert, false))
    return Fail("TLS: certificate not verified: cannot read the CA file");
  int32_t st = ConnOpen(conn_, target.host.c_str(), Port(target), timeoutMs_);
  if (st == YZ_SOCKET_TIMED_OUT) return Fail("timed out: " + authority_);
  if (st != YZ_SOCKET_OK) return Fail("cannot connect to " + authority_);
  auto startTls = [&] {
    StartWait();
    int32_t r = tls_.Start(conn_, target.host, false);
    if (r == YZ_SOCKET_OK) return true;
    if (r == YZ_SOCKET_TIMED_OUT) return Fail("timed out: " + authority_);
    return Fail(tls_.certificateRefused() ? "TLS: certificate not verified: " + authority_
                                          : "TLS failure: " + authority_);
  };
  // With implicit TLS the handshake comes before the greeting, which the server sends already
  // encrypted.
  if (target.tls == Pop3Tls::kImplicit && !startTls()) return false;
  StartWait();
  if (!ReadStatus(nullptr)) return false;
  if (target.tls == Pop3Tls::kStartTls) {
    if (!Send("STLS")) return false;
    std::string line;
    if (!ReadLine(kMaxStatusLine, &line)) return false;
    // A refused STLS ends the session instead of falling back, so the password is not sent in
    // clear text unless the target asks for kNone.
    if (StartsWithWord(line, "-ERR")) return Fail("no TLS (STLS) at " + authority_ + ": tls=none allows a clear-text login");
    if (!StartsWithWord(line, "+OK")) return Fail("bad reply from " + authority_);
    // Bytes the server sent before the handshake would be read as if under TLS.
    if (pos_ != in_.size()) return Fail("TLS failure: " + authority_ + ": data before the handshake");
    if (!startTls()) return false;
  }
  // These two do not go through Command, so that a -ERR is reported as a refused login and not as
  // a general server error. PASS is sent only after USER got +OK.
  for (const auto& [verb, value] : {std::pair{"USER ", &user}, std::pair{"PASS ", &password}}) {
    if (!Send(verb + *value)) return false;
    std::string line;
    if (!ReadLine(kMaxStatusLine, &line)) return false;
    if (StartsWithWord(line, "-ERR"))
      return Fail("login refused by " + authority_ + ": " + ShownText(line, kMaxStatusLine));
    if (!StartsWithWord(line, "+OK")) return Fail("bad reply from " + authority_);
  }
  return true;
}

bool Pop3Client::Quit(bool waitForAnswer) {
  if (!Send("QUIT") || (waitForAnswer && !ReadStatus(nullptr))) return false;
  ConnClose(conn_);
  return true;
}

}  // namespace yzsmtp
