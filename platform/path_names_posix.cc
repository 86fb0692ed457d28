// Paths here: '/' is the one separator, and no byte of a double-byte character is one.
#include <cstring>

#include "platform/path_names.h"

bool IsRelativePath(const char* path) { return !path || path[0] != '/'; }

size_t LastSeparator(const char* path, size_t n) {
  for (size_t i = n; i > 0; --i)
    if (path[i - 1] == '/') return i - 1;
  return n;
}

bool EndsInSeparator(const char* path, size_t n) { return n > 0 && path[n - 1] == '/'; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || EndsInSeparator(folder.data(), folder.size())) return folder + name;
  return folder + kPathSeparator + name;
}
