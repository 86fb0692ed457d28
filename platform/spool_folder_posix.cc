// The spool folder here: the package's, the user's state folder, or YOROZU_SPOOL.
#include "platform/spool_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/border.h"
#include "platform/directory_create.h"
#include "platform/fileapi.h"

namespace {

// Makes each missing folder of path (the system's text), the new ones readable by their
// owner only; the names go to the file calls in the ANSI code page, as the spool file's.
bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = FromSystemText(path.substr(0, slash));
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (slash == std::string::npos) break;
  }
  const DWORD a = GetFileAttributesA(FromSystemText(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string SpoolFolder(std::string* why) {
  const char* set = getenv("YOROZU_SPOOL");
  if (set && *set) {
    if (MakeFolders(set)) return set;
    *why = std::string("spool folder ") + set + " (YOROZU_SPOOL): " + strerror(errno);
    return "";
  }
  const char* system = "/var/spool/yorozu";
  const DWORD a = GetFileAttributesA(system);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && access(system, W_OK | X_OK) == 0)
    return system;
  std::string user;
  if (const char* state = getenv("XDG_STATE_HOME"); state && *state == '/') {
    user = std::string(state) + "/yorozu/spool";
  } else if (const char* home = getenv("HOME"); home && *home == '/') {
    user = std::string(home) + "/.local/state/yorozu/spool";
  } else {
    *why = "no spool folder: /var/spool/yorozu is missing or not writable, and HOME is not set (set YOROZU_SPOOL)";
    return "";
  }
  if (MakeFolders(user)) return user;
  *why = "no spool folder: /var/spool/yorozu is missing or not writable, and " + user + ": " + strerror(errno) +
         " (set YOROZU_SPOOL)";
  return "";
}

HANDLE CreateSpoolFile(const char* name) {
  return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}
