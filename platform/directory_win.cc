// Directories through their paths (see directory.h).
#include "platform/directory.h"

#include <windows.h>
#include <errno.h>

#include "platform/posixfile.h"

Directory::Directory(const char* path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = a == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR;
    return;
  }
  path_ = path;
  if (path_.empty() || (path_.back() != '\\' && path_.back() != '/')) path_ += '\\';
  fd_ = 0;
}

Directory::~Directory() = default;

bool Directory::ok() const { return fd_ >= 0; }

int Directory::Open(const char* name, int flags, int mode) const {
  return OpenDescriptor((path_ + name).c_str(), flags, mode);
}

int Directory::Remove(const char* name) const { return unlink((path_ + name).c_str()); }

int Directory::Link(const char* from, const char* to) const {
  if (LinkNewName((path_ + from).c_str(), (path_ + to).c_str()) != 0) return -1;
  linked_.push_back(to);
  return 0;
}

// None yet: callers write under a temporary name. (A hidden temporary file renamed by
// SetFileInformationByHandle, FileRenameInfo without ReplaceIfExists, would do.)
int Directory::OpenUnnamed() const {
  errno = ENOSYS;
  return -1;
}

int Directory::NameUnnamed(int, const char*) const {
  errno = ENOSYS;
  return -1;
}

bool Directory::Names(std::vector<std::string>* names) const {
  names->clear();
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((path_ + "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const char* n = data.cFileName;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    names->push_back(n);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return true;
}

int Directory::Sync() const {
  // Flushing a whole volume needs an administrator: each file named here instead.
  int result = 0;
  for (const std::string& name : linked_) {
    int fd = OpenDescriptor((path_ + name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || SyncFile(fd) != 0) result = -1;
    if (fd >= 0) close(fd);
  }
  linked_.clear();
  return result;
}
