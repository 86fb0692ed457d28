// Paths on Windows: '\' and '/' separate, walked character by character in the ANSI code
// page, so that a trail byte 0x5C is not taken for a backslash.
#include <windows.h>

#include "platform/path_names.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool IsRelativePath(const char* path) {
  if (!path || !*path || IsDBCSLeadByte(static_cast<BYTE>(path[0]))) return true;
  return !(path[0] == '\\' || path[1] == ':');
}

size_t LastSeparator(const char* path, size_t n) {
  size_t last = n;
  for (size_t i = 0; i < n; ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < n) {
      ++i;  // its trail byte
    } else if (IsSeparator(path[i])) {
      last = i;
    }
  }
  return last;
}

bool EndsInSeparator(const char* path, size_t n) { return n > 0 && LastSeparator(path, n) == n - 1; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || EndsInSeparator(folder.data(), folder.size())) return folder + name;
  return folder + kPathSeparator + name;
}
