// libyzsmtp: the mail and socket library of the component, which loads it by the name
// "Yzsmtp.dll" (libyzsmtp.so beside libyorozu.so) at the first call that needs it.
//
// The interface is plain C functions: texts are NUL-terminated multibyte strings,
// buffers are a pointer and a size given by the caller, and a function never writes
// beyond the size it is given. Only the Yz... names are exported.
//
// Present: Base64 coding and the version text. SMTP, POP3, MIME decoding and the
// socket class are added beside them, each in files of its own. The socket class
// YzSocket (TCP, FTP, TLS for FTP) is in the block at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Modes of YzBase64. Mode numbers are never renumbered.
enum {
  // RFC 4648 alphabet (A-Z a-z 0-9 + /), '=' padding, no line breaks.
  YZ_BASE64_ENCODE = 0,
  // RFC 4648 alphabet. White space (space, TAB, CR, LF, VT, FF) is skipped anywhere;
  // decoding stops at the first other character outside the alphabet, '=' included.
  // A last group of 2 or 3 characters gives 1 or 2 bytes (padding is optional); a
  // lone last character gives nothing.
  YZ_BASE64_DECODE = 1,
  // The URL and file name safe alphabet of RFC 4648 ('-' and '_' for '+' and '/'),
  // without padding.
  YZ_BASE64_URL_ENCODE = 2,
  // The URL and file name safe alphabet; otherwise as YZ_BASE64_DECODE.
  YZ_BASE64_URL_DECODE = 3,
};

// Encodes or decodes the inlen bytes at in into out, which holds outsize bytes, by the
// mode above. Returns the number of bytes written. Never writes beyond outsize: an
// encoder that runs short of room stops before the group of four characters that
// does not fit, a decoder before the byte that does not fit. When room is left, a NUL
// follows the output (not counted). An unknown mode, a null out or an outsize of 0
// writes nothing and returns 0 (an unknown mode still stores the NUL when it can).
// in may be null only when inlen is 0. Thread-safe; no state is kept.
size_t YzBase64(int mode, const void* in, size_t inlen, void* out, size_t outsize);

// The library's version text, such as "YZSMTP.DLL = 1.0": static storage, never freed.
const char* YzsmtpVersion(void);

// The functions' types, for callers that look them up in the loaded library.
typedef size_t (*YzBase64Function)(int mode, const void* in, size_t inlen, void* out,
                                   size_t outsize);
typedef const char* (*YzsmtpVersionFunction)(void);

// ---- The socket class YzSocket: a TCP client that also speaks FTP ----------------------
//
// One instance per caller, made with YzSocketCreate and released with YzSocketDestroy;
// an instance serves one thread at a time. Texts are NUL-terminated bytes.
//
// Statuses (never renumbered). 0 is success; the transport keeps the Winsock numbers
// that scripts know:
enum {
  YZ_SOCKET_OK = 0,
  YZ_SOCKET_BAD_ARGUMENT = -1,  // empty or over-long host (1024 bytes), port outside
                                // 1-65535, time-out of 0 or less, a command with CR/LF
  YZ_SOCKET_PROTOCOL = -2,      // FTP: a reply that is not a reply (no three digits, a
                                // line over 1 MB in all), an unusable or foreign passive
                                // address, a data connection that cannot be made
  YZ_SOCKET_LOCAL_FILE = -3,    // a local file cannot be opened, created or written
  YZ_SOCKET_TOO_LARGE = -4,     // Read with flag 16: more than YZ_SOCKET_READ_ALL_MAX;
                                // a listing (LIST, NLST) of more than 256 MB
  YZ_SOCKET_TLS = -5,           // TLS refused or failed, a certificate that fails the checks
  YZ_SOCKET_RESET = 10054,      // reset by the peer; for FTP also a control connection closed
  YZ_SOCKET_NOT_CONNECTED = 10057,
  YZ_SOCKET_TIMED_OUT = 10060,
  YZ_SOCKET_REFUSED = 10061,
  YZ_SOCKET_UNREACHABLE = 10065,
  YZ_SOCKET_CLOSED = 10101,     // the peer ended the stream and nothing is left to read
  YZ_SOCKET_HOST_NOT_FOUND = 11001,
};
// Read's flag: read until the peer closes the connection.
enum { YZ_SOCKET_READ_ALL = 16 };
#define YZ_SOCKET_READ_ALL_MAX (1024u * 1024u * 1024u)

typedef struct YzSocket YzSocket;

// A new instance (not connected); null only without memory.
YzSocket* YzSocketCreate(void);
// Closes connection and log and frees the instance (null is ignored).
void YzSocketDestroy(YzSocket* s);

// Connects to host (a name, an IPv4 or IPv6 address, or "[v6]") on port, closing any
// earlier connection. The time-out bounds the connect (all addresses of the name
// together) and later every single wait for the peer. 0 or a status.
int32_t YzSocketConnect(YzSocket* s, const char* host, int32_t port, int32_t timeout);
// Closes the connection (nothing happens when none is open).
void YzSocketClose(YzSocket* s);
// Reads one line into buf (size bytes, NUL-terminated): the bytes up to LF, without the
// LF and a CR before it. A line longer than size-1 bytes comes in pieces of size-1; a
// last line that the peer ends without LF comes whole, and the call after it gives
// YZ_SOCKET_CLOSED. 0, or a status with buf empty: YZ_SOCKET_TIMED_OUT (what arrived
// stays for the next read), YZ_SOCKET_CLOSED, YZ_SOCKET_RESET, YZ_SOCKET_NOT_CONNECTED,
// YZ_SOCKET_BAD_ARGUMENT (size below 2).
int32_t YzSocketReadString(YzSocket* s, char* buf, int32_t size);
// Sends len bytes. 0, or YZ_SOCKET_RESET, YZ_SOCKET_TIMED_OUT, YZ_SOCKET_NOT_CONNECTED.
int32_t YzSocketWriteString(YzSocket* s, const void* data, int32_t len);
// Reads a block. flag 0: what has arrived, waiting up to the time-out for the first
// byte (at most 1 MB a call). flag 16: everything until the peer closes (status 0 even
// when that is nothing), at most YZ_SOCKET_READ_ALL_MAX bytes. The buffer (*length
// bytes, a NUL after them) is returned when *status is 0, else null; release it with
// YzSocketFree. On a time-out or YZ_SOCKET_TOO_LARGE the bytes read stay for the next read.
void* YzSocketRead(YzSocket* s, int32_t* length, int32_t* status, int32_t flag);
void YzSocketFree(YzSocket* s, void* buffer);
// Logs the traffic to file: mode 0 starts the file afresh, 1 appends. Commands and
// lines sent are written as "> TEXT", reply lines and lines read as "< TEXT"; the
// argument of PASS (also the proxy's) is written as "****". 0 or YZ_SOCKET_LOCAL_FILE.
int32_t YzSocketOpenLog(YzSocket* s, const char* file, int32_t mode);
void YzSocketCloseLog(YzSocket* s);

// Explicit TLS for the next FTP logins: on (non-zero) each login first sends AUTH TLS
// and fails with YZ_SOCKET_TLS unless the server agrees and its certificate passes (the
// system's store, or cafile when not null or empty; the host name or address checked);
// after the login PBSZ 0 and PROT P protect the data connections. 0, or YZ_SOCKET_TLS
// when the context or the CA file cannot be had.
int32_t YzSocketSetTls(YzSocket* s, int32_t on, const char* cafile);
// Reads the server's greeting and logs in with USER and PASS (PASS only when USER asks
// for it). 0, the code of the reply that refused (530, 421, ...), or a status.
int32_t YzSocketFtpConnect(YzSocket* s, const char* user, const char* pass);
// Login through an FTP proxy: the greeting; when proxyUser is not null, USER proxyUser
// and PASS proxyPass to the proxy; when site is not null, the line site (such as
// "SITE host" or "OPEN host"), which must be answered 2xx; then USER login and PASS
// pass. Results as YzSocketFtpConnect.
int32_t YzSocketFtpConnect2(YzSocket* s, const char* proxyUser, const char* proxyPass, const char* site,
                            const char* login, const char* pass);
// Sends one command line and reads its reply. The reply's first digit (1-5); 0 when
// not connected; -1 for a line with CR, LF or over 4096 bytes (nothing sent); otherwise
// the status negated (-2, -10054, -10060).
int32_t YzSocketFtpCommand(YzSocket* s, const char* line);
// The text of the last reply (its lines joined by CR LF, at most 8191 bytes), "" before
// any; owned by the instance, valid until its next call.
const char* YzSocketGetReply(YzSocket* s);
// Transfers over a passive data connection (EPSV, else PASV; only to the control
// connection's peer) with type 'A' (text: CR LF arrives as LF, LF leaves as CR LF) or
// 'I' (bytes unchanged). RetrieveFile runs line ("RETR name", "LIST", "NLST ...") into
// local, written under a temporary name beside it and renamed at the end, so a failed
// transfer leaves local as it was; SendFile runs line ("STOR name", "APPE name") with
// the bytes of local. 2 when the server confirms the transfer; the first digit of a
// refusing or failing reply (1, 3, 4, 5); 0 not connected; or a status (-1, -2, -3,
// 10054, 10060, ...).
int32_t YzSocketRetrieveFile(YzSocket* s, const char* line, const char* local, char type);
int32_t YzSocketSendFile(YzSocket* s, const char* local, const char* line, char type);
// Connects and logs in again with the last parameters (also TLS). 0 or the failure.
int32_t YzSocketReConnect(YzSocket* s);
// Sends QUIT (when connected) and closes the connection.
void YzSocketFtpClose(YzSocket* s);

typedef YzSocket* (*YzSocketCreateFunction)(void);
typedef void (*YzSocketDestroyFunction)(YzSocket*);
typedef int32_t (*YzSocketConnectFunction)(YzSocket*, const char*, int32_t, int32_t);
typedef void (*YzSocketCloseFunction)(YzSocket*);
typedef int32_t (*YzSocketReadStringFunction)(YzSocket*, char*, int32_t);
typedef int32_t (*YzSocketWriteStringFunction)(YzSocket*, const void*, int32_t);
typedef void* (*YzSocketReadFunction)(YzSocket*, int32_t*, int32_t*, int32_t);
typedef void (*YzSocketFreeFunction)(YzSocket*, void*);
typedef int32_t (*YzSocketOpenLogFunction)(YzSocket*, const char*, int32_t);
typedef void (*YzSocketCloseLogFunction)(YzSocket*);
typedef int32_t (*YzSocketSetTlsFunction)(YzSocket*, int32_t, const char*);
typedef int32_t (*YzSocketFtpConnectFunction)(YzSocket*, const char*, const char*);
typedef int32_t (*YzSocketFtpConnect2Function)(YzSocket*, const char*, const char*, const char*, const char*,
                                               const char*);
typedef int32_t (*YzSocketFtpCommandFunction)(YzSocket*, const char*);
typedef const char* (*YzSocketGetReplyFunction)(YzSocket*);
typedef int32_t (*YzSocketRetrieveFileFunction)(YzSocket*, const char*, const char*, char);
typedef int32_t (*YzSocketSendFileFunction)(YzSocket*, const char*, const char*, char);
typedef int32_t (*YzSocketReConnectFunction)(YzSocket*);
typedef void (*YzSocketFtpCloseFunction)(YzSocket*);

#ifdef __cplusplus
}
#endif
