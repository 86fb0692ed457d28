// Sending a composed mail over SMTP with libcurl, which does the protocol, STARTTLS,
// AUTH and dot-stuffing. What libcurl does not enforce is checked here: a login that
// must happen before the message goes out, the step and reply behind a failure, and that
// nothing waits once a transfer failed (libcurl would send QUIT and wait for its reply).
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "libs/yzsmtp/common/charset.h"
#include "libs/yzsmtp/send/compose.h"
#include "libs/yzsmtp/send/curl_table.h"
#include "libs/yzsmtp/common/server.h"
#include "libs/yzsmtp/yzsmtp.h"
#include "platform/socket.h"
#include "platform/system_libraries.h"
#include "platform/posixfile.h"

namespace yzsmtp {
namespace {

// What the SMTP conversation showed, from libcurl's protocol trace.
struct Session {
  Message* message = nullptr;
  std::string readError;  // an attachment could not be read: the transfer was cut
  bool authRequired = false;
  bool authDone = false;
  bool authMissing = false;  // the message was held back: no AUTH happened
  std::string step = "greeting";  // the command whose reply is awaited
  std::string reply;              // the last reply line, without CR LF
  std::string failStep, failReply;  // the first 4xx or 5xx reply and its command
  bool tooLong = false;             // a reply line beyond what SMTP allows came in
  const char* errbuf = nullptr;     // libcurl's error buffer: set by its first failure
  long timeoutSeconds = 60;
  curl_off_t read = 0;              // bytes of the mail handed to libcurl so far
  curl_off_t sent = -1;             // bytes of the mail handed to the connection so far
  std::chrono::steady_clock::time_point sentAt;  // when that count last grew
  bool uploadStalled = false;       // the server took nothing of the mail for timeoutSeconds
  bool implicitTls = false;
  const char* timedOut = nullptr;   // the wait that Perform's own watch ended
  std::vector<curl_socket_t> sockets;  // the connection's open sockets

  // Ends the conversation at once: whatever libcurl waits for or would still send
  // (QUIT at cleanup) fails without waiting.
  void Cut() {
    for (curl_socket_t fd : sockets) SocketShutdown(fd);
  }
  // Whether a socket is connected (its TCP handshake done).
  bool Connected() const {
    for (curl_socket_t fd : sockets) {
      if (SocketHasPeer(fd)) return true;
    }
    return false;
  }
};

curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* a) {
  auto* s = static_cast<Session*>(user);
  curl_socket_t fd = SocketOpen(a->family, a->socktype, a->protocol, false);
  if (fd != CURL_SOCKET_BAD) s->sockets.push_back(fd);
  return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
  auto* s = static_cast<Session*>(user);
  s->sockets.erase(std::remove(s->sockets.begin(), s->sockets.end(), fd), s->sockets.end());
  return SocketClose(fd);
}

int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* s = static_cast<Session*>(user);
  if (type == CURLINFO_TEXT) {
    // libcurl reports a failure here right after writing it to the error buffer, then
    // (for a failed command) sends QUIT and waits for its reply, as long again as the
    // wait that failed: nothing is worth waiting for any more.
    if (s->errbuf && s->errbuf[0]) s->Cut();
    // libcurl reads an endless reply line on, 300 KB and more, keeping 40 bytes: a reply
    // line over 8 KB (SMTP allows 512) ends the conversation here.
    if (!s->tooLong && (strncmp(data, "Excessive server response line", size < 30 ? size : 30) == 0 ||
                        strncmp(data, "Too large response", size < 18 ? size : 18) == 0)) {
      s->tooLong = true;
      s->Cut();
    }
  } else if (type == CURLINFO_HEADER_OUT) {
    // Only the command's name is kept: AUTH lines carry the credentials. QUIT after a
    // refusal leaves the step at the command that was refused.
    std::string line(data, size < 12 ? size : 12);
    static const char* const steps[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL FROM", "RCPT TO", "DATA"};
    for (const char* step : steps)
      if (strncasecmp(line.c_str(), step, strlen(step)) == 0) {
        s->step = step;
        break;
      }
  } else if (type == CURLINFO_HEADER_IN) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line = Shortened(line, 100);
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    s->reply = line;
    if (s->failReply.empty() && line.size() >= 4 && (line[0] == '4' || line[0] == '5') && line[3] != '-') {
      s->failStep = s->step;
      s->failReply = line;
    }
    if (s->step == "AUTH" && line.compare(0, 4, "235 ") == 0) s->authDone = true;
  }
  return 0;
}

size_t Read(char* buffer, size_t size, size_t count, void* user) {
  auto* s = static_cast<Session*>(user);
  if (s->authRequired && !s->authDone) {
    // libcurl goes on without AUTH when the server offers none; the message must not.
    s->authMissing = true;
    return CURL_READFUNC_ABORT;
  }
  long n = s->message->Read(buffer, size * count, &s->readError);
  // Cutting the transfer before the end of the data makes the server drop the message.
  if (n < 0) return CURL_READFUNC_ABORT;
  s->read += n;
  if (n == 0) s->step = "end of data";
  return static_cast<size_t>(n);
}

// While the mail goes out, a server that takes none of it for the time-out ends the
// transfer then (libcurl's own low-speed check averages over a few seconds more).
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* s = static_cast<Session*>(user);
  // The mail still goes out after its last bytes were read, until libcurl sent them.
  if (s->step != "DATA" && (s->step != "end of data" || ulnow >= s->read)) return 0;
  auto now = std::chrono::steady_clock::now();
  if (ulnow != s->sent) {
    s->sent = ulnow;
    s->sentAt = now;
  } else if (now - s->sentAt >= std::chrono::seconds(s->timeoutSeconds)) {
    s->uploadStalled = true;
    return 1;
  }
  return 0;
}

// libcurl, loaded and set up once per process; false when it cannot be loaded.
bool GlobalInit() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    loaded = LoadCurl();
    if (loaded) curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return loaded;
}

// curl_easy_perform, with the waits bounded one by one. libcurl bounds each reply by
// its own (CURLOPT_SERVER_RESPONSE_TIMEOUT; STARTTLS's handshake counts with its reply),
// but the TCP connect and an implicit TLS handshake only by its connect time-out, which
// counts from the start up to the first command after AUTH: a server slow at each step,
// though within the time-out at every one, would fail. Here the connect and the
// handshake get the time-out of their own, and libcurl's connect time-out is only a
// backstop. The loop also looks at libcurl's reply time-out every 100 ms, where the easy
// interface does once a second. The handle stays in *multi, which holds the connection
// until curl_multi_cleanup.
CURLcode Perform(CURL* curl, CURLM* multi, Session* s) {
  using Clock = std::chrono::steady_clock;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  const auto limit = std::chrono::seconds(s->timeoutSeconds);
  const Clock::time_point start = Clock::now();
  Clock::time_point connectedAt;
  bool connected = false, handshaken = false;
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (!running) {
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == curl) rc = m->data.result;
      break;
    }
    Clock::time_point now = Clock::now();
    curl_off_t t = 0;
    if (!connected && s->Connected()) {
      connected = true;
      connectedAt = now;
    }
    if (!connected && now - start >= limit) s->timedOut = "connect";
    if (connected && !handshaken && s->implicitTls) {
      if (curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &t) == CURLE_OK && t > 0)
        handshaken = true;
      else if (now - connectedAt >= limit)
        s->timedOut = "TLS handshake";
    }
    if (s->timedOut) {
      s->Cut();
      rc = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) {
      rc = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  curl_multi_remove_handle(multi, curl);
  return rc;
}

std::string HostHelo() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  for (char* p = name; *p; ++p)
    if (!(isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.')) *p = '-';
  return name;
}

// The outcome of a transfer as a status and a text.
int Outcome(CURLcode rc, const Session& s, const ServerText& server, int port, const char* errbuf, long osErrno,
            std::string* why) {
  std::string where = ServerUrl("", server, port).substr(3);  // host:port, [v6]:port
  int code = s.failReply.empty() ? 0 : atoi(s.failReply.substr(0, 3).c_str());
  std::string refused = s.failStep + " refused: " + s.failReply;
  if (rc != CURLE_OK && s.tooLong) {
    *why = "reply too long from " + where + " (" + s.step + ")";
    return YZ_MAIL_FAILED;
  }
  if (rc != CURLE_OK && s.uploadStalled) {
    *why = "no answer from " + where + " within " + std::to_string(server.timeoutSeconds) + " s (DATA)";
    return YZ_MAIL_TRY_LATER;
  }
  if (rc != CURLE_OK && s.step == "end of data" && !code) {
    // The whole mail went out, and the reply that says whether the server took it never
    // came. RFC 5321 has the client count it as not delivered: trying again may deliver
    // it twice, which is better than losing it.
    const char* how = rc == CURLE_OPERATION_TIMEDOUT ? nullptr : "connection lost";
    *why = "no reply after the end of the mail: it may have been delivered (" +
           (how ? std::string(how) : "no answer within " + std::to_string(server.timeoutSeconds) + " s") + ")";
    return YZ_MAIL_TRY_LATER;
  }
  switch (rc) {
    case CURLE_OK: return YZ_MAIL_SENT;
    case CURLE_ABORTED_BY_CALLBACK:
      if (s.authMissing) {
        *why = "AUTH not offered by " + where + ": mail not sent";
        return YZ_MAIL_FAILED;
      }
      if (!s.readError.empty()) {
        *why = s.readError + ": mail not sent";
        return YZ_MAIL_FAILED;
      }
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      *why = "cannot resolve " + server.host;
      return YZ_MAIL_TRY_LATER;
    case CURLE_COULDNT_CONNECT:
      *why = "cannot connect to " + where +
             (osErrno && SocketErrorOfCode(osErrno) == SocketError::kRefused ? std::string(": connection refused")
              : osErrno                                                      ? ": " + SocketErrorText(osErrno)
                                                                             : std::string());
      return YZ_MAIL_TRY_LATER;
    case CURLE_OPERATION_TIMEDOUT:
      *why = "no answer from " + where + " within " + std::to_string(server.timeoutSeconds) + " s (" +
             (s.timedOut ? s.timedOut : s.step) + ")";
      return YZ_MAIL_TRY_LATER;
    case CURLE_SSL_CACERT_BADFILE:
      *why = "CA file " + Shortened(server.cacert, 60) + " cannot be read";
      return YZ_MAIL_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
      *why = "TLS certificate of " + where + " not verified";
      return YZ_MAIL_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
      *why = "TLS handshake with " + where + " failed";
      return YZ_MAIL_FAILED;
    case CURLE_USE_SSL_FAILED:
      if (code && s.failStep == "STARTTLS") break;  // offered, then refused: its reply
      *why = "STARTTLS not offered by " + where + ": mail not sent";
      return YZ_MAIL_FAILED;
    case CURLE_LOGIN_DENIED:
      *why = code ? "AUTH refused: " + s.failReply : "AUTH failed at " + where;
      return YZ_MAIL_FAILED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      if (code >= 400) break;
      *why = "connection to " + where + " lost (" + s.step + ")";
      return YZ_MAIL_TRY_LATER;
    default: break;
  }
  if (code >= 400) {
    *why = refused;
    return code < 500 ? YZ_MAIL_TRY_LATER : YZ_MAIL_FAILED;
  }
  *why = "SMTP failed (" + s.step + "): " + (errbuf[0] ? errbuf : curl_easy_strerror(rc));
  return YZ_MAIL_FAILED;
}

int Send(const YzMail& mail, std::string* why) {
  static const char* const kSmtpKeys[] = {"helo", nullptr};
  ServerText server;
  if (!ParseServerText(mail.server, kSmtpKeys, &server, why)) return YZ_MAIL_FAILED;
  Tls tls = server.tls;
  if (tls == Tls::kDefault)
    tls = server.port == 465 ? Tls::kImplicit : (server.port == 587 || server.hasUser) ? Tls::kStartTls : Tls::kNone;
  if (server.hasUser && tls == Tls::kNone) {
    *why = "server text: user= needs TLS (tls=none given)";
    return YZ_MAIL_FAILED;
  }
  int port = server.port ? server.port : tls == Tls::kImplicit ? 465 : tls == Tls::kStartTls ? 587 : 25;
  std::string helo = HostHelo();
  for (const auto& [key, value] : server.extra)
    if (key == "helo") helo = value;
  for (char c : helo)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '[' || c == ']' || c == ':')) {
      *why = "server text: bad value of helo";
      return YZ_MAIL_FAILED;
    }
  if (!LoadPassword(&server, mail.codepage, why)) return YZ_MAIL_FAILED;

  Message message;
  Envelope envelope;
  if (!ComposeMail(mail, &message, &envelope, why)) return YZ_MAIL_FAILED;

  if (!GlobalInit()) {
    *why = std::string("SMTP library (") + kCurlLibrary + ") cannot be loaded";
    return YZ_MAIL_TRY_LATER;
  }
  CURL* curl = curl_easy_init();
  CURLM* multi = curl ? curl_multi_init() : nullptr;
  if (!multi) {
    curl_easy_cleanup(curl);
    *why = "SMTP library cannot be initialised";
    return YZ_MAIL_TRY_LATER;
  }
  Session session;
  session.message = &message;
  session.authRequired = server.hasUser;
  std::string url = ServerUrl(tls == Tls::kImplicit ? "smtps" : "smtp", server, port) + "/" + helo;
  std::string from = "<" + envelope.from + ">";
  curl_slist* rcpt = nullptr;
  for (const std::string& r : envelope.recipients) rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
  char errbuf[CURL_ERROR_SIZE] = {};
  session.errbuf = errbuf;
  session.timeoutSeconds = server.timeoutSeconds;
  session.implicitTls = tls == Tls::kImplicit;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // mail never goes through the environment's proxies
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, Read);
  curl_easy_setopt(curl, CURLOPT_READDATA, &session);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);  // the trace feeds Session
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Trace);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &session);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &session);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &session);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &session);
  // A backstop: Perform bounds the connect and the handshakes, libcurl each reply.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L * server.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(server.timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(server.timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (tls == Tls::kStartTls) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!server.cacert.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, server.cacert.c_str());
  if (server.hasUser) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.c_str());
  }
  CURLcode rc = Perform(curl, multi, &session);
  long osErrno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
  int status = Outcome(rc, session, server, port, errbuf, osErrno, why);
  if (status == YZ_MAIL_SENT && session.authRequired && !session.authDone) {
    // Cannot happen (the message is held back without AUTH), but never report it sent.
    *why = "AUTH did not happen";
    status = YZ_MAIL_FAILED;
  }
  // After a failure libcurl would still send QUIT and wait for its reply, as long again.
  if (status != YZ_MAIL_SENT) session.Cut();
  curl_multi_cleanup(multi);  // closes the connection: QUIT after a sent mail
  curl_easy_cleanup(curl);
  curl_slist_free_all(rcpt);
  return status;
}

// Copies the reason into msg in the caller's code page, cut between characters.
void Report(const std::string& why, unsigned codepage, char* msg, size_t msgsize) {
  if (!msg || msgsize == 0) return;
  std::string text = why;
  size_t limit = msgsize - 1;
  if (text.size() > limit) {
    size_t cut = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    while (cut < text.size()) {
      size_t len = Utf8CharLength(p + cut, text.size() - cut);
      if (cut + len > limit) break;
      cut += len;
    }
    text.resize(cut);
  }
  text = FromUtf8(text, codepage);
  if (text.size() > limit) text.resize(limit);
  memcpy(msg, text.data(), text.size());
  msg[text.size()] = 0;
}

int Guarded(const YzMail* mail, char* msg, size_t msgsize, std::string* why) {
  try {
    if (!mail) {
      *why = "no mail given";
      return YZ_MAIL_FAILED;
    }
    return Send(*mail, why);
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
  } catch (...) {
    *why = "internal error";
  }
  return YZ_MAIL_FAILED;
}

}  // namespace
}  // namespace yzsmtp

extern "C" int YzSendMailStatus(const YzMail* mail, char* msg, size_t msgsize) {
  std::string why;
  int status = yzsmtp::Guarded(mail, msg, msgsize, &why);
  if (status == YZ_MAIL_SENT) {
    if (msg && msgsize) msg[0] = 0;
  } else {
    yzsmtp::Report(why, mail ? mail->codepage : 65001, msg, msgsize);
  }
  return status;
}

extern "C" int YzSendMail(const char* server, const char* to, const char* from, const char* subject,
                          const char* body, const char* files, char* msg, unsigned codepage) {
  YzMail mail{server, to, from, subject, body, files, codepage};
  return YzSendMailStatus(&mail, msg, YZ_SENDMAIL_MSG_SIZE) == YZ_MAIL_SENT ? 1 : 0;
}

extern "C" int YzComposeMail(const YzMail* mail, const char* path, char* msg, size_t msgsize) {
  std::string why;
  try {
    yzsmtp::Message message;
    yzsmtp::Envelope envelope;
    if (!mail || !path) {
      why = "no mail or file given";
    } else if (yzsmtp::ComposeMail(*mail, &message, &envelope, &why)) {
      int fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        why = std::string("cannot create ") + path + ": " + strerror(errno);
      } else {
        std::string buffer(256 * 1024, '\0');
        bool ok = true;
        for (;;) {
          long n = message.Read(buffer.data(), buffer.size(), &why);
          if (n <= 0) {
            ok = n == 0;
            break;
          }
          size_t done = 0;
          while (ok && done < static_cast<size_t>(n)) {
            ssize_t w = write(fd, buffer.data() + done, static_cast<unsigned>(static_cast<size_t>(n) - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
              ok = false;
              why = std::string("cannot write ") + path;
            }
            if (w > 0) done += static_cast<size_t>(w);
          }
          if (!ok) break;
        }
        ok = close(fd) == 0 && ok;
        if (ok) {
          if (msg && msgsize) msg[0] = 0;
          return 1;
        }
        unlink(path);  // no partial file is left behind
        if (why.empty()) why = std::string("cannot write ") + path;
      }
    }
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  yzsmtp::Report(why, mail ? mail->codepage : 65001, msg, msgsize);
  return 0;
}
