// Temporary file names over open(O_EXCL) and getrandom.
#include "platform/tempfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/border.h"

// Builds a temporary file path in one of two ways. A nonzero unique only formats a name; zero
// draws random names until an exclusive open creates one. Past the argument check, out is emptied
// first and again on later failures, so a failed call leaves no partial path.
UINT GetTempFileNameA(const char* dir, const char* prefix, UINT unique, char* out, DWORD outSize) {
  if (!out || outSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  out[0] = 0;
  if (!dir || !*dir) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  char pre[4] = {};
  // At most three bytes are copied into four zeroed ones, so the terminator is always there.
  if (prefix) strncpy(pre, prefix, 3);
  size_t len = strlen(dir);
  const char* sep = dir[len - 1] == '/' ? "" : "/";
  if (unique != 0) {
    // Only the low 16 bits reach the name: 0x12345 gives "2345", though the full value is
    // returned.
    int n = snprintf(out, outSize, "%s%s%s%04X.tmp", dir, sep, pre, unique & 0xFFFF);
    // snprintf's count leaves out the NUL, so a count equal to outSize already means truncation.
    if (n < 0 || static_cast<DWORD>(n) >= outSize) {
      out[0] = 0;
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    return unique;
  }
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
      SetLastError(Win32ErrorFromErrno(errno));
      return 0;
    }
    char stem[7];
    UINT number = 0;
    for (int i = 0; i < 6; ++i) {
      stem[i] = kAlphabet[r[i] % 36];
      // Reads the six characters as a base-36 number; the largest, 36^6 - 1 = 2176782335, fits in
      // 32 bits.
      number = number * 36 + r[i] % 36;
    }
    stem[6] = 0;
    int n = snprintf(out, outSize, "%s%s%s%s.tmp", dir, sep, pre, stem);
    if (n < 0 || static_cast<DWORD>(n) >= outSize) {
      out[0] = 0;
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    int fd = open(ToSystemText(out).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      SetLastError(ERROR_SUCCESS);
      // A stem of six zeros gives number 0, which would read as failure, so 1 is returned.
      return number ? number : 1;
    }
    // Only a name already taken is worth another try; other errors would repeat.
    if (errno != EEXIST) {
      int e = errno;
      out[0] = 0;
      SetLastError(e == ENOENT || e == ENOTDIR || e == EACCES || e == EROFS ? ERROR_DIRECTORY : Win32ErrorFromErrno(e));
      return 0;
    }
  }
  out[0] = 0;
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
