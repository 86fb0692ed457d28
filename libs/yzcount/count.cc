// The access counter: read, add and write back under an exclusive file lock.
#include "libs/yzcount/yzcount.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/border.h"
#include "platform/posixfile.h"

namespace {

constexpr size_t kMaxCountFile = 32;  // a count is at most 19 digits and a line end

// Parses "digits[white space]" (or nothing at all, for a new file). False for anything else.
bool ParseCount(const char* s, size_t n, int64_t* value) {
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  *value = 0;
  if (n > 19) return false;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    int d = s[i] - '0';
    if (*value > (INT64_MAX - d) / 10) return false;
    *value = *value * 10 + d;
  }
  return true;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);  // also releases the lock
  }
};

}  // namespace

extern "C" int32_t Counter(const char* para, int32_t ctr, char* buffer) {
  if (!para || !buffer) return 0;
  std::string path = para;
  int width = 1;
  size_t option = path.find(" :");
  if (option != std::string::npos) {
    std::string digits = path.substr(option + 2);
    path.resize(option);
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    width = std::stoi(digits);
    if (width < 1 || width > 20) return 0;
  }
  if (path.empty()) return 0;
  // The path comes in the ANSI code page; the system names files in UTF-8.
  path = ToSystemText(path);

  Fd f{OpenDescriptor(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644)};
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (LockWholeFile(f.fd) != 0) return 0;

  char text[kMaxCountFile + 1];
  ptrdiff_t got = ReadFileAt(f.fd, text, sizeof text, 0);
  int64_t count;
  if (got < 0 || static_cast<size_t>(got) > kMaxCountFile || !ParseCount(text, static_cast<size_t>(got), &count))
    return 0;
  if (ctr > 0 && count > INT64_MAX - ctr) return 0;
  count += ctr;
  if (count < 0) count = 0;
  if (ctr != 0) {
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", static_cast<long long>(count));
    if (WriteFileAt(f.fd, line, static_cast<size_t>(n), 0) != n || TruncateFile(f.fd, n) != 0) return 0;
  }
  char digits[32];
  int n = snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(count));
  if (n <= 0 || n >= static_cast<int>(sizeof digits)) return 0;
  memcpy(buffer, digits, static_cast<size_t>(n) + 1);
  return n;
}
