// yorozu debug-console: creates the debug console file that Debug appends to, prints
// what is appended as it arrives, and removes the file when it ends (Ctrl-C, SIGTERM,
// SIGHUP). The file is $YOROZU_DEBUG_CONSOLE, or yorozu-debug.txt in the temporary
// directory (platform/debug_console.h). Text arrives in the system code page (GetACP)
// with CR LF line ends and is printed as UTF-8 with LF.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/border.h"
#include "platform/codepage.h"
#include "platform/debug_console.h"
#include "platform/systime.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

// Prints complete lines of pending (keeping an unfinished one, up to a bound), as UTF-8.
void Print(std::string* pending, bool all) {
  size_t end = all ? pending->size() : pending->rfind('\n');
  if (end == std::string::npos) {
    if (pending->size() < 65536) return;
    end = pending->size();
  } else if (!all) {
    ++end;
  }
  std::string text = pending->substr(0, end);
  pending->erase(0, end);
  std::string out;
  UINT acp = GetACP();
  if (acp == CP_UTF8 || text.empty()) {
    out = text;
  } else {
    int units = MultiByteToWideChar(acp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::basic_string<OLECHAR> wide(static_cast<size_t>(units > 0 ? units : 0), OLESTR('\0'));
    if (units > 0) MultiByteToWideChar(acp, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    int bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr) : 0;
    out.assign(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), bytes, nullptr, nullptr);
  }
  std::string lf;
  lf.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i)
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf.push_back(out[i]);
  fwrite(lf.data(), 1, lf.size(), stdout);
  fflush(stdout);
}

}  // namespace

int CommandDebugConsole(int argc, char** argv) {
  (void)argv;
  if (argc != 0) {
    fputs("yorozu: debug-console takes no arguments\n", stderr);
    return 2;
  }
  std::string path = ToSystemText(DebugConsolePath());
  // Readable and writable by this user only: debugging output may hold secrets.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fprintf(stderr, "yorozu: cannot create %s: %s%s\n", path.c_str(), strerror(errno),
            errno == EEXIST ? " (another debug console? remove the file if not)" : "");
    return 1;
  }
  struct stat mine;
  fstat(fd, &mine);
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  fprintf(stderr, "yorozu: debug console on %s (Ctrl-C ends it)\n", path.c_str());

  std::string pending;
  off_t offset = 0;
  static char buffer[65536];
  int status = 0;
  while (!stopRequested) {
    struct stat now, named;
    if (fstat(fd, &now) != 0) break;
    if (stat(path.c_str(), &named) != 0 || named.st_ino != mine.st_ino || named.st_dev != mine.st_dev) {
      fprintf(stderr, "yorozu: %s was removed or replaced\n", path.c_str());
      status = 1;
      break;
    }
    if (now.st_size < offset) {  // DebugClear
      Print(&pending, true);
      fputs("-- cleared --\n", stderr);
      offset = 0;
    }
    bool read = false;
    while (offset < now.st_size) {
      ssize_t n = pread(fd, buffer, sizeof buffer, offset);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      offset += n;
      read = true;
      Print(&pending, false);
    }
    if (!read) Sleep(100);
  }
  Print(&pending, true);
  struct stat named;
  if (stat(path.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev)
    unlink(path.c_str());
  close(fd);
  return status;
}
