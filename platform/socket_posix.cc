// BSD sockets (see socket.h). An interrupted call is made again.
#include "platform/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {

SocketError ErrorOf(int e) {
  switch (e) {
    case 0: return SocketError::kNone;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two names differ; a second case label of the same value would not
    // build.
    case EWOULDBLOCK:
#endif
      return SocketError::kWouldBlock;
    case EINPROGRESS: return SocketError::kInProgress;
    case ECONNREFUSED: return SocketError::kRefused;
    case ETIMEDOUT: return SocketError::kTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return SocketError::kUnreachable;
    case ENOTCONN:
    case EBADF:
    case ENOTSOCK: return SocketError::kNotConnected;
    default: return SocketError::kReset;  // ECONNRESET, EPIPE and the rest: the connection is gone
  }
}

}  // namespace

// Ask right after the failed call: a later call may overwrite errno.
SocketError LastSocketError() { return ErrorOf(errno); }

SocketError SocketErrorOfCode(long code) { return ErrorOf(static_cast<int>(code)); }

std::string SocketErrorText(long code) { return strerror(static_cast<int>(code)); }

SocketHandle SocketOpen(int family, int type, int protocol, bool nonBlocking) {
  // The flags go in with the creation itself, so a child started by another thread cannot inherit
  // the socket in between.
  return socket(family, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), protocol);
}

SocketError SocketConnect(SocketHandle s, const sockaddr* address, socklen_t length) {
  if (connect(s, address, length) == 0) return SocketError::kNone;
  return ErrorOf(errno);
}

SocketError SocketPendingError(SocketHandle s) {
  int err = 0;
  socklen_t len = sizeof err;
  // When getsockopt itself fails, its errno stands in, and ECONNRESET if that is 0, so a failed
  // query never reads as kNone.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno ? errno : ECONNRESET;
  return ErrorOf(err);
}

void SocketNoDelay(SocketHandle s) {
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int SocketWait(SocketHandle s, bool forWrite, int ms) {
  struct pollfd p = {s, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  for (;;) {
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    // poll reports POLLERR and POLLHUP unasked, so a broken socket also counts as ready; 0 and -1
    // pass through.
    return r > 0 ? 1 : r;
  }
}

ptrdiff_t SocketRecv(SocketHandle s, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = recv(s, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ptrdiff_t SocketSend(SocketHandle s, const void* data, size_t size) {
  for (;;) {
    // With MSG_NOSIGNAL a lost connection gives EPIPE, which ErrorOf turns into kReset. The count
    // may be below size; the caller sends the rest.
    ssize_t n = send(s, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void SocketShutdown(SocketHandle s) { shutdown(s, SHUT_RDWR); }

// Not repeated on EINTR: Linux has already freed the descriptor, and a second close could hit one
// that another thread just opened.
int SocketClose(SocketHandle s) { return close(s); }

bool SocketHasPeer(SocketHandle s) {
  sockaddr_storage peer;
  socklen_t len = sizeof peer;
  // Only success matters, the address is dropped. While a connect is still under way this fails,
  // giving false.
  return getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

int SocketResolve(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
  return getaddrinfo(host, service, hints, result);
}
