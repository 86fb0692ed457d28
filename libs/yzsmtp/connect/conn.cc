// TCP connections over non-blocking sockets: every wait is bounded by the connection's
// time-out.
#include "libs/yzsmtp/connect/conn.h"

#include <chrono>
#include <cstring>

#include "libs/yzsmtp/connect/openssl_table.h"
#include "libs/yzsmtp/connect/tls.h"
#include "libs/yzsmtp/yzsmtp.h"

namespace yzsmtp {

namespace {

// Opens, reads, writes and closes the TCP connection held in a Conn. Reads and writes try the
// socket first and wait only when it is not ready, for as long as ConnWaitMs allows: c.timeoutMs,
// or less when c.deadlineMs, set by a ConnDeadline or ConnSetDeadline, comes sooner. Once c.ssl is
// set, they go through the TLS functions instead. ConnOpen and ConnOpenAddress close c first and
// fill its fields only on success, so after a failure c is closed.
constexpr size_t kMaxHost = 1024;

int32_t StatusOf(SocketError e) {
  switch (e) {
    case SocketError::kRefused: return YZ_SOCKET_REFUSED;
    case SocketError::kTimedOut: return YZ_SOCKET_TIMED_OUT;
    case SocketError::kUnreachable: return YZ_SOCKET_UNREACHABLE;
    case SocketError::kNotConnected: return YZ_SOCKET_NOT_CONNECTED;
    default: return YZ_SOCKET_RESET;  // reset, broken pipe and the rest: the connection is gone
  }
}

// *out is set only on success, and the caller then owns the socket; on a failure it is closed
// here.
int32_t ConnectOne(const struct sockaddr* sa, socklen_t len, int timeoutMs, SocketHandle* out) {
  SocketHandle fd = SocketOpen(sa->sa_family, SOCK_STREAM, 0, true);
  if (fd == kNoSocket) return StatusOf(LastSocketError());
  SocketError err = SocketConnect(fd, sa, len);
  if (err == SocketError::kInProgress) {
    // Becoming writable only means that the attempt has ended; the pending error tells whether it
    // succeeded.
    int r = SocketWait(fd, true, timeoutMs);
    if (r == 0) err = SocketError::kTimedOut;
    else if (r < 0) err = SocketError::kReset;
    else err = SocketPendingError(fd);
  }
  if (err != SocketError::kNone) {
    SocketClose(fd);
    return StatusOf(err);
  }
  SocketNoDelay(fd);
  *out = fd;
  return YZ_SOCKET_OK;
}

void FillPeer(Conn& c, const struct sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  else
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  c.peerAddress = text;
  c.family = sa->sa_family;
}

// The steady clock keeps deadlines unaffected by changes of the system time.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ConnDeadline::ConnDeadline(Conn& c, int ms) : c_(c), saved_(c.deadlineMs) {
  int64_t end = NowMs() + (ms > 0 ? ms : 0);
  // An earlier deadline wins: with 5000 in force, a new end of 8000 leaves 5000, while 3000 takes
  // its place. A saved_ of 0 means that there was none.
  c_.deadlineMs = saved_ && saved_ < end ? saved_ : end;
}

// Compares with saved_, not with the current deadline, so the object's own span can be extended
// but the outer one cannot. The new span is c_.timeoutMs, even if the constructor was given
// another ms.
void ConnDeadline::Restart() {
  int64_t end = NowMs() + (c_.timeoutMs > 0 ? c_.timeoutMs : 0);
  c_.deadlineMs = saved_ && saved_ < end ? saved_ : end;
}

int ConnWaitMs(const Conn& c) {
  if (!c.deadlineMs) return c.timeoutMs;
  int64_t left = c.deadlineMs - NowMs();
  if (left <= 0) return 0;
  return left < c.timeoutMs ? static_cast<int>(left) : c.timeoutMs;
}

// Replaces whatever deadline is in force, even an earlier one, and it stays until it is set again.
void ConnSetDeadline(Conn& c, int ms) { c.deadlineMs = NowMs() + (ms > 0 ? ms : 0); }

int TimeoutMs(int32_t seconds) {
  if (seconds <= 0) return 0;
  // 2000000 seconds give 2000000000 ms, which still fits 32 bits; 3000000 would overflow in the
  // multiplication.
  return seconds > 2000000 ? 2000000000 : seconds * 1000;
}

int32_t ConnOpen(Conn& c, const char* host, int32_t port, int timeoutMs) {
  ConnClose(c);
  if (!host || port < 1 || port > 65535 || timeoutMs <= 0) return YZ_SOCKET_BAD_ARGUMENT;
  // Looking one byte past the limit tells a name that is too long from one of exactly kMaxHost
  // bytes, without reading further.
  size_t n = strnlen(host, kMaxHost + 1);
  if (n == 0 || n > kMaxHost) return YZ_SOCKET_BAD_ARGUMENT;
  std::string name(host, n);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  struct addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int g = SocketResolve(name.c_str(), service.c_str(), &hints, &list);
  if (g != 0) {
    hints.ai_flags = 0;  // a machine with loopback only: AI_ADDRCONFIG hides ::1 there
    g = SocketResolve(name.c_str(), service.c_str(), &hints, &list);
  }
  if (g != 0) return YZ_SOCKET_HOST_NOT_FOUND;
  // The whole time-out covers every address tried.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int32_t status = YZ_SOCKET_UNREACHABLE;
  for (struct addrinfo* a = list; a; a = a->ai_next) {
    // With 10000 ms in all, a first address that takes 7000 leaves at most 3000 for the next. When
    // all fail, the status of the last attempt is returned.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      status = YZ_SOCKET_TIMED_OUT;
      break;
    }
    SocketHandle fd = kNoSocket;
    status = ConnectOne(a->ai_addr, a->ai_addrlen, static_cast<int>(left), &fd);
    if (status == YZ_SOCKET_OK) {
      c.fd = fd;
      c.timeoutMs = timeoutMs;
      FillPeer(c, a->ai_addr);
      break;
    }
  }
  freeaddrinfo(list);
  return status;
}

int32_t ConnOpenAddress(Conn& c, const std::string& address, int family, int port, int timeoutMs) {
  ConnClose(c);
  if (port < 1 || port > 65535) return YZ_SOCKET_BAD_ARGUMENT;
  struct sockaddr_storage ss = {};
  socklen_t len;
  if (family == AF_INET) {
    auto* s = reinterpret_cast<sockaddr_in*>(&ss);
    s->sin_family = AF_INET;
    s->sin_port = htons(static_cast<uint16_t>(port));
    // Takes numeric text only: a name or an address in brackets is a bad argument, and nothing is
    // looked up.
    if (inet_pton(AF_INET, address.c_str(), &s->sin_addr) != 1) return YZ_SOCKET_BAD_ARGUMENT;
    len = sizeof *s;
  } else {
    auto* s = reinterpret_cast<sockaddr_in6*>(&ss);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, address.c_str(), &s->sin6_addr) != 1) return YZ_SOCKET_BAD_ARGUMENT;
    len = sizeof *s;
  }
  SocketHandle fd = kNoSocket;
  int32_t status = ConnectOne(reinterpret_cast<sockaddr*>(&ss), len, timeoutMs, &fd);
  if (status == YZ_SOCKET_OK) {
    c.fd = fd;
    c.timeoutMs = timeoutMs;
    c.peerAddress = address;
    c.family = family;
  }
  return status;
}

void ConnClose(Conn& c) {
  if (c.ssl) {
    // The TLS shutdown comes first, while the socket is still open to carry it.
    TlsShutdown(c);
    SSL_free(c.ssl);
    c.ssl = nullptr;
  }
  if (c.fd != kNoSocket) SocketClose(c.fd);
  c.fd = kNoSocket;
}

ptrdiff_t ConnRead(Conn& c, void* buf, size_t size) {
  if (c.fd == kNoSocket) return -YZ_SOCKET_NOT_CONNECTED;
  if (c.ssl) return TlsRead(c, buf, size);
  for (;;) {
    ptrdiff_t n = SocketRecv(c.fd, buf, size);
    if (n >= 0) return n;
    SocketError e = LastSocketError();
    if (e != SocketError::kWouldBlock) return -StatusOf(e);
    // Data already waiting is returned even after the deadline; only the wait is bounded. After a
    // wake-up the loop tries again, as there may still be nothing to read.
    int r = SocketWait(c.fd, false, ConnWaitMs(c));
    if (r == 0) return -YZ_SOCKET_TIMED_OUT;
    if (r < 0) return -YZ_SOCKET_RESET;
  }
}

int32_t ConnWrite(Conn& c, const void* data, size_t size) {
  if (c.fd == kNoSocket) return YZ_SOCKET_NOT_CONNECTED;
  if (c.ssl) return TlsWrite(c, data, size);
  const char* p = static_cast<const char*>(data);
  while (size) {
    ptrdiff_t n = SocketSend(c.fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0) {
      SocketError e = LastSocketError();
      if (e != SocketError::kWouldBlock) return StatusOf(e);
    }
    // Without a deadline each wait gets the full time-out anew, so a slow peer can stretch the
    // whole write beyond it. After a failure, part of the data may already have been sent.
    int r = SocketWait(c.fd, true, ConnWaitMs(c));
    if (r == 0) return YZ_SOCKET_TIMED_OUT;
    if (r < 0) return YZ_SOCKET_RESET;
  }
  return YZ_SOCKET_OK;
}

}  // namespace yzsmtp
