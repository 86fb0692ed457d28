// libyzsmtp: the mail and socket library of the component, which loads it by the name
// "Yzsmtp.dll" (libyzsmtp.so beside libyorozu.so) at the first call that needs it.
//
// The interface is plain C functions: texts are NUL-terminated multibyte strings,
// buffers are a pointer and a size given by the caller, and a function never writes
// beyond the size it is given. Only the Yz... names are exported.
//
// Present: Base64 coding, the version text, and sending mail (compose.cc composes,
// smtp.cc sends; server.cc reads the server text that SMTP and POP3 share). POP3, MIME
// decoding and the socket class are added beside them, each in files of its own.
#pragma once

#include <stddef.h>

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

#ifdef __cplusplus
}
#endif
