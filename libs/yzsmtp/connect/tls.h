// TLS over a connection (conn.h), through OpenSSL: the client context of one socket
// instance (certificates checked against the system's store or a named CA file, the
// name or address of the host checked), the handshake and the reads and writes, every
// wait bounded by the connection's time-out. Data connections resume the control
// connection's session, as FTP servers require.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <string>

#include "libs/yzsmtp/connect/conn.h"

namespace yzsmtp {

// The TLS state of one socket instance: its context and the newest session the server
// gave, which data connections resume.
class TlsClient {
 public:
  TlsClient() = default;
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Prepares the context; cafile (may be empty) replaces the system's store. false when
  // OpenSSL cannot be loaded or cannot make it, or the CA file cannot be read.
  // resumable: TLS 1.2 at most, so that FTP's data connections can resume the session;
  // a client that never resumes (POP3) passes false and may get TLS 1.3.
  bool Setup(const std::string& cafile, bool resumable = true);
  bool ready() const { return ctx_ != nullptr; }
  // Starts TLS on c, checking the certificate against host (a name or an address).
  // With resume, offers the session kept from the control connection. 0 or YZ_SOCKET_TLS
  // (also for a certificate that fails the checks), YZ_SOCKET_TIMED_OUT.
  int32_t Start(Conn& c, const std::string& host, bool resume);
  // Forgets the kept session (a new control connection).
  void ForgetSession();
  // Whether the last Start that failed did so because the certificate failed the checks.
  bool certificateRefused() const { return certificateRefused_; }

 private:
  static int NewSession(SSL* ssl, SSL_SESSION* session);
  SSL_CTX* ctx_ = nullptr;
  SSL_SESSION* session_ = nullptr;
  bool certificateRefused_ = false;
};

ptrdiff_t TlsRead(Conn& c, void* buf, size_t size);
int32_t TlsWrite(Conn& c, const void* data, size_t size);
// Sends close_notify without waiting for the peer's.
void TlsShutdown(Conn& c);

}  // namespace yzsmtp
