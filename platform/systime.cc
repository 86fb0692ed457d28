// Time and waiting over the POSIX clocks.
#include "platform/systime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/border.h"

void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  SystemTimeFromTm(tm, static_cast<WORD>(ts.tv_nsec / 1000000), st);
}

DWORD GetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The cast keeps the low 32 bits, which gives the wrap at 2^32; unsigned subtraction of two
  // counts still yields the right interval across one wrap.
  return static_cast<DWORD>(ms);
}

void Sleep(DWORD milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  // 1500 ms becomes 1 s and 500000000 ns.
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal ends nanosleep early with the unslept time written back to ts, so each retry waits
  // only for the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

DWORD GetTempPathA(DWORD size, char* buf) {
  const char* env = getenv("TMPDIR");
  // The system's UTF-8 path, as the caller spells it in the ANSI code page.
  std::string dir = env && *env ? FromSystemText(env, strlen(env)) : "/tmp";
  if (dir.back() != '/') dir.push_back('/');
  // For "/tmp/" the size must be at least 6; with 5, nothing is copied and 6 is returned.
  if (!buf || dir.size() + 1 > size) return static_cast<DWORD>(dir.size() + 1);
  memcpy(buf, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}
