// OpenSSL client connections over non-blocking sockets.
#include "libs/yzsmtp/connect/tls.h"

#include <cstdint>

#include "libs/yzsmtp/connect/openssl_table.h"
#include "libs/yzsmtp/yzsmtp.h"
#include "platform/root_certificates.h"

namespace yzsmtp {

namespace {

int TlsIndex() {
  static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Waits as OpenSSL asks after a call that returned r (each wait within the connection's
// time-out and deadline): 1 to retry, 0 at the end of the stream, else a failure below 0
// as ConnRead gives it (-YZ_SOCKET_TIMED_OUT, -YZ_SOCKET_RESET, YZ_SOCKET_TLS).
int WaitFor(Conn& c, int r) {
  int e = SSL_get_error(c.ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    int w = SocketWait(c.fd, e == SSL_ERROR_WANT_WRITE, ConnWaitMs(c));
    if (w == 0) return -YZ_SOCKET_TIMED_OUT;
    return w > 0 ? 1 : -YZ_SOCKET_RESET;
  }
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  ERR_clear_error();
  // A TLS failure must stay below 0: -YZ_SOCKET_TLS would read as a count of 5 bytes.
  return e == SSL_ERROR_SYSCALL ? -YZ_SOCKET_RESET : YZ_SOCKET_TLS;
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a closed peer;
// this one sends through the platform's sockets, which never do.
SocketHandle BioSocket(BIO* b) { return static_cast<SocketHandle>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int BioWrite(BIO* b, const char* data, int n) {
  BIO_clear_retry_flags(b);
  ptrdiff_t r = SocketSend(BioSocket(b), data, static_cast<size_t>(n));
  if (r < 0 && LastSocketError() == SocketError::kWouldBlock) BIO_set_retry_write(b);
  return static_cast<int>(r);
}

int BioRead(BIO* b, char* data, int n) {
  BIO_clear_retry_flags(b);
  ptrdiff_t r = SocketRecv(BioSocket(b), data, static_cast<size_t>(n));
  if (r < 0 && LastSocketError() == SocketError::kWouldBlock) BIO_set_retry_read(b);
  return static_cast<int>(r);
}

long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "yzsmtp socket");
    if (m) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioCtrl);
      BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  return method;
}

void AddRoot(const unsigned char* der, size_t size, void* context) {
  X509* cert = d2i_X509(nullptr, &der, static_cast<long>(size));
  if (!cert) {  // one the library cannot read is left out
    ERR_clear_error();
    return;
  }
  X509_STORE_add_cert(static_cast<X509_STORE*>(context), cert);  // a duplicate is refused: harmless
  X509_free(cert);
}

// The system's roots: where OpenSSL has no store of the system at its default paths
// (Windows), the system's own ROOT store is copied into the context's.
int UseSystemRoots(SSL_CTX* ctx) {
  if (ForEachRootCertificate(AddRoot, SSL_CTX_get_cert_store(ctx))) {
    ERR_clear_error();
    return 1;
  }
  return SSL_CTX_set_default_verify_paths(ctx);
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

bool TlsClient::Setup(const std::string& cafile, bool resumable) {
  if (!LoadOpenSsl()) return false;  // every other call follows a context made here
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return false;
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // FTP servers require each data connection to resume the control connection's
  // session. TLS 1.3 tickets are single-use with the common servers and arrive only
  // with later reads, so a session of uploads would run out of them: TLS 1.2, whose
  // sessions resume any number of times.
  if (resumable) SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  int ok = cafile.empty() ? UseSystemRoots(ctx_) : SSL_CTX_load_verify_locations(ctx_, cafile.c_str(), nullptr);
  if (ok != 1) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    ERR_clear_error();
    return false;
  }
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx_, NewSession);
  SSL_CTX_set_ex_data(ctx_, TlsIndex(), this);
  return true;
}

int TlsClient::NewSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TlsClient*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TlsIndex()));
  // Only the control connection's sessions are kept (data connections have resume set).
  if (!self || SSL_get_app_data(ssl)) return 0;
  if (self->session_) SSL_SESSION_free(self->session_);
  self->session_ = session;
  return 1;  // the reference is ours
}

void TlsClient::ForgetSession() {
  if (session_) SSL_SESSION_free(session_);
  session_ = nullptr;
}

int32_t TlsClient::Start(Conn& c, const std::string& host, bool resume) {
  certificateRefused_ = false;
  if (!ctx_ || c.fd == kNoSocket) return YZ_SOCKET_TLS;
  SSL* ssl = SSL_new(ctx_);
  if (!ssl) return YZ_SOCKET_TLS;
  SSL_set_app_data(ssl, resume ? this : nullptr);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  bool checked = IsAddress(name) ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                                 : SSL_set1_host(ssl, name.c_str()) == 1 &&
                                       SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
  BIO* bio = checked && SocketBioMethod() ? BIO_new(SocketBioMethod()) : nullptr;
  if (!bio) {
    SSL_free(ssl);
    return YZ_SOCKET_TLS;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(c.fd)));
  SSL_set_bio(ssl, bio, bio);
  if (resume && session_) SSL_set_session(ssl, session_);
  c.ssl = ssl;
  ConnDeadline deadline(c);  // the whole handshake within the time-out
  for (;;) {
    int r = SSL_connect(ssl);
    if (r == 1) return YZ_SOCKET_OK;
    int w = WaitFor(c, r);
    if (w == 1) continue;
    certificateRefused_ = SSL_get_verify_result(ssl) != X509_V_OK;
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
    return w;  // 0 at the end, else a failure below 0
  }
}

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
    return w == 0 ? YZ_SOCKET_RESET : ConnReadStatus(w);
  }
  return YZ_SOCKET_OK;
}

void TlsShutdown(Conn& c) {
  SSL_shutdown(c.ssl);
  ERR_clear_error();
}

}  // namespace yzsmtp
