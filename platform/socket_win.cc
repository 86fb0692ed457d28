// Winsock 2 (see socket.h): started once per process, waits through select (it reports
// a failed non-blocking connect, which WSAPoll of older Windows does not), handles made
// not inheritable.
#include "platform/socket.h"

namespace {

bool Started() {
  // The local static runs WSAStartup once even when threads arrive together, and keeps the result:
  // a failed start is not tried again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SocketError ErrorOf(int e) {
  switch (e) {
    case 0: return SocketError::kNone;
    case WSAEWOULDBLOCK: return SocketError::kWouldBlock;
    case WSAEINPROGRESS:
    case WSAEALREADY: return SocketError::kInProgress;
    case WSAECONNREFUSED: return SocketError::kRefused;
    case WSAETIMEDOUT: return SocketError::kTimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEADDRNOTAVAIL:
    case WSAEAFNOSUPPORT: return SocketError::kUnreachable;
    case WSAENOTCONN:
    case WSAENOTSOCK:
    // SocketOpen sets this code when Winsock could not be started.
    case WSANOTINITIALISED: return SocketError::kNotConnected;
    default: return SocketError::kReset;  // WSAECONNRESET, WSAECONNABORTED and the rest
  }
}

// Winsock takes lengths as int. A size of 0xC0000000 would turn negative in the cast; capped, it
// asks for 0x40000000 bytes, and the caller sees a short count as with any partial transfer.
int Cap(size_t size) { return size > 0x40000000 ? 0x40000000 : static_cast<int>(size); }

}  // namespace

SocketError LastSocketError() { return ErrorOf(WSAGetLastError()); }

SocketError SocketErrorOfCode(long code) { return ErrorOf(static_cast<int>(code)); }

std::string SocketErrorText(long code) {
  char text[256] = {};
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed for
  // them. System messages usually end in a full stop and a line break, which the loop below strips
  // so that the text fits inside a longer message.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text,
                           nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = 0;
  // A code without a system text, say 12345, gives "error 12345".
  return n ? std::string(text, n) : "error " + std::to_string(code);
}

SocketHandle SocketOpen(int family, int type, int protocol, bool nonBlocking) {
  if (!Started()) {
    // Leaves a code for LastSocketError, which then answers kNotConnected.
    WSASetLastError(WSANOTINITIALISED);
    return kNoSocket;
  }
  // Not inheritable from its creation on, so no child process can pick it up before a later call
  // clears the flag. Overlapped is what plain socket() gives too.
  SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long on = 1;
  if (nonBlocking && ioctlsocket(s, FIONBIO, &on) != 0) {
    // closesocket may change the last error, so the code of the failed ioctlsocket is kept and put
    // back for LastSocketError.
    int e = WSAGetLastError();
    closesocket(s);
    WSASetLastError(e);
    return kNoSocket;
  }
  return s;
}

SocketError SocketConnect(SocketHandle s, const sockaddr* address, socklen_t length) {
  if (connect(s, address, length) == 0) return SocketError::kNone;
  SocketError e = ErrorOf(WSAGetLastError());
  // A non-blocking connect under way says "would block" on Windows.
  return e == SocketError::kWouldBlock ? SocketError::kInProgress : e;
}

SocketError SocketPendingError(SocketHandle s) {
  int err = 0;
  int len = sizeof err;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) err = WSAGetLastError();
  return ErrorOf(err);
}

void SocketNoDelay(SocketHandle s) {
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

int SocketWait(SocketHandle s, bool forWrite, int ms) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);  // a connect that failed shows here, not as writable
  timeval t;
  // select takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  t.tv_sec = ms / 1000;
  t.tv_usec = (ms % 1000) * 1000;
  // Winsock ignores the first argument. Only the direction asked for is watched, beside the
  // failures.
  int r = select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &t);
  if (r == SOCKET_ERROR) return -1;
  // A socket in both sets is counted twice, so 2 is possible and becomes 1.
  return r > 0 ? 1 : 0;
}

ptrdiff_t SocketRecv(SocketHandle s, void* buffer, size_t size) {
  int n = recv(s, static_cast<char*>(buffer), Cap(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

ptrdiff_t SocketSend(SocketHandle s, const void* data, size_t size) {
  int n = send(s, static_cast<const char*>(data), Cap(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void SocketShutdown(SocketHandle s) { shutdown(s, SD_BOTH); }

int SocketClose(SocketHandle s) { return closesocket(s) == 0 ? 0 : -1; }

bool SocketHasPeer(SocketHandle s) {
  sockaddr_storage peer;
  int len = sizeof peer;
  return getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

int SocketResolve(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
  // A lookup may come before any SocketOpen, so it starts Winsock itself. If that fails, *result
  // is not written, and the caller must go by the return value.
  if (!Started()) return EAI_FAIL;
  return getaddrinfo(host, service, hints, result);
}
