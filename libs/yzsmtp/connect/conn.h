// A TCP connection of the socket class: connecting by name or address (IPv4, IPv6,
// "[::1]") with a time-out, bounded reads and writes that never raise SIGPIPE, and an
// optional TLS layer (tls.h) over the same descriptor. Statuses are those of yzsmtp.h
// (YZ_SOCKET_*, Winsock numbers for the transport).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/ssl.h>

namespace yzsmtp {

struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;   // owned; set once TLS is started
  int timeoutMs = 120000;
  // When set, no wait of a read, a write or the TLS handshake goes past this moment,
  // however many waits it takes (a reply bounded as a whole, not each read).
  std::chrono::steady_clock::time_point deadline{};
  // The numeric address of the peer ("127.0.0.1", "::1") and its family.
  std::string peerAddress;
  int family = 0;
};

// The milliseconds of a time-out in seconds, capped so that poll can take them.
int TimeoutMs(int32_t seconds);

// Connects c (closed first) to host:port. host may be a name, an address or "[v6]".
// 0, or YZ_SOCKET_BAD_ARGUMENT, YZ_SOCKET_HOST_NOT_FOUND, YZ_SOCKET_REFUSED,
// YZ_SOCKET_TIMED_OUT, YZ_SOCKET_UNREACHABLE.
int32_t ConnOpen(Conn& c, const char* host, int32_t port, int timeoutMs);
// Connects to the numeric address and port (a data connection); statuses as ConnOpen.
int32_t ConnOpenAddress(Conn& c, const std::string& address, int family, int port, int timeoutMs);
// Ends TLS (when started) and closes the descriptor. Safe on a closed connection.
void ConnClose(Conn& c);
inline bool ConnIsOpen(const Conn& c) { return c.fd >= 0; }

// The milliseconds a wait on c may take now: timeoutMs, cut at the deadline when one is
// set (0 once it has passed).
int WaitBudgetMs(const Conn& c);

// Reads at most size bytes, waiting up to the time-out for the first. The byte count
// (> 0), 0 at an orderly end of the stream, or -status (YZ_SOCKET_RESET,
// YZ_SOCKET_TIMED_OUT, YZ_SOCKET_NOT_CONNECTED, YZ_SOCKET_TLS).
ptrdiff_t ConnRead(Conn& c, void* buf, size_t size);
// Writes all size bytes, each wait bounded by the time-out. 0 or a status.
int32_t ConnWrite(Conn& c, const void* data, size_t size);

}  // namespace yzsmtp
