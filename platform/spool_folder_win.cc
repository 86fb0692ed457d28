// The spool folder on Windows: YOROZU_SPOOL, else the user's temporary folder. What this
// makes carries a protected access list with one entry, the process's user.
#include <windows.h>

#include <sddl.h>

#include <cstdlib>
#include <string>

#include "platform/error_text_win.h"
#include "platform/path_names.h"
#include "platform/spool_folder.h"

namespace {

// A security descriptor that gives the process's user all access and nobody else any
// (for a folder, inherited by what is made in it); freed with LocalFree.
class OwnerOnly {
 public:
  explicit OwnerOnly(bool folder) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    char buffer[256];
    DWORD size = 0;
    char* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      const std::string sddl = std::string("D:P(A;") + (folder ? "OICI" : "") + ";FA;;;" + sid + ")";
      LocalFree(sid);
      if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                nullptr))
        descriptor_ = nullptr;
    }
    const DWORD error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
  }
  ~OwnerOnly() {
    if (descriptor_) LocalFree(descriptor_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  // Null when the descriptor could not be made (GetLastError says why).
  SECURITY_ATTRIBUTES* attributes() {
    if (!descriptor_) return nullptr;
    sa_ = {sizeof sa_, descriptor_, FALSE};
    return &sa_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES sa_{};
};

bool IsFolder(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes each missing folder of path, the new ones private to the user; false with the
// last error.
bool MakeFolders(const std::string& path) {
  OwnerOnly security(true);
  SECURITY_ATTRIBUTES* sa = security.attributes();
  if (!sa) return false;
  size_t at = 0;
  // Past a drive ("C:\") or a share ("\\server\share\"), which are not made.
  if (path.size() >= 2 && path[1] == ':') at = 2;
  else if (path.rfind("\\\\", 0) == 0) at = path.find_first_of(kPathSeparators, path.find_first_of(kPathSeparators, 2) + 1);
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    const bool end = i == path.size();
    const bool lead = !end && IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size();
    if (end || (!lead && (path[i] == '\\' || path[i] == '/'))) {
      if (i > at && !part.empty() && !IsFolder(part) && !CreateDirectoryA(part.c_str(), sa) &&
          GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    }
    if (end) break;
    part += path[i];
    if (lead) part += path[++i];
  }
  if (IsFolder(path)) return true;
  SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

}  // namespace

std::string SpoolFolder(std::string* why) {
  const char* set = getenv("YOROZU_SPOOL");
  if (set && *set) {
    if (MakeFolders(set)) return set;
    *why = std::string("spool folder ") + set + " (YOROZU_SPOOL): " + ErrorText(GetLastError());
    return "";
  }
  char temp[512];
  const DWORD n = GetTempPathA(sizeof temp, temp);
  const std::string folder = n >= 3 && n < sizeof temp ? std::string(temp, n) : std::string(kFallbackTempFolder);
  if (IsFolder(folder)) return folder;
  *why = "no spool folder: " + folder + ": " + ErrorText(GetLastError()) + " (set YOROZU_SPOOL)";
  return "";
}

HANDLE CreateSpoolFile(const char* name) {
  OwnerOnly security(false);
  SECURITY_ATTRIBUTES* sa = security.attributes();
  if (!sa) return INVALID_HANDLE_VALUE;
  return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, sa, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}
