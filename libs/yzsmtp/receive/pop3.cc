// YzPOP3: fetching and listing mail in one POP3 session (connect/pop3_client.h): STAT, LIST,
// UIDL, RETR, DELE, QUIT. A message counts as fetched only once its terminating line
// arrived and its file has its final name; every failure ends the session without
// QUIT, so the server deletes nothing.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/yzsmtp/common/new_file.h"
#include "libs/yzsmtp/common/server.h"
#include "libs/yzsmtp/connect/pop3_client.h"
#include "libs/yzsmtp/receive/mail_list.h"
#include "libs/yzsmtp/server_words.h"
#include "libs/yzsmtp/yzsmtp.h"
#include "platform/border.h"
#include "platform/directory.h"
#include "platform/path_names.h"
#include "platform/posixfile.h"

namespace {

using yzsmtp::Pop3Client;
using yzsmtp::Pop3Target;
using yzsmtp::Pop3Tls;

// Where POP3 connects: the mail functions' server text (server.h) without a login,
// which RcvMail is given apart, and with max=BYTES, the largest message fetched.
// TLS is STARTTLS unless the text says otherwise.
struct ServerText {
  Pop3Target target;
  uint64_t maxBytes = 100ULL << 20;
};

bool ParseServerText(const char* text, ServerText* out) {
  static const char* const kPop3Keys[] = {"max", nullptr};
  yzsmtp::ServerText s;
  std::string why;
  if (!text || !yzsmtp::ParseServerText(text, kPop3Keys, &s, &why)) return false;
  // The login is RcvMail's own: a user or a password (even an empty one) here is a
  // mistake, never taken.
  if (s.hasUser || yzsmtp::ServerTextHoldsPassword(text) || !s.passwordFile.empty()) return false;
  ServerText r;
  r.target.host = s.host;
  r.target.port = s.port;
  r.target.tls = s.tls == yzsmtp::Tls::kImplicit ? Pop3Tls::kImplicit
                 : s.tls == yzsmtp::Tls::kNone   ? Pop3Tls::kNone
                                                 : Pop3Tls::kStartTls;
  r.target.cacert = s.cacert;
  r.target.timeoutSeconds = s.timeoutSeconds;
  for (const auto& [key, value] : s.extra) {
    if (key != "max") return false;
    if (value.empty() || value.size() > 13 || value.find_first_not_of("0123456789") != std::string::npos)
      return false;
    unsigned long long n = std::stoull(value);
    if (n < 1 || n > (1ULL << 40)) return false;
    r.maxBytes = n;
  }
  *out = r;
  return true;
}

constexpr int kMaxFetched = YZ_MAIL_LIST_MAX - 1;  // one string is kept for "more: K"
constexpr size_t kMaxListing = 64u << 20;           // bytes of a LIST or UIDL answer
constexpr size_t kMaxListingLine = 512;
constexpr size_t kMaxListingLines = 1000000;        // messages in a mailbox
constexpr size_t kMaxUidl = 70;                     // RFC 1939: 1 to 70 characters
const char kUidlFile[] = ".yzpop3.uidl";

// An unsigned decimal of at most digits digits (no sign, no spaces).
bool Unsigned(const std::string& text, size_t digits, uint64_t* out) {
  if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::stoull(text);
  return true;
}

// "NUMBER SIZE [...]" of LIST and STAT: a message number 1 to 2^31-1 (or a count from
// 0) and a size below 10^15.
bool NumberAndSize(const std::string& line, bool count, uint64_t* number, uint64_t* size) {
  size_t sp = line.find(' ');
  if (sp == std::string::npos) return false;
  size_t end = line.find(' ', sp + 1);
  if (!Unsigned(line.substr(0, sp), 10, number) || *number > 0x7FFFFFFF || (!count && *number == 0)) return false;
  return Unsigned(line.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1), 15, size);
}

// A unique-id: 1 to 70 characters of 0x21 to 0x7E.
bool GoodUidl(const std::string& uid) {
  if (uid.empty() || uid.size() > kMaxUidl) return false;
  for (unsigned char c : uid)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// The lines of a multi-line answer (LIST, UIDL), each at most kMaxListingLine bytes,
// at most kMaxListingLines lines and kMaxListing bytes in all; false (the session
// over) otherwise.
bool ReadListing(Pop3Client& client, std::vector<std::string>* lines) {
  std::string line;
  size_t total = 0;
  return client.ReadLines([&](const char* data, size_t size) {
    total += size;
    if (total > kMaxListing || lines->size() >= kMaxListingLines)
      return client.Fail("bad reply from " + client.authority() + ": listing too large");
    line.append(data, size);
    if (line.size() > kMaxListingLine + 2)
      return client.Fail("bad reply from " + client.authority() + ": line too long");
    if (line.back() != '\n') return true;
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    line.clear();
    return true;
  });
}

struct Message {
  uint32_t number;
  uint64_t size;
  std::string uid;
};

// LIST: the messages in the server's order, numbers rising.
bool ListMessages(Pop3Client& client, std::vector<Message>* messages) {
  std::vector<std::string> lines;
  if (!client.Command("LIST", nullptr) || !ReadListing(client, &lines)) return false;
  for (const std::string& line : lines) {
    uint64_t n, size;
    if (!NumberAndSize(line, false, &n, &size) || (!messages->empty() && n <= messages->back().number))
      return client.Fail("bad reply from " + client.authority() + ": LIST");
    messages->push_back({static_cast<uint32_t>(n), size, ""});
  }
  return true;
}

// UIDL: each message's unique-id. *refused when the server has no UIDL (the session
// goes on).
bool ListUidls(Pop3Client& client, std::vector<Message>* messages, bool* refused) {
  std::vector<std::string> lines;
  if (!client.Command("UIDL", nullptr, refused) || !ReadListing(client, &lines)) return false;
  size_t m = 0;
  for (const std::string& line : lines) {
    size_t sp = line.find(' ');
    uint64_t n;
    if (sp == std::string::npos || !Unsigned(line.substr(0, sp), 10, &n) || !GoodUidl(line.substr(sp + 1)))
      return client.Fail("bad reply from " + client.authority() + ": UIDL");
    while (m < messages->size() && (*messages)[m].number < n) ++m;
    if (m == messages->size() || (*messages)[m].number != n)
      return client.Fail("bad reply from " + client.authority() + ": UIDL");
    (*messages)[m].uid = line.substr(sp + 1);
  }
  return true;
}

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
      else if ((w == "list" || w == "count") && c->kind == Command::kFetch)
        c->kind = w == "list" ? Command::kList : Command::kCount;
      else return false;
      w.clear();
    }
    if (!*p) break;
  }
  if (c->kind != Command::kFetch && (sawAll || c->onlyNew || c->remove)) return false;
  return !(sawAll && c->onlyNew);
}

// The UIDLs fetched before into this directory for this account.
class UidlStore {
 public:
  UidlStore(const Directory& dir, std::string account) : dir_(dir), account_(std::move(account)) {}
  ~UidlStore() {
    if (fd_ >= 0) close(fd_);
  }
  UidlStore(const UidlStore&) = delete;
  UidlStore& operator=(const UidlStore&) = delete;

  void Load() {
    int fd = dir_.Open(kUidlFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
  // Appends uid (once) to the file, mode 0600.
  bool Remember(const std::string& uid) {
    if (!seen_.insert(uid).second) return true;
    if (fd_ < 0) fd_ = dir_.Open(kUidlFile, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    std::string line = account_ + "\t" + uid + "\n";
    return write(fd_, line.data(), static_cast<unsigned>(line.size())) == static_cast<ssize_t>(line.size());
  }

 private:
  const Directory& dir_;
  int fd_ = -1;
  std::string account_;
  std::set<std::string> seen_;
};


// "YYYYMMDD-hhmmss" of now, local time.
std::string Stamp() {
  struct tm t = {};
  LocalCalendarTime(time(nullptr), &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
           t.tm_min, t.tm_sec);
  return buf;
}

// A user or password that would end the command line and start another.
bool GoodLoginText(const char* s) {
  for (; s && *s; ++s)
    if (*s == '\r' || *s == '\n') return false;
  return true;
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
  if (!GoodLoginText(user) || !GoodLoginText(password)) {
    SetMailMessage(message, "bad user or password: a line end");
    return 0;
  }
  std::optional<Directory> directory;
  if (command.kind == Command::kFetch) {
    // dir is in the ANSI code page, as every path the component hands to the system.
    if (dir && *dir) directory.emplace(ToSystemText(dir).c_str());
    if (!directory || !directory->ok()) {
      SetMailMessage(message, "not a directory");
      return 0;
    }
  }

  Pop3Client client;
  if (command.kind != Command::kFetch) {
    std::string stat;
    std::vector<Message> messages;
    if (!client.Open(server.target, user ? user : "", password ? password : "") ||
        (command.kind == Command::kCount ? !client.Command("STAT", &stat) : !ListMessages(client, &messages))) {
      SetMailMessage(message, client.error());
      return -1;
    }
    if (command.kind == Command::kCount) {
      uint64_t count, bytes;
      if (!NumberAndSize(stat, true, &count, &bytes)) {
        SetMailMessage(message, "bad reply from " + client.authority() + ": STAT");
        return -1;
      }
      AddMailString(list, std::to_string(count) + " " + std::to_string(bytes));
    } else {
      size_t shown = messages.size() > YZ_MAIL_LIST_MAX ? kMaxFetched : messages.size();
      for (size_t i = 0; i < shown; ++i)
        AddMailString(list, std::to_string(messages[i].number) + " " + std::to_string(messages[i].size));
      if (shown < messages.size()) AddMailString(list, "more: " + std::to_string(messages.size() - shown));
    }
    client.Quit(false);  // nothing was changed: its answer does not matter
    return 1;
  }

  // A failure of a fetch: its reason and how many messages were saved before it, in
  // the message buffer (the reason cut, the count kept).
  int fetched = 0;
  auto failed = [&](const std::string& reason) {
    std::string saved = " (" + std::to_string(fetched) + " saved)";
    SetMailMessage(message, reason.substr(0, YZ_MAIL_MESSAGE_SIZE - 1 - saved.size()) + saved);
    return -1;
  };
  std::vector<Message> messages;
  if (!client.Open(server.target, user ? user : "", password ? password : "") || !ListMessages(client, &messages))
    return failed(client.error());
  // Every fetch records the UIDLs, so that "new" later skips what "all" fetched. A
  // server without UIDL can still be fetched from, but not with "new".
  bool noUidl = false;
  if (!ListUidls(client, &messages, command.onlyNew ? nullptr : &noUidl) && !noUidl) return failed(client.error());
  UidlStore store(*directory, std::string(user ? user : "") + "@" + client.authority());
  store.Load();
  if (command.onlyNew) {
    std::vector<Message> fresh;
    for (Message& m : messages)
      if (m.uid.empty() || !store.Seen(m.uid)) fresh.push_back(m);
    messages.swap(fresh);
  }

  bool deleted = false;
  std::string stamp;  // the files' stem, and the number its next file tries first
  int next = 1;
  for (const Message& m : messages) {
    if (fetched == kMaxFetched) {
      AddMailString(list, "more: " + std::to_string(messages.size() - static_cast<size_t>(fetched)));
      break;
    }
    const std::string n = std::to_string(m.number);
    if (m.size > server.maxBytes) return failed("message " + n + " larger than max");
    NewFileIn file(*directory);
    if (!file.ok()) return failed("cannot write into the directory");
    uint64_t written = 0;
    bool retrieved = client.Command("RETR " + n, nullptr) && client.ReadLines([&](const char* data, size_t size) {
      written += size;
      if (written > server.maxBytes) return client.Fail("message " + n + " larger than max");
      return file.Write(data, size) || client.Fail("cannot write the mail file");
    });
    if (!retrieved) return failed(client.error());
    const std::string now = Stamp();
    if (now != stamp) stamp = now, next = 1;
    std::string name = file.CommitNumbered(stamp, ".eml", &next);
    if (name.empty()) return failed("cannot write into the directory");
    ++fetched;
    AddMailString(list, JoinPath(dir, name));
    if (!m.uid.empty() && !store.Remember(m.uid)) return failed("cannot record the UIDL");
    if (command.remove) {
      if (!client.Command("DELE " + n, nullptr)) return failed(client.error());
      deleted = true;
    }
  }
  // Deletions take effect at QUIT: the files and the UIDLs are on disk before it.
  if (deleted && directory->Sync() != 0) return failed("cannot write into the directory");
  if (!client.Quit(deleted) && deleted) return failed(client.error());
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
