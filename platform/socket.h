// TCP sockets with one set of names on both sides: BSD sockets here, Winsock 2 on
// Windows (started once per process at the first use). The address types and functions
// of the system (sockaddr_in, sockaddr_in6, sockaddr_storage, addrinfo, inet_pton,
// inet_ntop, htons, AF_*, IPPROTO_TCP) come with this header. Errors are SocketError
// values, whichever side reports them (errno or WSAGetLastError). A send never raises
// SIGPIPE. Waits are bounded by the caller's milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#ifndef NOCRYPT
#define NOCRYPT  // CryptoAPI's macros (X509_NAME and others) would hide OpenSSL's names
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

enum class SocketError {
  kNone = 0,
  kWouldBlock,     // nothing to read or no room to write now: wait, then try again
  kInProgress,     // a non-blocking connect is under way: wait for writing
  kRefused,
  kTimedOut,
  kUnreachable,    // no route, no such address here, family not supported
  kNotConnected,   // not connected, or not a socket
  kReset,          // the connection is gone (reset, broken pipe, and the rest)
};

// The error of the last failed socket call of this thread.
SocketError LastSocketError();

// A socket of the family (AF_INET, AF_INET6) and type (SOCK_STREAM), not inherited by
// child processes, non-blocking when asked; kNoSocket on failure (LastSocketError).
SocketHandle SocketOpen(int family, int type, int protocol, bool nonBlocking);
// Starts connecting: kNone (connected), kInProgress (non-blocking: SocketWait for
// writing, then SocketPendingError), or the failure.
SocketError SocketConnect(SocketHandle s, const sockaddr* address, socklen_t length);
// The outcome of a connect that was in progress (SO_ERROR): kNone when connected.
SocketError SocketPendingError(SocketHandle s);
// Turns Nagle's delay off (TCP_NODELAY); a failure is ignored.
void SocketNoDelay(SocketHandle s);

// Waits until s is readable (or writable) for up to ms milliseconds (0: no wait): 1
// ready (also at an error or the peer's end: the next call tells), 0 timed out, -1 error.
int SocketWait(SocketHandle s, bool forWrite, int ms);

// Reads at most size bytes: the count, 0 at the peer's orderly end, -1 on failure.
ptrdiff_t SocketRecv(SocketHandle s, void* buffer, size_t size);
// Sends at most size bytes: the count sent, -1 on failure.
ptrdiff_t SocketSend(SocketHandle s, const void* data, size_t size);

// Ends both directions at once (whatever waits on s fails without waiting).
void SocketShutdown(SocketHandle s);
// Closes s: 0, or -1 on failure.
int SocketClose(SocketHandle s);
// Whether s is connected to a peer (its handshake done).
bool SocketHasPeer(SocketHandle s);

// What an error code of the system means (errno here, a Winsock code on Windows, as
// libcurl's CURLINFO_OS_ERRNO gives it), and its text.
SocketError SocketErrorOfCode(long code);
std::string SocketErrorText(long code);

// getaddrinfo, after the socket layer is started; the same results.
int SocketResolve(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
