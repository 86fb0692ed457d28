// libyzsmtp: the mail and socket library of the component, which loads it by the name
// "Yzsmtp.dll" (libyzsmtp.so beside libyorozu.so) at the first call that needs it.
//
// The interface is plain C functions: texts are NUL-terminated multibyte strings,
// buffers are a pointer and a size given by the caller, and a function never writes
// beyond the size it is given. Only the Yz... names are exported.
//
// Present: Base64 coding, the version text, sending mail (compose.cc composes, smtp.cc
// sends; server.cc reads the server text) and receiving mail (POP3, MIME decoding,
// sorting mail files), and the socket class YzSocket (TCP, FTP, TLS for FTP; conn.cc,
// tls.cc, reply.cc, socket.cc, ftp.cc) in the block at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#pragma GCC visibility push(default)  // the exported Yz... functions (exports.map)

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

// ---- Receiving mail: POP3, MIME decoding, sorting mail files ----

// Paths given to these functions (mail files, directories) are in the system ANSI code
// page, as every path the component hands to the system; the library names files on
// disk in UTF-8, as Linux does (platform/border.h), and names them in the strings in
// the code page of the call (the ANSI one for YzPOP3).
//
// The string list that YzPOP3 and YzMIME fill: count strings, each a NUL-terminated
// copy owned by the list (malloc), released with YzFreeArray. The caller clears the
// record (all zeros) before the call.
enum { YZ_MAIL_LIST_MAX = 256 };
typedef struct YzMailList {
  int32_t count;
  char* strings[YZ_MAIL_LIST_MAX];
} YzMailList;

// Size of the message buffers of YzPOP3 and YzMIME: a message of a failure is at most
// YZ_MAIL_MESSAGE_SIZE - 1 bytes and its NUL. It never holds a password.
enum { YZ_MAIL_MESSAGE_SIZE = 80 };

// The server text of POP3 is the one of the mail functions (server.h, read by the same
// parser as SendMail's): "HOST[:PORT] [OPTION...]", separated by spaces; HOST is a name,
// an IPv4 address or an IPv6 address in brackets ("[::1]:110"); a value may be quoted.
// The login is RcvMail's user and pass, so user=, password= and password-file= are not
// taken here. OPTIONs (key=value, each at most once):
//   tls=starttls  plain port, then STLS; the session goes on only under TLS (default)
//   tls=implicit  TLS from the first byte (default port 995)
//   tls=none      no TLS: user and password cross the network in the clear; only when
//                 the text says so
//   cacert=FILE   trust the certificate authorities in FILE instead of the system's
//   timeout=S     seconds, 1 to 3600 (default 60): to connect, for the TLS handshake,
//                 for each answer of the server as a whole (however slowly its bytes
//                 come) and for each 64 KiB of a listing or a message
//   max=BYTES     largest message fetched, 1 to 2^40 (default 100 MiB)
// The default port is 110 (995 with tls=implicit). Certificates are always checked
// (peer and host name). user=, password= (even empty) and password-file= are refused.

// Fetches mail from the POP3 server into the directory dir, or lists it, in one POP3
// session (never a second one: nothing reconnects). command is a list of words
// separated by spaces, without regard to case:
//   (empty), "all"   fetch every message; all stay on the server
//   "new"            fetch the messages not fetched before into this directory (needs
//                    a server with UIDL); "all new" is refused
//   "delete"         beside "all" or "new" (alone: "all delete"): delete each fetched
//                    message on the server (DELE) once its file has its final name
//   "list"           no fetching: one string "N SIZE" per message (its number, bytes)
//   "count"          no fetching: one string "COUNT BYTES" (STAT)
// Every fetch appends the UIDL of each message it saved (per user and server) to
// DIR/.yzpop3.uidl, mode 0600, so that "new" skips it later.
// A message is complete only when its terminating line (a lone ".") arrived: it is
// written to a temporary file in dir (mode 0600, created exclusively) and linked to its
// final name, never over an existing file: "YYYYMMDD-hhmmss-N.eml" (local time, N the
// first free number from 1). After any failure nothing more is sent, not even QUIT, so
// the server deletes nothing; the files already complete stay, and a message never
// fetched whole leaves no file and no UIDL. Sizes in LIST and STAT must be unsigned
// below 10^15, UIDLs 1 to 70 characters of 0x21 to 0x7E, else the reply is bad.
// The strings are the paths of the saved files (dir "/" name), in the server's order.
// At most 255 messages are fetched in one call; when more remain, the last string is
// "more: K" (K messages not fetched; call again, with "new" or "delete"). "list" gives
// up to 256 strings, or 255 and "more: K".
// Returns 1 with list filled (count 0: no messages); below 1 on failure, the reason in
// message (YZ_MAIL_MESSAGE_SIZE bytes; for a fetch followed by " (N saved)", N the
// messages saved before it), list then holding the paths of the files saved:
//   0  bad argument (server text, command, dir not a directory, a user or password
//      holding CR or LF)
//  -1  "cannot connect to A", "timed out: A", "TLS: certificate not verified: A",
//      "TLS failure: A", "no TLS (STLS) at A: tls=none ...", "login refused by A: -ERR ...",
//      "connection lost: A", "bad reply from A", "server: -ERR ..." (the server's text,
//      control and 8-bit bytes as '?'), "message N larger than max", "cannot write into
//      the directory", "cannot record the UIDL"
// The list is always released with YzFreeArray.
int32_t YzPOP3(const char* server, const char* user, const char* password, const char* command,
               const char* dir, YzMailList* list, char* message);

// Decodes the mail file path into strings, attached files into the directory dir.
// mode:
//   "get"     header lines, the body, every attached file saved into dir
//   "quick2"  header lines and the body; attached files are neither saved nor listed
//   "quick1"  header lines only; the mail is read only to the end of its header
// Strings, in order, in the code page codepage (932 Windows-31J, 65001 UTF-8, ...):
//   "Name: value"  each header field in the mail's order, its name as written, its value
//                  unfolded and decoded (RFC 2047 words, raw JIS, raw 8-bit Shift_JIS,
//                  EUC-JP or UTF-8), at most 64 KiB each; a control character in it
//                  (decoded or raw: C0 but TAB, DEL, C1) is U+FFFD under 65001, '?'
//                  in other code pages, so none ends or hides the rest of the value
//   "body:TEXT"    the body: the first text/plain part that is not an attachment (no
//                  file name, no "attachment" disposition); without one, the first such
//                  text/html part as text (tags removed, lines broken at <br>, <p>,
//                  <div>, <li>, <tr> and headings, entities decoded, scripts and styles
//                  dropped); a multipart whose boundary never appears gives its whole
//                  text; "body:" when there is none. Line ends as in the mail; a NUL
//                  is replaced as in the header lines.
//   "file:PATH"    one per attached file saved: every part that is neither multipart nor
//                  a text/plain or text/html part without a name (message/rfc822 parts
//                  are saved whole, as "messageNN.eml"), named by its file name (RFC
//                  2231 / RFC 2047, or raw Shift_JIS, where a '\' that is a trail byte
//                  is no escape; only the last component, found by characters: after
//                  '/' or a '\' that is not a trail byte; empty, ".", "..", control
//                  characters (NUL too) and names over 200 bytes give "attachNN.bin";
//                  a leading '.' becomes '_'), mode 0600, written under a
//                  temporary name and linked to its name in dir, "-N" before the
//                  extension when taken (never over a file, never outside dir, never
//                  through a symbolic link), its bytes transfer-decoded (base64 with a
//                  short last group kept, ending at its padding)
//   "more: K"      last, when K attached files do not fit in the record (256
//                  strings): those are neither saved nor listed
// Japanese charsets (ISO-2022-JP and its -1/-2/-3 forms, Shift_JIS, Windows-31J, CP932,
// EUC-JP) are decoded by the component's own code conversion, keeping the NEC and IBM
// extension characters and half-width katakana; other charsets through iconv; an
// unknown charset is read as ASCII with other bytes replaced. Characters the code page
// lacks become "?". The header lines and the body are never pushed out by files: with
// files, at most 254 header lines are kept (fields beyond are left out), then the body,
// the files that fit and "more: K" for the rest.
// A header line of the mail that is no field ends the header (the body starts there);
// multiparts are walked 64 deep. Returns the number of strings (1 or more; 1 also when
// the list is empty); 0 when path is not a readable file ("cannot open mail file") or
// mode is unknown ("unknown mode"); -1 when dir cannot take a file ("cannot write into
// DIR", the files saved so far listed). Malformed mail gives what can be read of it,
// never a failure. Thread-safe.
int32_t YzMIME(const char* mode, const char* path, const char* dir, YzMailList* list,
               char* message, uint32_t codepage);

// Lists the mail files of dir sorted by the header field header. Mail files are the
// regular files of dir (not those whose names start with '.') that begin with a header
// field; other files are skipped. Each string is "NAME\tVALUE": the file's name (without
// dir) and the field's decoded value in the code page codepage ("" when the mail has no
// such field). Date (without regard to case) sorts by the time the value gives (values
// that are not a date come first), every other field by its decoded bytes; ties by name.
// opt: 0 ascending, 1 descending. filter: when not empty, only mails whose value
// contains it (ASCII letters without regard to case). del: non-zero deletes the listed
// files (after the list is made; the strings still name them).
// Returns the list (malloc), *count strings, each malloc'd: the caller frees each string
// and the list with free(). Null with *count 0 when no file is listed or dir cannot be
// read. Every file of dir is read (a symbolic link is never followed), however many;
// values are at most 4 KiB; control characters in them are replaced as YzMIME does.
char** YzSortMail(int32_t* count, const char* dir, const char* header, int32_t opt,
                  const char* filter, int32_t del, uint32_t codepage);

// Releases the strings of a list filled by YzPOP3 or YzMIME and clears it.
void YzFreeArray(YzMailList* list);

// The functions' types, for callers that look them up in the loaded library.
typedef size_t (*YzBase64Function)(int mode, const void* in, size_t inlen, void* out,
                                   size_t outsize);
typedef const char* (*YzsmtpVersionFunction)(void);
typedef int32_t (*YzPOP3Function)(const char*, const char*, const char*, const char*,
                                   const char*, YzMailList*, char*);
typedef int32_t (*YzMIMEFunction)(const char*, const char*, const char*, YzMailList*, char*,
                                  uint32_t);
typedef char** (*YzSortMailFunction)(int32_t*, const char*, const char*, int32_t, const char*,
                                     int32_t, uint32_t);
typedef void (*YzFreeArrayFunction)(YzMailList*);

// ---- Sending mail (SMTP over libcurl) ----------------------------------------------
//
// A mail is given as texts in one code page, named by the caller (932 Windows-31J,
// 65001 UTF-8, or another code page of the platform layer), never by a process-wide
// setting: the same mail given in 932 or in 65001 gives the same message.
//
//   server   "HOST[:PORT] [tls=none|starttls|implicit] [user=NAME] [password=SECRET |
//            password-file=FILE] [timeout=S] [cacert=FILE] [helo=NAME]" (the server text
//            of server.h). password-file: the password is the first line of FILE (a
//            path of the code page, without its line end), read when the mail is sent;
//            a file that cannot be read gives "password-file FILE cannot be read: WHY".
//            PORT defaults to 25, 465 with tls=implicit, 587 with tls=starttls. Without
//            tls=, port 465 means implicit TLS, port 587 or a user means STARTTLS, and
//            anything else plain SMTP. With a user, TLS and AUTH are required: the mail is
//            never sent in the clear nor unauthenticated (a server that offers no AUTH gets
//            no message). timeout (default 60): for connecting and for each reply.
//            helo: the name given in EHLO (default: this machine's host name).
//   to       recipients separated by ',' or ';'. Each is ADDRESS, NAME <ADDRESS> or
//            "NAME" <ADDRESS>, optionally after "cc:" or "bcc:" (or "to:"), any case:
//            "a@x.jp, 山田 太郎 <b@y.jp>, cc:c@z.jp, bcc:d@z.jp". Bcc recipients get the mail
//            but appear in no header. At least one recipient.
//   from     ADDRESS or NAME <ADDRESS>: the From header and the envelope sender.
//            An ADDRESS is local@domain: one '@', both sides non-empty, no space,
//            control character or any of <>()[],;:\" .
//   subject  the Subject (may be empty).
//   body     the text; line ends LF, CR LF or CR, sent as CR LF.
//   files    attachments: paths separated by TAB (empty items are skipped), each a
//            regular readable file, named in the mail by its last component after '/'
//            or '\'. Null or empty: no attachment. Paths are text of the code page,
//            named to the system in UTF-8 as the platform's file functions do. Every
//            file is opened before the server is contacted (nothing is sent when one is
//            missing) and read while the message goes out, a chunk at a time; a read
//            error then cuts the transfer, so that the server drops the mail.
// No text may hold CR or LF but the body (header injection): such a mail is refused.
//
// The message: Date, Message-ID (at the sender's domain), MIME-Version, From, To, Cc,
// Subject. Subject and names are RFC 2047 encoded words (B) of at most 75 characters,
// lines folded at 76, never splitting a character: ISO-2022-JP when every character is
// ASCII or JIS X 0208, else UTF-8. The body is text/plain; charset=ISO-2022-JP, 7bit,
// by the same rule, else UTF-8 in base64; also base64 when a line is longer than 998
// bytes. With files: multipart/mixed, the text first, then each file in base64 with
// the content type of /etc/mime.types for its extension (application/octet-stream
// otherwise) and its name as RFC 2231 filename* and as an RFC 2047 filename.
typedef struct YzMail {
  const char* server;
  const char* to;
  const char* from;
  const char* subject;  // null: empty
  const char* body;     // null: empty; NUL-terminated
  const char* files;    // null: none
  unsigned codepage;
} YzMail;

// Results of YzSendMailStatus.
enum {
  YZ_MAIL_FAILED = 0,     // refused for good (bad input, 5xx, TLS, AUTH): retrying is useless
  YZ_MAIL_SENT = 1,       // the server accepted the message for every recipient
  YZ_MAIL_TRY_LATER = -1, // no connection, time-out, a 4xx reply: a later try may succeed
};

// The size of the message buffer of YzSendMail, and the longest error text plus its NUL.
#define YZ_SENDMAIL_MSG_SIZE 128

// Sends one mail. Non-zero: sent. 0: not sent, with the reason in msg (which holds
// YZ_SENDMAIL_MSG_SIZE bytes): the step and the server's reply, such as
// "RCPT TO refused: 550 5.1.1 unknown user", at most 127 bytes, in the caller's code
// page, never a password.
// Thread-safe: every call has its own connection.
int YzSendMail(const char* server, const char* to, const char* from, const char* subject,
               const char* body, const char* files, char* msg, unsigned codepage);

// The same with the outcome told apart (YZ_MAIL_...), for the spool program; msg holds
// msgsize bytes (the text is cut to fit, always NUL-terminated).
int YzSendMailStatus(const YzMail* mail, char* msg, size_t msgsize);

// Composes the message of mail as YzSendMail would send it (server is not used and may
// be null) and writes its bytes, CR LF line ends, to the new file path (a system name;
// mode 0600; an existing file is an error; removed again when writing fails). 1:
// written; 0: failed, the reason in msg.
int YzComposeMail(const YzMail* mail, const char* path, char* msg, size_t msgsize);

typedef int (*YzSendMailFunction)(const char*, const char*, const char*, const char*,
                                  const char*, const char*, char*, unsigned);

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
                                // line over 1 MB in all), bytes sent after the 234 reply
                                // to AUTH TLS, an unusable or foreign passive address, a
                                // data connection that cannot be made
  YZ_SOCKET_LOCAL_FILE = -3,    // a local file cannot be opened, created or written
  YZ_SOCKET_TOO_LARGE = -4,     // Read with flag 16: more than YZ_SOCKET_READ_ALL_MAX;
                                // a listing (LIST, NLST) of more than 256 MB; no memory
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
// together) and later, each as a whole however the peer trickles: a line read, a block
// read or written (each MB of it), an FTP command with its reply, the greeting, a TLS
// handshake, a data connection and each 256 KB of a transfer. 0 or a status.
int32_t YzSocketConnect(YzSocket* s, const char* host, int32_t port, int32_t timeout);
// Closes the connection (nothing happens when none is open).
void YzSocketClose(YzSocket* s);
// Reads one line into buf (size bytes, NUL-terminated): the bytes up to LF, without the
// LF and a CR before it. A line longer than size-1 bytes comes in pieces of size-1; a
// last line that the peer ends without LF comes whole, and the call after it gives
// YZ_SOCKET_CLOSED. 0, or a status with buf empty: YZ_SOCKET_TIMED_OUT (what arrived
// stays for the next read), YZ_SOCKET_CLOSED, YZ_SOCKET_RESET, YZ_SOCKET_NOT_CONNECTED,
// YZ_SOCKET_TOO_LARGE (no memory), YZ_SOCKET_BAD_ARGUMENT (size below 2).
int32_t YzSocketReadString(YzSocket* s, char* buf, int32_t size);
// Sends len bytes. 0, or YZ_SOCKET_RESET, YZ_SOCKET_TIMED_OUT, YZ_SOCKET_NOT_CONNECTED.
int32_t YzSocketWriteString(YzSocket* s, const void* data, int32_t len);
// Reads a block. flag 0: what has arrived, waiting up to the time-out for the first
// byte (at most 1 MB a call). flag 16: everything until the peer closes (status 0 even
// when that is nothing), at most YZ_SOCKET_READ_ALL_MAX bytes. The buffer (*length
// bytes, a NUL after them) is returned when *status is 0, else null; release it with
// YzSocketFree. Statuses: YZ_SOCKET_TIMED_OUT, YZ_SOCKET_TOO_LARGE (over the limit, or
// no memory), YZ_SOCKET_CLOSED (flag 0), YZ_SOCKET_RESET, YZ_SOCKET_NOT_CONNECTED; on a
// time-out or YZ_SOCKET_TOO_LARGE the bytes read stay for the next read.
void* YzSocketRead(YzSocket* s, int32_t* length, int32_t* status, int32_t flag);
void YzSocketFree(YzSocket* s, void* buffer);
// Read with flag 16 into memory of the caller's, without a copy of its own: grow(context,
// need, &size) returns a block of at least need bytes that holds what was written into
// the caller's earlier block (its size in *size), or null. The bytes are the first
// *length of the last block returned. The statuses of YzSocketRead with flag 16; on a
// failure the bytes read stay for the next read.
typedef void* (*YzSocketGrowFunction)(void* context, size_t need, size_t* size);
int32_t YzSocketReadAllTo(YzSocket* s, YzSocketGrowFunction grow, void* context, int32_t* length);
// Logs the traffic to file: mode 0 starts the file afresh, 1 appends. Commands and
// lines sent are written as "> TEXT", reply lines and lines read as "< TEXT"; the
// argument of PASS (also the proxy's) is written as "****". 0 or YZ_SOCKET_LOCAL_FILE.
int32_t YzSocketOpenLog(YzSocket* s, const char* file, int32_t mode);
void YzSocketCloseLog(YzSocket* s);

// Explicit TLS for the next FTP logins: on (non-zero) each login first sends AUTH TLS
// and fails with YZ_SOCKET_TLS (the connection closed) unless the server agrees and its
// certificate passes (the system's store, or cafile when not null or empty; the host
// name or address checked); after the login PBSZ 0 and PROT P protect the data connections. 0, or YZ_SOCKET_TLS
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
typedef int32_t (*YzSocketReadAllToFunction)(YzSocket*, YzSocketGrowFunction, void*, int32_t*);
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

#pragma GCC visibility pop
