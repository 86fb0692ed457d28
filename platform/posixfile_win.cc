// Files through the C runtime of Windows and kernel32 (see posixfile.h). Names are in
// the ANSI code page, as the ...A functions take them.
#include "platform/posixfile.h"

#include <windows.h>
#include <aclapi.h>
#include <errno.h>
#include <share.h>
#include <stdio.h>

#include "platform/random.h"

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// errno for the last Win32 error of a kernel32 call.
int SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: errno = EACCES; break;
    case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: errno = EINVAL; break;
    default: errno = EIO; break;
  }
  return -1;
}

// Where a read or write at offset starts, for ReadFile and WriteFile.
OVERLAPPED AtOffset(int64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// How much of size one call moves: at most 1 GiB (the count is a DWORD; the caller
// goes on after a short transfer).
DWORD OneCall(size_t size) { return size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size); }

}  // namespace

int OpenDescriptor(const char* path, int flags, int mode) {
  int fd = -1;
  const int permission = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  // Others may read, write and remove it while it is open, as on Linux.
  errno_t e = _sopen_s(&fd, path, flags | O_BINARY, _SH_DENYNO, permission);
  if (e != 0) {
    // A folder does not open as a file here: say so, as the system's own EISDIR does.
    DWORD a = e == EACCES ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    errno = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : e;
    return -1;
  }
  return fd;
}

int CreateUniqueFile(std::string* path) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  if (path->size() < 6) {
    errno = EINVAL;
    return -1;
  }
  const size_t at = path->size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (!SystemRandomBytes(r, sizeof r)) {
      errno = EIO;
      return -1;
    }
    for (size_t i = 0; i < 6; ++i) (*path)[at + i] = kAlphabet[r[i] % (sizeof kAlphabet - 1)];
    int fd = OpenDescriptor(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A read or write at an offset moves a synchronous handle's position on Windows: the
// position is put back, so that a reader of the same descriptor is not disturbed.
class KeepPosition {
 public:
  explicit KeepPosition(int fd) : fd_(fd), at_(_lseeki64(fd, 0, SEEK_CUR)) {}
  ~KeepPosition() {
    if (at_ >= 0) _lseeki64(fd_, at_, SEEK_SET);
  }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  int fd_;
  __int64 at_;
};

ptrdiff_t ReadFileAt(int fd, void* buffer, size_t size, int64_t offset) {
  KeepPosition keep(fd);
  OVERLAPPED at = AtOffset(offset);
  DWORD got = 0;
  if (!ReadFile(HandleOf(fd), buffer, OneCall(size), &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return SetErrnoFromLastError();
  }
  return got;
}

ptrdiff_t WriteFileAt(int fd, const void* data, size_t size, int64_t offset) {
  KeepPosition keep(fd);
  OVERLAPPED at = AtOffset(offset);
  DWORD put = 0;
  if (!WriteFile(HandleOf(fd), data, OneCall(size), &put, &at)) return SetErrnoFromLastError();
  return put;
}

int TruncateFile(int fd, int64_t size) {
  errno_t e = _chsize_s(fd, size);
  if (e != 0) {
    errno = e;
    return -1;
  }
  return 0;
}

int SyncFile(int fd) { return FlushFileBuffers(HandleOf(fd)) ? 0 : SetErrnoFromLastError(); }

int ShareForReading(int) { return 0; }

int LockWholeFile(int fd) {
  OVERLAPPED whole = {};
  if (!LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    return SetErrnoFromLastError();
  return 0;
}

int LinkNewName(const char* from, const char* to) {
  return CreateHardLinkA(to, from, nullptr) ? 0 : SetErrnoFromLastError();
}

int RenameToNewName(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
  return MoveFileExA(from, to, 0) ? 0 : SetErrnoFromLastError();
}

int RenameOver(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : SetErrnoFromLastError();
}

int StatNoFollow(const char* path, struct stat* st) { return stat(path, st); }

bool IsPrivateFileOfUser(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(HandleOf(fd), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  bool mine = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    char buffer[256];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
      mine = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return mine;
}

bool LocalCalendarTime(time_t t, struct tm* out, long* utcOffset) {
  if (localtime_s(out, &t) != 0) return false;
  if (utcOffset) {
    struct tm copy = *out;
    *utcOffset = static_cast<long>(_mkgmtime(&copy) - t);  // the local fields read as UTC
  }
  return true;
}
