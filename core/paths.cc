// Path helpers.
#include "core/paths.h"

#include <cstdio>
#include <cstring>

#include "platform/fileapi.h"
#include "platform/path_names.h"
#include "platform/systime.h"

// Builds time-stamped names by trying one counter after another until ProbeFile reports no file
// under the name.
int ProbeFile(const char* path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
}

char* MakeStampedName(const char* dir, char* out, size_t outSize) {
  if (!dir || !out || outSize == 0) return nullptr;
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stem[512];
  size_t len = strlen(dir);
  // Becomes an empty string when dir already ends in a separator.
  const char separator[2] = {EndsInSeparator(dir, len) ? '\0' : kPathSeparator, '\0'};
  int n = snprintf(stem, sizeof stem, "%s%s%d%02d%02d-%02d%02d%02d", dir, separator, t.wYear, t.wMonth, t.wDay,
                   t.wHour, t.wMinute, t.wSecond);
  if (n < 0 || static_cast<size_t>(n) >= sizeof stem) return nullptr;
  for (unsigned long long counter = 0;; ++counter) {
    int m = snprintf(out, outSize, counter < 100 ? "%s%02llu.txt" : "%s%03llu.txt", stem, counter);
    // snprintf returns the length it needed without the terminator, so a result equal to outSize
    // was already cut; out is emptied to leave no partial name.
    if (m < 0 || static_cast<size_t>(m) >= outSize) {
      out[0] = 0;
      return nullptr;
    }
    if (ProbeFile(out) != 1) return out;
  }
}
