// OpenSSL (libssl and the libcrypto it needs), opened at the first TLS set up
// (load/system_library.h): include this in place of OpenSSL's headers; the names below
// then call through the table, which LoadOpenSsl() fills (false: OpenSSL cannot be
// loaded, and nothing of it may be called).
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "libs/yzsmtp/load/system_library.h"
#include "platform/system_libraries.h"

// Calls to OpenSSL go through a table of entries filled at run time. This list names each function
// once, and YZ_SYSTEM_TABLE turns it into the type of opensslTable, the one object that the calls
// share. LoadOpenSsl must have returned true before any of the names is used. The pairs of #undef
// and #define at the end then redirect the plain OpenSSL names to the table's entries, so calling
// code keeps its usual form. A function added here needs such a pair too, or its plain name still
// means the library's own symbol.
#define YZ_OPENSSL_FUNCTIONS(X) \
  X(BIO_clear_flags) X(BIO_get_data) X(BIO_get_new_index) X(BIO_meth_new)               \
  X(BIO_meth_set_create) X(BIO_meth_set_ctrl) X(BIO_meth_set_read)                      \
  X(BIO_meth_set_write) X(BIO_new) X(BIO_set_data) X(BIO_set_flags) X(BIO_set_init)     \
  X(CRYPTO_get_ex_new_index) X(ERR_clear_error) X(SSL_CTX_ctrl) X(SSL_CTX_free)         \
  X(SSL_CTX_get_ex_data) X(SSL_CTX_load_verify_locations) X(SSL_CTX_new)                \
  X(SSL_CTX_sess_set_new_cb) X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_set_ex_data) \
  X(SSL_CTX_set_options) X(SSL_CTX_set_verify) X(SSL_SESSION_free) X(SSL_connect)       \
  X(SSL_ctrl) X(SSL_free) X(SSL_get0_param) X(SSL_get_SSL_CTX) X(SSL_get_error)         \
  X(SSL_get_ex_data) X(SSL_get_verify_result) X(SSL_new) X(SSL_read_ex)                 \
  X(SSL_set1_host) X(SSL_set_bio) X(SSL_set_ex_data) X(SSL_set_session) X(SSL_shutdown) \
  X(SSL_write_ex) X(TLS_client_method) X(X509_VERIFY_PARAM_set1_ip_asc) X(d2i_X509)     \
  X(X509_free) X(X509_STORE_add_cert) X(SSL_CTX_get_cert_store)

namespace yzsmtp {
// This stands after OpenSSL's headers and before the #defines below, so that the list is expanded
// while each name still means the function the headers declare.
YZ_SYSTEM_TABLE(OpenSslTable, YZ_OPENSSL_FUNCTIONS);
// As an inline variable it is one object for the whole program, so a load made from one source
// file serves the calls in the others.
inline OpenSslTable opensslTable;  // filled by LoadOpenSsl
inline bool LoadOpenSsl() { return opensslTable.Load(kOpenSslLibraries); }
}  // namespace yzsmtp

#undef BIO_clear_flags
// The name inside the replacement is not expanded again, since a macro does not recurse, so it
// reaches the table's member. Having no parameters, the macro also works where the function is
// named without being called.
#define BIO_clear_flags (yzsmtp::opensslTable.BIO_clear_flags)
#undef BIO_get_data
#define BIO_get_data (yzsmtp::opensslTable.BIO_get_data)
#undef BIO_get_new_index
#define BIO_get_new_index (yzsmtp::opensslTable.BIO_get_new_index)
#undef BIO_meth_new
#define BIO_meth_new (yzsmtp::opensslTable.BIO_meth_new)
#undef BIO_meth_set_create
#define BIO_meth_set_create (yzsmtp::opensslTable.BIO_meth_set_create)
#undef BIO_meth_set_ctrl
// libssl flushes its BIO during a handshake through the ctrl callback, so a BIO method of one's
// own has to answer that request.
#define BIO_meth_set_ctrl (yzsmtp::opensslTable.BIO_meth_set_ctrl)
#undef BIO_meth_set_read
#define BIO_meth_set_read (yzsmtp::opensslTable.BIO_meth_set_read)
#undef BIO_meth_set_write
#define BIO_meth_set_write (yzsmtp::opensslTable.BIO_meth_set_write)
#undef BIO_new
#define BIO_new (yzsmtp::opensslTable.BIO_new)
#undef BIO_set_data
#define BIO_set_data (yzsmtp::opensslTable.BIO_set_data)
#undef BIO_set_flags
// OpenSSL's BIO_set_retry_read and BIO_set_retry_write are macros over this name, so they go
// through the table as well.
#define BIO_set_flags (yzsmtp::opensslTable.BIO_set_flags)
#undef BIO_set_init
#define BIO_set_init (yzsmtp::opensslTable.BIO_set_init)
#undef CRYPTO_get_ex_new_index
// SSL_get_ex_new_index and SSL_CTX_get_ex_new_index are macros that end here.
#define CRYPTO_get_ex_new_index (yzsmtp::opensslTable.CRYPTO_get_ex_new_index)
#undef ERR_clear_error
// SSL_get_error also looks at the thread's error queue, so a stale entry there can make a later
// result look like a failure; clear it before the TLS call.
#define ERR_clear_error (yzsmtp::opensslTable.ERR_clear_error)
#undef SSL_CTX_ctrl
#define SSL_CTX_ctrl (yzsmtp::opensslTable.SSL_CTX_ctrl)
#undef SSL_CTX_free
#define SSL_CTX_free (yzsmtp::opensslTable.SSL_CTX_free)
#undef SSL_CTX_get_ex_data
#define SSL_CTX_get_ex_data (yzsmtp::opensslTable.SSL_CTX_get_ex_data)
#undef SSL_CTX_load_verify_locations
#define SSL_CTX_load_verify_locations (yzsmtp::opensslTable.SSL_CTX_load_verify_locations)
#undef SSL_CTX_new
#define SSL_CTX_new (yzsmtp::opensslTable.SSL_CTX_new)
#undef SSL_CTX_sess_set_new_cb
#define SSL_CTX_sess_set_new_cb (yzsmtp::opensslTable.SSL_CTX_sess_set_new_cb)
#undef SSL_CTX_set_default_verify_paths
#define SSL_CTX_set_default_verify_paths (yzsmtp::opensslTable.SSL_CTX_set_default_verify_paths)
#undef SSL_CTX_set_ex_data
#define SSL_CTX_set_ex_data (yzsmtp::opensslTable.SSL_CTX_set_ex_data)
#undef SSL_CTX_set_options
#define SSL_CTX_set_options (yzsmtp::opensslTable.SSL_CTX_set_options)
#undef SSL_CTX_set_verify
#define SSL_CTX_set_verify (yzsmtp::opensslTable.SSL_CTX_set_verify)
#undef SSL_SESSION_free
#define SSL_SESSION_free (yzsmtp::opensslTable.SSL_SESSION_free)
#undef SSL_connect
#define SSL_connect (yzsmtp::opensslTable.SSL_connect)
#undef SSL_ctrl
// Macros such as SSL_set_tlsext_host_name expand to this call, which is why it is listed though it
// is seldom written out.
#define SSL_ctrl (yzsmtp::opensslTable.SSL_ctrl)
#undef SSL_free
#define SSL_free (yzsmtp::opensslTable.SSL_free)
#undef SSL_get0_param
#define SSL_get0_param (yzsmtp::opensslTable.SSL_get0_param)
#undef SSL_get_SSL_CTX
#define SSL_get_SSL_CTX (yzsmtp::opensslTable.SSL_get_SSL_CTX)
#undef SSL_get_error
#define SSL_get_error (yzsmtp::opensslTable.SSL_get_error)
#undef SSL_get_ex_data
#define SSL_get_ex_data (yzsmtp::opensslTable.SSL_get_ex_data)
#undef SSL_get_verify_result
#define SSL_get_verify_result (yzsmtp::opensslTable.SSL_get_verify_result)
#undef SSL_new
#define SSL_new (yzsmtp::opensslTable.SSL_new)
#undef SSL_read_ex
#define SSL_read_ex (yzsmtp::opensslTable.SSL_read_ex)
#undef SSL_set1_host
#define SSL_set1_host (yzsmtp::opensslTable.SSL_set1_host)
#undef SSL_set_bio
// The SSL takes over the BIOs it is given and SSL_free releases them, so the caller must not free
// them again.
#define SSL_set_bio (yzsmtp::opensslTable.SSL_set_bio)
#undef SSL_set_ex_data
#define SSL_set_ex_data (yzsmtp::opensslTable.SSL_set_ex_data)
#undef SSL_set_session
#define SSL_set_session (yzsmtp::opensslTable.SSL_set_session)
#undef SSL_shutdown
#define SSL_shutdown (yzsmtp::opensslTable.SSL_shutdown)
#undef SSL_write_ex
#define SSL_write_ex (yzsmtp::opensslTable.SSL_write_ex)
#undef TLS_client_method
#define TLS_client_method (yzsmtp::opensslTable.TLS_client_method)
#undef X509_VERIFY_PARAM_set1_ip_asc
#define X509_VERIFY_PARAM_set1_ip_asc (yzsmtp::opensslTable.X509_VERIFY_PARAM_set1_ip_asc)
#undef d2i_X509
#define d2i_X509 (yzsmtp::opensslTable.d2i_X509)
#undef X509_free
#define X509_free (yzsmtp::opensslTable.X509_free)
#undef X509_STORE_add_cert
// The store takes its own reference, so the caller still releases its certificate with X509_free.
#define X509_STORE_add_cert (yzsmtp::opensslTable.X509_STORE_add_cert)
#undef SSL_CTX_get_cert_store
// The store returned still belongs to the SSL_CTX and must not be freed by the caller.
#define SSL_CTX_get_cert_store (yzsmtp::opensslTable.SSL_CTX_get_cert_store)
