// FTP over the socket class: replies, login (direct and through a proxy), explicit TLS,
// passive data connections and the transfers into and out of local files.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "platform/border.h"
#include "libs/yzsmtp/connect/socket.h"
#include "platform/path_names.h"
#include "platform/posixfile.h"
#include "platform/random.h"

namespace yzsmtp {

namespace {

constexpr size_t kReplyTotalMax = 1024 * 1024;  // bytes of one reply, all its lines
constexpr size_t kCommandMax = 4096;
constexpr size_t kTransferBlock = 256 * 1024;
// A listing is read back line by line from its file; no real one comes near this.
constexpr uint64_t kListingMax = 256ull * 1024 * 1024;

bool SafeText(const char* text) {
  if (!text) return false;
  size_t n = strnlen(text, kCommandMax + 1);
  return n <= kCommandMax && !memchr(text, '\r', n) && !memchr(text, '\n', n);
}

// Reads one reply, all its lines within the time-out. Its code (100-599), or 0 with
// *status set: the transport's status, or YZ_SOCKET_PROTOCOL for a line that is no reply
// or a reply beyond kReplyTotalMax; after a failure the connection is closed (it is out
// of step).
int ReadReply(YzSocket* s, int32_t* status) {
  ConnDeadline deadline(s->ctrl);
  s->reply.Reset();
  size_t total = 0;
  std::string line;
  for (;;) {
    line.clear();
    bool complete = false;
    while (!complete) {
      size_t avail = s->end - s->start;
      const char* p = s->in + s->start;
      const char* lf = avail ? static_cast<const char*>(memchr(p, '\n', avail)) : nullptr;
      size_t take = lf ? static_cast<size_t>(lf - p) + 1 : avail;
      if (line.size() < ReplyParser::kTextMax + 1)
        line.append(p, std::min(take, ReplyParser::kTextMax + 1 - line.size()));
      s->start += take;
      total += take;
      if (total > kReplyTotalMax) {
        ConnClose(s->ctrl);
        *status = YZ_SOCKET_PROTOCOL;
        return 0;
      }
      if (lf) {
        complete = true;
        break;
      }
      int32_t st = s->eof ? YZ_SOCKET_RESET : Fill(s);
      if (!st && s->eof && s->start == s->end) st = YZ_SOCKET_RESET;  // closed mid-reply
      if (st) {
        ConnClose(s->ctrl);  // a reply half read: the session is out of step
        *status = st;
        return 0;
      }
    }
    size_t n = line.size();
    if (n && line[n - 1] == '\n') --n;
    if (n && line[n - 1] == '\r') --n;
    if (n > ReplyParser::kTextMax) n = ReplyParser::kTextMax;
    LogLine(s, "< ", line.data(), n);
    ReplyParser::Step step = s->reply.Line(line.data(), n);
    if (step == ReplyParser::kMalformed) {
      ConnClose(s->ctrl);
      *status = YZ_SOCKET_PROTOCOL;
      return 0;
    }
    if (step == ReplyParser::kDone) {
      s->replyText = s->reply.text();
      return s->reply.code();
    }
  }
}

int32_t SendLine(YzSocket* s, const std::string& line) {
  LogLine(s, "> ", line.data(), line.size());
  std::string wire = line + "\r\n";
  int32_t st = ConnWrite(s->ctrl, wire.data(), wire.size());
  if (st) ConnClose(s->ctrl);
  return st;
}

// Sends a command and reads its reply, both within the time-out: the code, or 0 with
// *status set.
int Command(YzSocket* s, const std::string& line, int32_t* status) {
  if (!ConnIsOpen(s->ctrl)) {
    *status = YZ_SOCKET_NOT_CONNECTED;
    return 0;
  }
  ConnDeadline deadline(s->ctrl);
  if ((*status = SendLine(s, line))) return 0;
  return ReadReply(s, status);
}

// The greeting (after any 1xx "ready soon"; all of it within one time-out) and AUTH TLS
// when asked for: 0 or the result.
int32_t Greet(YzSocket* s) {
  int32_t st = 0;
  int code, waits = 0;
  {
    ConnDeadline deadline(s->ctrl);
    do code = ReadReply(s, &st);
    while (code >= 100 && code < 200 && ++waits < 5);  // "120 ready in n minutes", a few times
  }
  if (!code) return st;
  if (code / 100 != 2) return code;
  if (!s->tlsWanted) return 0;
  code = Command(s, "AUTH TLS", &st);
  if (!code) return st;
  // Refused: nothing more goes over this connection, in the clear or otherwise.
  if (code / 100 != 2) st = YZ_SOCKET_TLS;
  // Bytes that came after the 234 were sent before TLS began: neither a reply nor TLS.
  else if (s->start != s->end) st = YZ_SOCKET_PROTOCOL;
  else st = s->tls.Start(s->ctrl, s->host, false);
  if (st) ConnClose(s->ctrl);
  return st;
}

// USER and PASS: 0 logged in, else the refusing code or a status.
int32_t Login(YzSocket* s, const char* user, const char* pass) {
  int32_t st = 0;
  int code = Command(s, std::string("USER ") + user, &st);
  if (code / 100 == 3) code = Command(s, std::string("PASS ") + (pass ? pass : ""), &st);
  if (!code) return st;
  return code / 100 == 2 ? 0 : code;
}

// After the login with TLS: protected data connections.
int32_t Protect(YzSocket* s) {
  if (!s->tlsWanted) return 0;
  int32_t st = 0;
  int code = Command(s, "PBSZ 0", &st);
  if (code / 100 == 2) code = Command(s, "PROT P", &st);
  if (!code) return st;
  if (code / 100 != 2) return YZ_SOCKET_TLS;
  s->protP = true;
  return 0;
}

// The result of a transfer that ended with reply code (or 0 and status).
int32_t Outcome(int code, int32_t status) { return code ? code / 100 : status; }

// Opens the passive data connection: 0, or the transfer result to return.
int32_t OpenData(YzSocket* s, Conn& data) {
  int32_t st = 0;
  int timeoutMs = TimeoutMs(s->timeout);
  if (!s->noEpsv || s->ctrl.family != AF_INET) {
    int code = Command(s, "EPSV", &st);
    if (!code) return st;
    if (code == 229) {
      int port = ParseEpsv(s->replyText);
      if (port < 0) return YZ_SOCKET_PROTOCOL;
      return ConnOpenAddress(data, s->ctrl.peerAddress, s->ctrl.family, port, timeoutMs) ? YZ_SOCKET_PROTOCOL
                                                                                         : 0;
    }
    if (code / 100 != 5 || s->ctrl.family != AF_INET) return code / 100;
    s->noEpsv = true;  // not understood: PASV for the rest of the session
  }
  int code = Command(s, "PASV", &st);
  if (!code) return st;
  if (code != 227) return code / 100;
  std::string address;
  int port = 0;
  // Only the control connection's peer: another address would be the bounce attack.
  if (!ParsePasv(s->replyText, &address, &port) || address != s->ctrl.peerAddress) return YZ_SOCKET_PROTOCOL;
  return ConnOpenAddress(data, address, AF_INET, port, timeoutMs) ? YZ_SOCKET_PROTOCOL : 0;
}

int32_t SetType(YzSocket* s, char type) {
  if (s->type == type) return 0;
  int32_t st = 0;
  int code = Command(s, type == 'I' ? "TYPE I" : "TYPE A", &st);
  if (!code) return st;
  if (code / 100 != 2) return code / 100;
  s->type = type;
  return 0;
}

// Starts a transfer: type, data connection, the command and its preliminary reply,
// TLS on the data connection. 0, or the result to return (data closed).
int32_t StartTransfer(YzSocket* s, Conn& data, const char* line, char type, bool* already) {
  *already = false;
  int32_t r = SetType(s, type);
  if (!r) r = OpenData(s, data);
  if (r) {
    ConnClose(data);
    return r;
  }
  int32_t st = 0;
  int code = Command(s, line, &st);
  if (code >= 200 && code < 300) *already = true;  // some servers answer at once
  else if (code < 100 || code >= 200) {
    ConnClose(data);
    return Outcome(code, st);
  }
  if (s->protP && (st = s->tls.Start(data, s->host, true))) {
    ConnClose(data);
    ConnClose(s->ctrl);  // the server waits for the handshake: the session is out of step
    return st;
  }
  return 0;
}

// The final reply after the data connection was closed: 2 or the failure.
int32_t FinishTransfer(YzSocket* s, bool already) {
  if (already) return 2;
  int32_t st = 0;
  int code = ReadReply(s, &st);
  return Outcome(code, st);
}

// A failure on the data connection: the control connection is out of step too.
int32_t AbandonTransfer(YzSocket* s, Conn& data, int32_t status) {
  ConnClose(data);
  ConnClose(s->ctrl);
  return status;
}

std::atomic<unsigned> tempCounter{0};

// A number below n from the system's generator (0 when it has none).
unsigned RandomBelow(unsigned n) {
  unsigned v = 0;
  return SystemRandomBytes(&v, sizeof v) ? v % n : 0;
}

// A new file beside path for writing it under a temporary name; -1 when none can be made.
int CreateBeside(const std::string& path, std::string* temp) {
  size_t slash = LastSeparator(path.data(), path.size());
  std::string dir = slash == path.size() ? "" : path.substr(0, slash + 1);
  std::string name = slash == path.size() ? path : path.substr(slash + 1);
  for (int i = 0; i < 100; ++i) {
    *temp = dir + "." + name.substr(0, 200) + ".part-" + std::to_string(getpid()) + "-" +
            std::to_string(tempCounter.fetch_add(1) + RandomBelow(100000));
    int fd = OpenDescriptor(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, static_cast<unsigned>(n > 0x40000000 ? 0x40000000 : n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

}  // namespace yzsmtp

using namespace yzsmtp;

extern "C" {

int32_t YzSocketSetTls(YzSocket* s, int32_t on, const char* cafile) {
  if (!s) return YZ_SOCKET_BAD_ARGUMENT;
  s->tlsWanted = on != 0;
  s->cafile = cafile ? cafile : "";
  if (!on) return 0;
  return s->tls.Setup(s->cafile) ? 0 : YZ_SOCKET_TLS;
}

int32_t YzSocketFtpConnect(YzSocket* s, const char* user, const char* pass) {
  if (!s) return YZ_SOCKET_BAD_ARGUMENT;
  if (!user) user = "";
  if (!pass) pass = "";
  if (!SafeText(user) || !SafeText(pass)) return YZ_SOCKET_BAD_ARGUMENT;
  s->loginKind = 1;
  s->user = user;
  s->pass = pass;
  int32_t r = Greet(s);
  if (!r) r = Login(s, user, pass);
  if (!r) r = Protect(s);
  return r;
}

int32_t YzSocketFtpConnect2(YzSocket* s, const char* proxyUser, const char* proxyPass, const char* site,
                            const char* login, const char* pass) {
  if (!s) return YZ_SOCKET_BAD_ARGUMENT;
  if (!login) login = "";
  if (!pass) pass = "";
  for (const char* t : {proxyUser, proxyPass, site, login, pass})
    if (t && !SafeText(t)) return YZ_SOCKET_BAD_ARGUMENT;
  s->loginKind = 2;
  s->hasProxyUser = proxyUser != nullptr;
  s->proxyUser = proxyUser ? proxyUser : "";
  s->proxyPass = proxyPass ? proxyPass : "";
  s->hasSite = site != nullptr;
  s->site = site ? site : "";
  s->user = login;
  s->pass = pass;
  int32_t r = Greet(s);
  if (!r && proxyUser) r = Login(s, proxyUser, proxyPass);
  if (!r && site) {
    int32_t st = 0;
    int code = Command(s, site, &st);
    r = !code ? st : code / 100 == 2 ? 0 : code;
  }
  if (!r) r = Login(s, login, pass);
  if (!r) r = Protect(s);
  return r;
}

int32_t YzSocketFtpCommand(YzSocket* s, const char* line) {
  if (!s) return -1;
  if (!SafeText(line)) return -1;
  if (!ConnIsOpen(s->ctrl)) return 0;
  int32_t st = 0;
  int code = Command(s, line, &st);
  if (code) return code / 100;
  return st == YZ_SOCKET_NOT_CONNECTED ? 0 : -(st < 0 ? -st : st);
}

const char* YzSocketGetReply(YzSocket* s) { return s ? s->replyText.c_str() : ""; }

int32_t YzSocketRetrieveFile(YzSocket* s, const char* line, const char* local, char type) {
  if (!s || !SafeText(line) || !local || !*local) return YZ_SOCKET_BAD_ARGUMENT;
  if (!ConnIsOpen(s->ctrl)) return 0;
  // Local names come in the ANSI code page; the system names files in UTF-8.
  std::string target = ToSystemText(local), temp;
  int fd = CreateBeside(target, &temp);
  if (fd < 0) return YZ_SOCKET_LOCAL_FILE;
  auto fail = [&](int32_t r) {
    close(fd);
    unlink(temp.c_str());
    return r;
  };
  Conn data;
  bool already = false;
  if (int32_t r = StartTransfer(s, data, line, type == 'I' ? 'I' : 'A', &already)) return fail(r);
  char* buf = static_cast<char*>(malloc(kTransferBlock));
  char* text = type == 'I' ? nullptr : static_cast<char*>(malloc(kTransferBlock + 1));
  if (!buf || (type != 'I' && !text)) {
    free(buf);
    free(text);
    return fail(AbandonTransfer(s, data, YZ_SOCKET_TOO_LARGE));
  }
  bool heldCr = false;  // text: a CR at the end of the last block, waiting for its LF
  int32_t result = 0;
  bool listing = strncasecmp(line, "LIST", 4) == 0 || strncasecmp(line, "NLST", 4) == 0;
  uint64_t received = 0, blockEnd = kTransferBlock;
  ConnDeadline deadline(data);  // each block of kTransferBlock bytes (or the end) within the time-out
  for (;;) {
    ptrdiff_t n = ConnRead(data, buf, kTransferBlock);
    if (n < 0) {
      result = AbandonTransfer(s, data, ConnReadStatus(n));
      break;
    }
    if (n == 0) break;
    received += static_cast<uint64_t>(n);
    if (received >= blockEnd) {
      blockEnd = received + kTransferBlock;
      deadline.Restart();
    }
    if (listing && received > kListingMax) {
      result = AbandonTransfer(s, data, YZ_SOCKET_TOO_LARGE);
      break;
    }
    bool ok;
    if (!text) {
      ok = WriteAll(fd, buf, static_cast<size_t>(n));
    } else {
      size_t k = 0;
      if (heldCr && buf[0] != '\n') text[k++] = '\r';
      heldCr = false;
      for (ptrdiff_t i = 0; i < n; ++i) {
        if (buf[i] == '\r') {
          if (i + 1 == n) heldCr = true;
          else if (buf[i + 1] != '\n') text[k++] = '\r';
        } else {
          text[k++] = buf[i];
        }
      }
      ok = WriteAll(fd, text, k);
    }
    if (!ok) {
      result = AbandonTransfer(s, data, YZ_SOCKET_LOCAL_FILE);
      break;
    }
  }
  free(buf);
  free(text);
  if (result) return fail(result);
  if (heldCr && !WriteAll(fd, "\r", 1)) return fail(AbandonTransfer(s, data, YZ_SOCKET_LOCAL_FILE));
  ConnClose(data);
  result = FinishTransfer(s, already);
  if (result != 2) return fail(result);
  if (close(fd) != 0 || RenameOver(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return YZ_SOCKET_LOCAL_FILE;
  }
  return 2;
}

int32_t YzSocketSendFile(YzSocket* s, const char* local, const char* line, char type) {
  if (!s || !SafeText(line) || !local || !*local) return YZ_SOCKET_BAD_ARGUMENT;
  if (!ConnIsOpen(s->ctrl)) return 0;
  int fd = OpenDescriptor(ToSystemText(local).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return YZ_SOCKET_LOCAL_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return YZ_SOCKET_LOCAL_FILE;
  }
  Conn data;
  bool already = false;
  if (int32_t r = StartTransfer(s, data, line, type == 'I' ? 'I' : 'A', &already)) {
    close(fd);
    return r;
  }
  char* buf = static_cast<char*>(malloc(kTransferBlock));
  char* text = type == 'I' ? nullptr : static_cast<char*>(malloc(2 * kTransferBlock));
  int32_t result = 0;
  if (!buf || (type != 'I' && !text)) result = AbandonTransfer(s, data, YZ_SOCKET_TOO_LARGE);
  char last = 0;  // text: the byte before this block, to leave CR LF as it is
  ConnDeadline deadline(data);  // each block within the time-out
  while (!result) {
    deadline.Restart();
    ssize_t n = read(fd, buf, kTransferBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = AbandonTransfer(s, data, YZ_SOCKET_LOCAL_FILE);
      break;
    }
    if (n == 0) break;
    const char* out = buf;
    size_t k = static_cast<size_t>(n);
    if (text) {
      k = 0;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n' && (i ? buf[i - 1] : last) != '\r') text[k++] = '\r';
        text[k++] = buf[i];
      }
      last = buf[n - 1];
      out = text;
    }
    if (int32_t w = ConnWrite(data, out, k)) result = AbandonTransfer(s, data, w);
  }
  free(buf);
  free(text);
  close(fd);
  if (result) return result;
  ConnClose(data);
  return FinishTransfer(s, already);
}

int32_t YzSocketReConnect(YzSocket* s) {
  if (!s) return YZ_SOCKET_BAD_ARGUMENT;
  if (s->host.empty() || !s->loginKind) return YZ_SOCKET_NOT_CONNECTED;
  std::string host = s->host, user = s->user, pass = s->pass, pu = s->proxyUser, pp = s->proxyPass,
              site = s->site;
  int32_t r = OpenControl(s, host.c_str(), s->port, s->timeout);
  if (r) return r;
  if (s->loginKind == 1) return YzSocketFtpConnect(s, user.c_str(), pass.c_str());
  return YzSocketFtpConnect2(s, s->hasProxyUser ? pu.c_str() : nullptr, s->hasProxyUser ? pp.c_str() : nullptr,
                             s->hasSite ? site.c_str() : nullptr, user.c_str(), pass.c_str());
}

void YzSocketFtpClose(YzSocket* s) {
  if (!s) return;
  if (ConnIsOpen(s->ctrl)) {
    int32_t st = 0;
    Command(s, "QUIT", &st);
  }
  ConnClose(s->ctrl);
  ResetInput(s);
}

}  // extern "C"
