// Unique temporary file names with the Win32 name GetTempFileNameA.
#pragma once

#include "platform/wintypes.h"

#if defined(_WIN32)

#include <cstring>

// kernel32's GetTempFileNameA (unique 0: DIR\PPPhhhh.tmp created new), with the size of
// out as here: 0 with ERROR_BUFFER_OVERFLOW (out empty) when the path does not fit.
inline UINT GetTempFileNameA(const char* dir, const char* prefix, UINT unique, char* out,
                             DWORD outSize) {
  char path[MAX_PATH + 1];
  UINT n = ::GetTempFileNameA(dir, prefix, unique, path);
  if (n == 0) return 0;
  size_t len = std::strlen(path);
  if (len >= outSize) {
    if (unique == 0) DeleteFileA(path);
    if (outSize > 0) out[0] = '\0';
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::memcpy(out, path, len + 1);
  return n;
}

#else  // Linux

// With unique 0: creates a new empty file DIR/PPPxxxxxx.tmp (PPP: up to three bytes of
// prefix, xxxxxx: random letters and digits), exclusively (O_EXCL, never through a
// symbolic link) with mode 0600, and writes its path into out. With another unique,
// only writes the name DIR/PPPhhhh.tmp (hhhh: unique in hexadecimal) and creates
// nothing. dir may end with '/' or not. out holds outSize bytes (Win32 callers pass
// MAX_PATH, 260). Returns the unique number used (never 0), or 0 with the error:
// ERROR_DIRECTORY when dir is not a directory that can be written, ERROR_BUFFER_OVERFLOW
// when the path does not fit (out is then the empty string), or the mapped errno.
UINT GetTempFileNameA(const char* dir, const char* prefix, UINT unique, char* out, DWORD outSize = 260);

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_DIRECTORY = 267;

#endif  // !_WIN32
