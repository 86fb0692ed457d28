// A TCP connection of the socket class: connecting by name or address (IPv4, IPv6,
// "[::1]") with a time-out, bounded reads and writes that never raise SIGPIPE, and an
// optional TLS layer (tls.h) over the same socket. Statuses are those of yzsmtp.h
// (YZ_SOCKET_*, Winsock numbers for the transport).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/ssl.h>

#include "libs/yzsmtp/yzsmtp.h"
#include "platform/socket.h"

namespace yzsmtp {

struct Conn {
  SocketHandle fd = kNoSocket;
  SSL* ssl = nullptr;   // owned; set once TLS is started
  int timeoutMs = 120000;
  // The numeric address of the peer ("127.0.0.1", "::1") and its family.
  std::string peerAddress;
  int family = 0;
  // While set (ConnDeadline), the point of the steady clock, in milliseconds, that no
  // wait of this connection goes past; 0 when none.
  int64_t deadlineMs = 0;
};

// Bounds every wait of c, while it lives, by one deadline: ms (c.timeoutMs when not
// given) from now, or an earlier deadline already in force. One reply, one line, one
// handshake or one block of data must arrive in that time, however its bytes trickle.
// The deadline before it comes back when it goes.
class ConnDeadline {
 public:
  explicit ConnDeadline(Conn& c) : ConnDeadline(c, c.timeoutMs) {}
  ConnDeadline(Conn& c, int ms);
  ~ConnDeadline() { c_.deadlineMs = saved_; }
  ConnDeadline(const ConnDeadline&) = delete;
  ConnDeadline& operator=(const ConnDeadline&) = delete;
  // A new span of c.timeoutMs from now (within the deadline before this one): the next
  // block of a transfer.
  void Restart();

 private:
  Conn& c_;
  int64_t saved_;
};

// The milliseconds the next wait of c may take: its time-out, or what is left of its
// deadline (0 once it has passed).
int ConnWaitMs(const Conn& c);

// Sets c's deadline to ms from now, for a session that sets one at each step itself
// (POP3: each command and its reply, each span of a listing or message) rather than in
// a scope.
void ConnSetDeadline(Conn& c, int ms);

// The milliseconds of a time-out in seconds, capped so that poll can take them.
int TimeoutMs(int32_t seconds);

// Connects c (closed first) to host:port. host may be a name, an address or "[v6]".
// 0, or YZ_SOCKET_BAD_ARGUMENT, YZ_SOCKET_HOST_NOT_FOUND, YZ_SOCKET_REFUSED,
// YZ_SOCKET_TIMED_OUT, YZ_SOCKET_UNREACHABLE.
int32_t ConnOpen(Conn& c, const char* host, int32_t port, int timeoutMs);
// Connects to the numeric address and port (a data connection); statuses as ConnOpen.
int32_t ConnOpenAddress(Conn& c, const std::string& address, int family, int port, int timeoutMs);
// Ends TLS (when started) and closes the socket. Safe on a closed connection.
void ConnClose(Conn& c);
inline bool ConnIsOpen(const Conn& c) { return c.fd != kNoSocket; }

// Reads at most size bytes, waiting up to the time-out (or the deadline) for the first.
// The byte count (> 0), 0 at an orderly end of the stream, or a failure, always below 0:
// -status for the transport's statuses (-YZ_SOCKET_RESET, -YZ_SOCKET_TIMED_OUT,
// -YZ_SOCKET_NOT_CONNECTED), YZ_SOCKET_TLS itself for TLS. ConnReadStatus gives the status.
ptrdiff_t ConnRead(Conn& c, void* buf, size_t size);
// The status of a failed read (n < 0 from ConnRead).
inline int32_t ConnReadStatus(ptrdiff_t n) { return n == YZ_SOCKET_TLS ? YZ_SOCKET_TLS : static_cast<int32_t>(-n); }
// Writes all size bytes, each wait bounded by the time-out. 0 or a status.
int32_t ConnWrite(Conn& c, const void* data, size_t size);

}  // namespace yzsmtp
