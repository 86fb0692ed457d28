// YzPOP3: fetching and listing mail over libcurl's POP3 (LIST, UIDL, RETR, DELE).
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libs/yzsmtp/receive/mail_list.h"
#include "libs/yzsmtp/common/new_file.h"
#include "libs/yzsmtp/common/server.h"
#include "libs/yzsmtp/yzsmtp.h"
#include "platform/border.h"

namespace {

enum class MailTls { kStartTls, kImplicit, kNone };

// Where POP3 connects: the mail functions' server text (server.h) without a login,
// which RcvMail is given apart, and with max=BYTES, the largest message fetched.
// TLS is STARTTLS unless the text says otherwise.
struct ServerText {
  std::string host;
  int port = 0;  // 0: 110, or 995 with implicit TLS
  MailTls tls = MailTls::kStartTls;
  std::string cacert;
  long timeoutSeconds = 60;
  int64_t maxBytes = 100LL << 20;
};

bool ParseServerText(const char* text, ServerText* out) {
  static const char* const kPop3Keys[] = {"max", nullptr};
  yzsmtp::ServerText s;
  std::string why;
  if (!text || !yzsmtp::ParseServerText(text, kPop3Keys, &s, &why)) return false;
  if (s.hasUser || !s.password.empty() || !s.passwordFile.empty()) return false;
  ServerText r;
  r.host = s.host;
  r.port = s.port;
  r.tls = s.tls == yzsmtp::Tls::kImplicit ? MailTls::kImplicit
          : s.tls == yzsmtp::Tls::kNone   ? MailTls::kNone
                                          : MailTls::kStartTls;
  r.cacert = s.cacert;
  r.timeoutSeconds = s.timeoutSeconds;
  for (const auto& [key, value] : s.extra) {
    if (key != "max") return false;
    if (value.empty() || value.size() > 13 || value.find_first_not_of("0123456789") != std::string::npos)
      return false;
    long long n = std::stoll(value);
    if (n < 1 || n > (1LL << 40)) return false;
    r.maxBytes = n;
  }
  *out = r;
  return true;
}

// "HOST:PORT" for URLs and messages, an IPv6 address in brackets.
std::string ServerAuthority(const ServerText& s, int port) {
  std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
  return host + ":" + std::to_string(port);
}

constexpr int kMaxFetched = YZ_MAIL_LIST_MAX - 1;  // one string is kept for "more: K"
constexpr size_t kMaxListing = 64u << 20;           // bytes of a LIST or UIDL answer
constexpr size_t kMaxReplyLine = 200;
const char kUidlFile[] = ".yzpop3.uidl";

struct Command {
  enum Kind { kFetch, kList, kCount } kind = kFetch;
  bool onlyNew = false;
  bool remove = false;
};

bool ParseCommand(const char* text, Command* c) {
  std::string w;
  bool sawAll = false;
  for (const char* p = text ? text : "";; ++p) {
    if (*p && *p != ' ' && *p != '\t') {
      w.push_back(static_cast<char>(tolower(static_cast<unsigned char>(*p))));
      continue;
    }
    if (!w.empty()) {
      if (w == "all") sawAll = true;
      else if (w == "new") c->onlyNew = true;
      else if (w == "delete") c->remove = true;
      else if (w == "list") c->kind = Command::kList;
      else if (w == "count") c->kind = Command::kCount;
      else return false;
      w.clear();
    }
    if (!*p) break;
  }
  if (c->kind != Command::kFetch && (sawAll || c->onlyNew || c->remove)) return false;
  return !(sawAll && c->onlyNew);
}

// What the callbacks write into: a listing in memory, or a message into its file.
struct Sink {
  std::string text;
  NewFileIn* file = nullptr;
  int64_t max = 0;
  int64_t written = 0;
  bool tooLarge = false;
  bool localFailure = false;
  std::string reply;  // the server's last reply line
};

size_t WriteData(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t n = size * count;
  if (s->file) {
    if (s->written + static_cast<int64_t>(n) > s->max) {
      s->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!s->file->Write(data, n)) {
      s->localFailure = true;
      return CURL_WRITEFUNC_ERROR;
    }
    s->written += static_cast<int64_t>(n);
    return n;
  }
  if (s->text.size() + n > kMaxListing) {
    s->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  s->text.append(data, n);
  return n;
}

size_t WriteReply(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t n = size * count;
  std::string line;
  for (size_t i = 0; i < n && line.size() < kMaxReplyLine; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\r' || c == '\n') break;
    line.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  if (!line.empty()) s->reply = line;
  return n;
}

struct Message {
  long number;
  int64_t size;
  std::string uid;
};

// "N SIZE" or "N UID" lines of a listing.
std::vector<std::pair<long, std::string>> ListingLines(const std::string& text) {
  std::vector<std::pair<long, std::string>> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp == 0) continue;
    char* e = nullptr;
    long n = strtol(line.c_str(), &e, 10);
    if (e != line.c_str() + sp || n < 1) continue;
    out.emplace_back(n, line.substr(sp + 1));
  }
  return out;
}

std::string StampedName(int n) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%d.eml", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, n);
  return buf;
}

class Pop3Session {
 public:
  Pop3Session(const ServerText& server, const char* user, const char* password)
      : server_(server) {
    int port = server.port ? server.port : (server.tls == MailTls::kImplicit ? 995 : 110);
    authority_ = ServerAuthority(server, port);
    base_ = std::string(server.tls == MailTls::kImplicit ? "pop3s://" : "pop3://") + authority_;
    curl_ = curl_easy_init();
    if (!curl_) return;
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "pop3,pop3s");
    curl_easy_setopt(curl_, CURLOPT_USERNAME, user ? user : "");
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password ? password : "");
    curl_easy_setopt(curl_, CURLOPT_USE_SSL,
                     server.tls == MailTls::kNone ? static_cast<long>(CURLUSESSL_NONE)
                                                  : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.cacert.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, server.cacert.c_str());
    const long ms = server.timeoutSeconds * 1000L;
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, server.timeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, server.timeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteData);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink_);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, WriteReply);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &sink_);
  }
  ~Pop3Session() {
    if (curl_) curl_easy_cleanup(curl_);  // QUIT: the server now deletes what was marked
  }
  Pop3Session(const Pop3Session&) = delete;
  Pop3Session& operator=(const Pop3Session&) = delete;

  bool ok() const { return curl_ != nullptr; }
  const std::string& authority() const { return authority_; }
  const std::string& error() const { return error_; }

  // A listing: LIST (custom empty) or UIDL; its text, or false with error().
  bool Listing(const char* custom, std::string* text) {
    sink_ = Sink{};
    Set("/", custom, false);
    if (!Perform()) return false;
    *text = sink_.text;
    return true;
  }

  // RETR of message n into file (at most server_.maxBytes bytes).
  bool Retrieve(long n, NewFileIn* file) {
    sink_ = Sink{};
    sink_.file = file;
    sink_.max = server_.maxBytes;
    Set("/" + std::to_string(n), nullptr, false);
    bool good = Perform();
    if (!good && sink_.tooLarge) error_ = "message " + std::to_string(n) + " larger than max";
    return good;
  }

  bool Delete(long n) {
    sink_ = Sink{};
    Set("/" + std::to_string(n), "DELE", true);
    return Perform();
  }

 private:
  void Set(const std::string& path, const char* custom, bool nobody) {
    std::string url = base_ + path;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, custom);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, nobody ? 1L : 0L);
  }

  bool Perform() {
    CURLcode rc = curl_easy_perform(curl_);
    if (rc == CURLE_OK) return true;
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT: error_ = "cannot connect to " + authority_; break;
      case CURLE_OPERATION_TIMEDOUT: error_ = "timed out: " + authority_; break;
      case CURLE_LOGIN_DENIED: error_ = "login refused by " + authority_; break;
      case CURLE_USE_SSL_FAILED: error_ = "no TLS (STLS) at " + authority_; break;
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE: error_ = "TLS: certificate not verified: " + authority_; break;
      case CURLE_SSL_CONNECT_ERROR: error_ = "TLS failure: " + authority_; break;
      case CURLE_WEIRD_SERVER_REPLY:
        error_ = sink_.reply.compare(0, 4, "-ERR") == 0 ? "server: " + sink_.reply : "bad reply from " + authority_;
        break;
      case CURLE_WRITE_ERROR:
        error_ = sink_.localFailure ? "cannot write the mail file" : "listing too large";
        break;
      default: error_ = std::string("connection lost: ") + curl_easy_strerror(rc); break;
    }
    return false;
  }

  ServerText server_;
  std::string authority_, base_, error_;
  CURL* curl_ = nullptr;
  Sink sink_;
};

// The UIDLs fetched before into this directory for this account.
class UidlStore {
 public:
  UidlStore(int dirfd, std::string account) : dirfd_(dirfd), account_(std::move(account)) {}
  ~UidlStore() {
    if (fd_ >= 0) close(fd_);
  }
  UidlStore(const UidlStore&) = delete;
  UidlStore& operator=(const UidlStore&) = delete;

  void Load() {
    int fd = openat(dirfd_, kUidlFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::string data;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && data.size() < kMaxListing)
      data.append(buf, static_cast<size_t>(n));
    close(fd);
    size_t pos = 0;
    while (pos < data.size()) {
      size_t end = data.find('\n', pos);
      if (end == std::string::npos) end = data.size();
      std::string line = data.substr(pos, end - pos);
      pos = end + 1;
      size_t tab = line.rfind('\t');
      if (tab != std::string::npos && line.compare(0, tab, account_) == 0) seen_.insert(line.substr(tab + 1));
    }
  }
  bool Seen(const std::string& uid) const { return seen_.count(uid) != 0; }
  bool Remember(const std::string& uid) {
    if (fd_ < 0) fd_ = openat(dirfd_, kUidlFile, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    std::string line = account_ + "\t" + uid + "\n";
    return write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

 private:
  int dirfd_;
  int fd_ = -1;
  std::string account_;
  std::set<std::string> seen_;
};

std::string JoinPath(const char* dir, const std::string& name) {
  std::string p = dir;
  if (!p.empty() && p.back() != '/') p.push_back('/');
  return p + name;
}

bool CurlReady() {
  static std::once_flag once;
  static CURLcode initialised = CURLE_FAILED_INIT;
  std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return initialised == CURLE_OK;
}

int32_t Pop3(const char* serverText, const char* user, const char* password, const char* commandText,
             const char* dir, YzMailList* list, char* message) {
  ServerText server;
  if (!ParseServerText(serverText, &server)) {
    SetMailMessage(message, "bad server text");
    return 0;
  }
  Command command;
  if (!ParseCommand(commandText, &command)) {
    SetMailMessage(message, "bad command (all, new, delete, list, count)");
    return 0;
  }
  int dirfd = -1;
  if (command.kind == Command::kFetch) {
    // dir is in the ANSI code page, as every path the component hands to the system.
    dirfd = dir && *dir ? open(ToSystemText(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dirfd < 0) {
      SetMailMessage(message, "not a directory");
      return 0;
    }
  }
  struct DirCloser {
    int fd;
    ~DirCloser() {
      if (fd >= 0) close(fd);
    }
  } closer{dirfd};
  if (!CurlReady()) {
    SetMailMessage(message, "POP3 library unavailable");
    return -1;
  }
  Pop3Session session(server, user, password);
  if (!session.ok()) {
    SetMailMessage(message, "POP3 library unavailable");
    return -1;
  }
  std::string text;
  if (!session.Listing(nullptr, &text)) {
    SetMailMessage(message, session.error());
    return -1;
  }
  std::vector<Message> messages;
  for (auto& [n, size] : ListingLines(text)) messages.push_back({n, strtoll(size.c_str(), nullptr, 10), ""});

  if (command.kind == Command::kList) {
    size_t shown = messages.size() > YZ_MAIL_LIST_MAX ? kMaxFetched : messages.size();
    for (size_t i = 0; i < shown; ++i)
      AddMailString(list, std::to_string(messages[i].number) + " " + std::to_string(messages[i].size));
    if (shown < messages.size()) AddMailString(list, "more: " + std::to_string(messages.size() - shown));
    return 1;
  }
  if (command.kind == Command::kCount) {
    int64_t total = 0;
    for (const Message& m : messages) total += m.size;
    AddMailString(list, std::to_string(messages.size()) + " " + std::to_string(total));
    return 1;
  }

  UidlStore store(dirfd, std::string(user ? user : "") + "@" + session.authority());
  if (command.onlyNew) {
    if (!session.Listing("UIDL", &text)) {
      SetMailMessage(message, session.error());
      return -1;
    }
    std::vector<std::pair<long, std::string>> uids = ListingLines(text);
    size_t u = 0;
    for (Message& m : messages) {
      while (u < uids.size() && uids[u].first < m.number) ++u;
      if (u < uids.size() && uids[u].first == m.number) m.uid = uids[u].second;
    }
    store.Load();
    std::vector<Message> fresh;
    for (Message& m : messages)
      if (m.uid.empty() || !store.Seen(m.uid)) fresh.push_back(m);
    messages.swap(fresh);
  }

  // Deletions take effect when the session ends (QUIT, as the session goes): the files
  // are on disk before that, however the loop ends.
  struct SyncBeforeQuit {
    int dirfd;
    bool needed;
    ~SyncBeforeQuit() {
      if (needed) syncfs(dirfd);
    }
  };
  SyncBeforeQuit sync{dirfd, command.remove};
  int fetched = 0;
  for (const Message& m : messages) {
    if (fetched == kMaxFetched) {
      AddMailString(list, "more: " + std::to_string(messages.size() - static_cast<size_t>(fetched)));
      break;
    }
    NewFileIn file(dirfd);
    if (!file.ok()) {
      SetMailMessage(message, "cannot write into the directory");
      return -1;
    }
    if (!session.Retrieve(m.number, &file)) {
      SetMailMessage(message, session.error());
      return -1;
    }
    std::string name = file.Commit(StampedName(fetched + 1));
    if (name.empty()) {
      SetMailMessage(message, "cannot write into the directory");
      return -1;
    }
    ++fetched;
    AddMailString(list, JoinPath(dir, name));
    if (command.onlyNew && !m.uid.empty() && !store.Remember(m.uid)) {
      SetMailMessage(message, "cannot record the UIDL");
      return -1;
    }
    if (command.remove && !session.Delete(m.number)) {
      SetMailMessage(message, session.error());
      return -1;
    }
  }
  return 1;
}

}  // namespace

extern "C" int32_t YzPOP3(const char* server, const char* user, const char* password,
                          const char* command, const char* dir, YzMailList* list, char* message) {
  if (message) message[0] = 0;
  if (!list) {
    SetMailMessage(message, "no list");
    return 0;
  }
  try {
    return Pop3(server, user, password, command, dir, list, message);
  } catch (...) {  // no exception leaves the library
    SetMailMessage(message, "out of memory");
    return -1;
  }
}
