// Sending a composed mail over SMTP with libcurl, which does the protocol, STARTTLS,
// AUTH and dot-stuffing. What libcurl does not enforce is checked here: a login that
// must happen before the message goes out, and the step and reply behind a failure.
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "libs/yzsmtp/common/charset.h"
#include "libs/yzsmtp/send/compose.h"
#include "libs/yzsmtp/common/server.h"
#include "libs/yzsmtp/yzsmtp.h"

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
};

int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* s = static_cast<Session*>(user);
  if (type == CURLINFO_HEADER_OUT) {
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
  if (n == 0) s->step = "end of data";
  return static_cast<size_t>(n);
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
      *why = "cannot connect to " + where + (osErrno == ECONNREFUSED ? std::string(": connection refused")
                                             : osErrno ? std::string(": ") + strerror(static_cast<int>(osErrno))
                                                       : std::string());
      return YZ_MAIL_TRY_LATER;
    case CURLE_OPERATION_TIMEDOUT:
      *why = "no answer from " + where + " within " + std::to_string(server.timeoutSeconds) + " s (" + s.step + ")";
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

  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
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
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(server.timeoutSeconds));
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
  CURLcode rc = curl_easy_perform(curl);
  long osErrno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
  int status = Outcome(rc, session, server, port, errbuf, osErrno, why);
  if (status == YZ_MAIL_SENT && session.authRequired && !session.authDone) {
    // Cannot happen (the message is held back without AUTH), but never report it sent.
    *why = "AUTH did not happen";
    status = YZ_MAIL_FAILED;
  }
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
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
      int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
            ssize_t w = write(fd, buffer.data() + done, static_cast<size_t>(n) - done);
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
