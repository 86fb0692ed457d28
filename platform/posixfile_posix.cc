// Files through the C library of Linux (see posixfile.h).
#include "platform/posixfile.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

// Thin calls into the Linux C library, most of them one system call whose result and errno pass
// straight through. They keep no state between calls: the caller owns each descriptor and closes
// it.
int OpenDescriptor(const char* path, int flags, int mode) { return open(path, flags, mode); }

int CreateUniqueFile(std::string* path) { return mkostemp(path->data(), O_CLOEXEC); }

ptrdiff_t ReadFileAt(int fd, void* buffer, size_t size, int64_t offset) {
  return pread(fd, buffer, size, static_cast<off_t>(offset));
}

ptrdiff_t WriteFileAt(int fd, const void* data, size_t size, int64_t offset) {
  return pwrite(fd, data, size, static_cast<off_t>(offset));
}

int TruncateFile(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)); }

int SyncFile(int fd) { return fsync(fd); }

int ShareForReading(int fd) { return fchmod(fd, 0644); }

int LockWholeFile(int fd) {
  // Zero l_start and l_len cover the file from its start to whatever end it grows to, and an
  // open-file lock requires l_pid to be 0.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLKW, &lock);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : 0;
}

int LinkNewName(const char* from, const char* to) { return link(from, to); }

int RenameToNewName(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int RenameOver(const char* from, const char* to) { return rename(from, to); }

int StatNoFollow(const char* path, struct stat* st) { return lstat(path, st); }

bool IsPrivateFileOfUser(int fd) {
  struct stat st;
  // No bit for group or others may be set: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
  // fails.
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool LocalCalendarTime(time_t t, struct tm* out, long* utcOffset) {
  if (!localtime_r(&t, out)) return false;
  if (utcOffset) *utcOffset = out->tm_gmtoff;
  return true;
}
