// yzsendm: sends the spool files that SendMailEx writes, with the mail library.
//
// A mail is never lost silently: it is sent (and its spool file removed), or kept under
// a name that is not sent twice, with the reason in the log file its first line names.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"
#include "platform/border.h"
#include "platform/directory.h"
#include "platform/owner_rights.h"
#include "platform/path_names.h"
#include "platform/posixfile.h"
#include "platform/system_log.h"
#include "programs/yzsendm/spool.h"

namespace {

const char kHelp[] =
    "Usage: yzsendm /d FILE [/cp N] [--tries N] [--wait S]\n"
    "       yzsendm --retry DIR [--tries N] [--wait S]\n"
    "       yzsendm --help\n"
    "\n"
    "Sends the spool file FILE that SendMailEx wrote, and removes it once the server\n"
    "accepted the mail. The file holds six lines ended by CR LF, then the body:\n"
    "  1 log file (empty: no log)   2 server   3 to   4 from   5 subject\n"
    "  6 attachments, separated by TAB\n"
    "in the code page N (default 932; SendMailEx passes the object's CodePage). The\n"
    "forms of server, to, from and the attachments are those of SendMail (README).\n"
    "The file must be a regular file of this user, readable by nobody else; a symbolic\n"
    "link, another user's file, an empty or truncated file is refused and left alone.\n"
    "The server line never holds a password: password-file=FILE names a file whose\n"
    "first line is the password, read when the mail is sent. A server line with\n"
    "password= is refused and the file left alone (SendMailEx never writes one).\n"
    "\n"
    "A temporary failure (no connection, no answer, a 4xx reply) is tried again up to\n"
    "--tries times in all (default 4), waiting --wait seconds (default 30) and twice as\n"
    "long after each further failure. So is a mail whose end got no reply: the server\n"
    "may have taken it, and a mail sent twice is better than one lost. A final\n"
    "failure, or the last temporary one, keeps the file as FILE.cpN.held. --retry DIR\n"
    "sends every *.held file of DIR again the same way (it renames a file to .sending\n"
    "while it works on it, so that two runs never send one mail twice) and removes\n"
    "what it delivers.\n"
    "\n"
    "When line 1 names a log file, one line is appended for every attempt:\n"
    "  TIME<TAB>SPOOL FILE<TAB>RECIPIENTS<TAB>RESULT\n"
    "with RESULT \"sent\", \"failed, trying again: REASON\", \"kept as NAME: REASON\" or\n"
    "\"refused: REASON\". The same goes to syslog (the journal), facility mail, with or\n"
    "without a log file. Passwords never appear in either.\n"
    "Run as root, --retry sends each file as its owner (the owner's rights read the\n"
    "password file and write the log), so one timer serves the shared spool folder.\n"
    "Environment: YZSENDM_TRIES and YZSENDM_WAIT give the defaults of --tries, --wait.\n"
    "Exit status: 0 sent (every file, with --retry), 1 kept, 2 refused or bad usage.\n";

struct Settings {
  // The code page for /d only; Retry takes it from each file's name instead.
  unsigned codepage = 932;
  int tries = 4;
  // Seconds before the second attempt; a double, so fractions such as 0.5 work.
  double wait = 30;
};

// Ordered by severity: Retry keeps the largest value it meets, and main returns it as the exit
// status.
enum Outcome { kSent = 0, kKept = 1, kRefused = 2 };

// The attempt to syslog (facility mail, in UTF-8): an administrator sees held mail in
// the journal whether or not the script named a log file.
void SysLog(LogLevel level, const std::string& spool, const std::string& to, const std::string& result,
            unsigned codepage) {
  std::string line = FromSystemText(spool.data(), spool.size(), codepage) + ": to " + to + ": " + result;
  std::string text = ToSystemText(line.data(), line.size(), codepage);
  WriteSystemLog(level, text.c_str());
}

// Appends one line to the log file (text of the spool's code page, like the line).
void Log(const std::string& logfile, const std::string& spool, const std::string& to, const std::string& result,
         unsigned codepage, LogLevel level) {
  SysLog(level, spool, to, result, codepage);
  if (logfile.empty()) return;
  std::string name = ToSystemText(logfile.data(), logfile.size(), codepage);
  int fd = OpenDescriptor(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct tm t = {};
  LocalCalendarTime(time(nullptr), &t);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
  std::string line = std::string(stamp) + "\t" + FromSystemText(spool.data(), spool.size(), codepage) + "\t" + to +
                     "\t" + result + "\n";
  // One write: lines of concurrent senders never interleave.
  ssize_t n = write(fd, line.data(), static_cast<unsigned>(line.size()));
  (void)n;
  close(fd);
}

void Pause(double seconds) {
  if (seconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Sends the spool file at path (named shown in the log); on failure it is renamed to
// keep (path itself when equal).
Outcome SendSpool(const std::string& path, const std::string& shown, const std::string& keep, unsigned codepage,
                  const Settings& s) {
  SpoolMail mail;
  std::string why;
  if (!ReadSpool(path, &mail, &why)) {
    fprintf(stderr, "yzsendm: %s: refused: %s\n", shown.c_str(), why.c_str());
    Log(mail.logfile, shown, mail.to, "refused: " + why, codepage, LogLevel::kError);
    return kRefused;
  }
  YzMail m{mail.server.c_str(), mail.to.c_str(), mail.from.c_str(), mail.subject.c_str(),
           mail.body.c_str(), mail.files.c_str(), codepage};
  char msg[YZ_SENDMAIL_MSG_SIZE];
  double wait = s.wait;
  for (int attempt = 1;; ++attempt) {
    int status = YzSendMailStatus(&m, msg, sizeof msg);
    if (status == YZ_MAIL_SENT) {
      if (unlink(path.c_str()) != 0) fprintf(stderr, "yzsendm: %s: sent, but not removed\n", shown.c_str());
      Log(mail.logfile, shown, mail.to, "sent", codepage, LogLevel::kInfo);
      return kSent;
    }
    if (status == YZ_MAIL_TRY_LATER && attempt < s.tries) {
      Log(mail.logfile, shown, mail.to, std::string("failed, trying again: ") + msg, codepage, LogLevel::kNotice);
      Pause(wait);
      wait *= 2;
      continue;
    }
    break;
  }
  std::string result;
  if (keep == path || RenameOver(path.c_str(), keep.c_str()) == 0) {
    result = "kept as " + FromSystemText(keep.data(), keep.size(), codepage) + ": " + msg;
  } else {
    result = "kept as " + FromSystemText(path.data(), path.size(), codepage) + " (not renamed: " + strerror(errno) +
             "): " + msg;
  }
  fprintf(stderr, "yzsendm: %s: %s\n", shown.c_str(), result.c_str());
  Log(mail.logfile, shown, mail.to, result, codepage, LogLevel::kWarning);
  return kKept;
}

// Accepts a whole decimal number from 1 to 65535; an empty text, "932x", "0" and "65536" fail, and
// *out is then left untouched.
bool ParseCodePage(const char* text, unsigned* out) {
  char* end;
  unsigned long v = strtoul(text, &end, 10);
  if (!*text || *end || v == 0 || v > 65535) return false;
  *out = static_cast<unsigned>(v);
  return true;
}

// "NAME.cpN.held" -> N, or 932 for a name without it.
unsigned CodePageOfKept(const std::string& name) {
  // The name must end in ".held", which Retry has checked; a shorter one would make this
  // subtraction wrap. For "a.cp1252.held" held is 8, the last ".cp" is at 1, and the 4 characters
  // from 4 on give 1252.
  size_t held = name.size() - 5;
  size_t cp = name.rfind(".cp", held);
  unsigned v = 932;
  if (cp != std::string::npos && ParseCodePage(name.substr(cp + 3, held - cp - 3).c_str(), &v)) return v;
  return 932;
}

// Sends one held file (renamed to sending) under the rights of its owner when that is
// not the caller: root serving a shared spool folder never reads a password file or
// writes a log with more rights than the user who spooled the mail has.
Outcome SendAsOwner(const std::string& sending, const std::string& held, unsigned codepage, const Settings& s) {
  struct Work {
    const std::string& sending;
    const std::string& held;
    unsigned codepage;
    const Settings& s;
  } work{sending, held, codepage, s};
  std::string why;
  int r = RunWithOwnerRights(
      sending.c_str(),
      [](void* context) {
        auto* w = static_cast<Work*>(context);
        return static_cast<int>(SendSpool(w->sending, w->held, w->held, w->codepage, w->s));
      },
      &work, &why);
  if (!why.empty()) fprintf(stderr, "yzsendm: %s: %s\n", held.c_str(), why.c_str());
  // A child that died or could not be made leaves the file held (renamed back) for the
  // next run rather than lost.
  return r >= kSent && r <= kRefused ? static_cast<Outcome>(r) : kRefused;
}

int Retry(const std::string& dir, const Settings& s) {
  Directory d(dir.c_str());
  std::vector<std::string> entries, names;
  if (!d.ok() || !d.Names(&entries)) {
    fprintf(stderr, "yzsendm: %s: %s\n", dir.c_str(), strerror(errno));
    return kRefused;
  }
  for (const std::string& n : entries) {
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".held") == 0) names.push_back(n);
  }
  int worst = kSent;
  for (const std::string& n : names) {
    std::string held = JoinPath(dir, n), sending = held.substr(0, held.size() - 5) + ".sending";
    if (RenameOver(held.c_str(), sending.c_str()) != 0) continue;  // another run has it
    Outcome o = SendAsOwner(sending, held, CodePageOfKept(n), s);
    if (o == kRefused) RenameOver(sending.c_str(), held.c_str());
    if (o > worst) worst = o;
  }
  return worst;
}

int Usage() {
  fputs("yzsendm: bad usage (yzsendm --help)\n", stderr);
  return kRefused;
}

}  // namespace

int main(int argc, char** argv) {
  OpenSystemLog("yzsendm");
  Settings s;
  if (const char* t = getenv("YZSENDM_TRIES")) s.tries = atoi(t) > 0 ? atoi(t) : s.tries;
  if (const char* w = getenv("YZSENDM_WAIT")) s.wait = atof(w) >= 0 ? atof(w) : s.wait;
  std::string file, retry;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--help" || a == "-h" || a == "/?") {
      fputs(kHelp, stdout);
      return 0;
    } else if ((a == "/d" || a == "-d") && more) {
      file = argv[++i];
    } else if ((a == "/cp" || a == "--cp") && more) {
      if (!ParseCodePage(argv[++i], &s.codepage)) return Usage();
    } else if (a == "--retry" && more) {
      retry = argv[++i];
    } else if (a == "--tries" && more) {
      s.tries = atoi(argv[++i]);
      if (s.tries < 1 || s.tries > 100) return Usage();
    } else if (a == "--wait" && more) {
      s.wait = atof(argv[++i]);
      if (!(s.wait >= 0 && s.wait <= 86400)) return Usage();
    } else {
      return Usage();
    }
  }
  if (file.empty() == retry.empty()) return Usage();
  if (!retry.empty()) return Retry(retry, s);
  std::string keep = file + ".cp" + std::to_string(s.codepage) + ".held";
  return SendSpool(file, file, keep, s.codepage, s);
}
