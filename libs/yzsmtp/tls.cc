// OpenSSL client connections over non-blocking descriptors.
#include "libs/yzsmtp/tls.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>

#include "libs/yzsmtp/yzsmtp.h"

namespace yzsmtp {

namespace {

int TlsIndex() {
  static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Waits as OpenSSL asks after a call that returned r; 1 to retry, else a -status.
int WaitFor(Conn& c, int r) {
  // SSL_get_error looks at the thread's error queue as well as r, so no other OpenSSL call may
  // come between the failed call and this one. A read can ask for writability and a write for
  // readability, so the direction waited for comes from e, not from the caller.
  int e = SSL_get_error(c.ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    int w = WaitReady(c.fd, e == SSL_ERROR_WANT_WRITE, c.timeoutMs);
    if (w == 0) return -YZ_SOCKET_TIMED_OUT;
    return w > 0 ? 1 : -YZ_SOCKET_RESET;
  }
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  // Errors left in the queue would make SSL_get_error misjudge a later call on this thread.
  ERR_clear_error();
  return e == SSL_ERROR_SYSCALL ? -YZ_SOCKET_RESET : -YZ_SOCKET_TLS;
}

bool IsAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

TlsClient::~TlsClient() {
  ForgetSession();
  if (ctx_) SSL_CTX_free(ctx_);
}

bool TlsClient::Setup(const std::string& cafile) {
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return false;
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  // A peer that closes without close_notify then counts as a normal end: SSL_ERROR_ZERO_RETURN, so
  // TlsRead gives 0.
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  int ok = cafile.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                          : SSL_CTX_load_verify_locations(ctx_, cafile.c_str(), nullptr);
  if (ok != 1) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    ERR_clear_error();
    return false;
  }
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx_, NewSession);
  // NewSession finds its client through this raw pointer, so the object must keep its address and
  // outlive the connections made from ctx_.
  SSL_CTX_set_ex_data(ctx_, TlsIndex(), this);
  return true;
}

int TlsClient::NewSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TlsClient*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TlsIndex()));
  // Only the control connection's sessions are kept (data connections have resume set).
  if (!self || SSL_get_app_data(ssl)) return 0;
  // A server may issue several sessions on one connection; the newest replaces the one held.
  if (self->session_) SSL_SESSION_free(self->session_);
  self->session_ = session;
  return 1;  // the reference is ours
}

void TlsClient::ForgetSession() {
  if (session_) SSL_SESSION_free(session_);
  session_ = nullptr;
}

int32_t TlsClient::Start(Conn& c, const std::string& host, bool resume) {
  if (!ctx_ || c.fd < 0) return YZ_SOCKET_TLS;
  SSL* ssl = SSL_new(ctx_);
  if (!ssl) return YZ_SOCKET_TLS;
  // Set before the handshake, because NewSession can run inside SSL_connect and reads this mark.
  SSL_set_app_data(ssl, resume ? this : nullptr);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  std::string name = host;
  // "[::1]" becomes "::1", the form that inet_pton and the certificate check take.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  // An address is matched against the certificate's IP entries and sent without SNI, which carries
  // host names only.
  bool checked = IsAddress(name) ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                                 : SSL_set1_host(ssl, name.c_str()) == 1 &&
                                       SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
  if (!checked || SSL_set_fd(ssl, c.fd) != 1) {
    SSL_free(ssl);
    return YZ_SOCKET_TLS;
  }
  // SSL_set_session takes its own reference, so session_ stays ours for further connections.
  if (resume && session_) SSL_set_session(ssl, session_);
  c.ssl = ssl;
  for (;;) {
    int r = SSL_connect(ssl);
    if (r == 1) return YZ_SOCKET_OK;
    int w = WaitFor(c, r);
    if (w == 1) continue;
    SSL_free(ssl);
    c.ssl = nullptr;
    return w == -YZ_SOCKET_TIMED_OUT ? YZ_SOCKET_TIMED_OUT : YZ_SOCKET_TLS;
  }
}

ptrdiff_t TlsRead(Conn& c, void* buf, size_t size) {
  for (;;) {
    size_t got = 0;
    int r = SSL_read_ex(c.ssl, buf, size, &got);
    if (r == 1) return static_cast<ptrdiff_t>(got);
    int w = WaitFor(c, r);
    if (w == 1) continue;
    return w;  // 0 at the end, else -status
  }
}

// After a wait the call is repeated with the same p and size, as OpenSSL requires of a retried
// write.
int32_t TlsWrite(Conn& c, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    size_t put = 0;
    int r = SSL_write_ex(c.ssl, p, size, &put);
    if (r == 1) {
      p += put;
      size -= put;
      continue;
    }
    int w = WaitFor(c, r);
    if (w == 1) continue;
    // A close by the peer gives w 0, which returned as it is would read as YZ_SOCKET_OK.
    return w == 0 ? YZ_SOCKET_RESET : -w;
  }
  return YZ_SOCKET_OK;
}

void TlsShutdown(Conn& c) {
  // A single call sends close_notify without waiting for the peer's.
  SSL_shutdown(c.ssl);
  ERR_clear_error();
}

}  // namespace yzsmtp
