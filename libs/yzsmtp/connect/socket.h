// The socket class's instance and the pieces its TCP and FTP members share: the input
// buffer of the connection (bounded line reads), the log, the last reply.
#pragma once

#include <cstdio>
#include <string>

#include "libs/yzsmtp/connect/conn.h"
#include "libs/yzsmtp/connect/reply.h"
#include "libs/yzsmtp/connect/tls.h"
#include "libs/yzsmtp/yzsmtp.h"

struct YzSocket {
  yzsmtp::Conn ctrl;
  // Bytes received and not yet read: in[start, end) of cap bytes (malloc).
  char* in = nullptr;
  size_t cap = 0, start = 0, end = 0;
  bool eof = false;  // the peer ended the stream
  FILE* log = nullptr;

  // The last connect and login, for ReConnect.
  std::string host;
  int32_t port = 0, timeout = 0;
  int loginKind = 0;  // 0 none, 1 FtpConnect, 2 FtpConnect2
  std::string user, pass, proxyUser, proxyPass, site;
  bool hasProxyUser = false, hasSite = false;

  // FTP state.
  yzsmtp::ReplyParser reply;
  std::string replyText;  // the last complete reply
  char type = 0;          // the TYPE in force, 0 unknown
  bool noEpsv = false;    // the server does not know EPSV: PASV from now on
  bool tlsWanted = false, protP = false;
  std::string cafile;
  yzsmtp::TlsClient tls;
};

namespace yzsmtp {

// Receives more bytes into the buffer (at least one, or the end): 0, or a status
// (YZ_SOCKET_TIMED_OUT, YZ_SOCKET_RESET, ...). At the end eof is set and 0 returned.
int32_t Fill(YzSocket* s);
// Drops what is buffered and the end mark (a new connection).
void ResetInput(YzSocket* s);
// Writes one log line: prefix ("> " or "< ") and text, masking a PASS argument.
void LogLine(YzSocket* s, const char* prefix, const char* text, size_t length);
// Connect, keeping the parameters for ReConnect; FTP state starts afresh.
int32_t OpenControl(YzSocket* s, const char* host, int32_t port, int32_t timeout);

}  // namespace yzsmtp
