// Unnamed files on Linux: O_TMPFILE, then linkat by the descriptor itself (AT_EMPTY_PATH,
// which needs CAP_DAC_READ_SEARCH) or else by its /proc/self/fd name.
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

int OpenUnnamedFile(int dirfd) {
#ifdef O_TMPFILE
  return openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
  (void)dirfd;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int NameUnnamedFile(int fd, int dirfd, const char* name) {
  // Whether linking by the descriptor alone is allowed here, learnt at the first try.
  static std::atomic<int> byDescriptor{-1};
  if (byDescriptor.load(std::memory_order_relaxed) != 0) {
    if (linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) {
      byDescriptor.store(1, std::memory_order_relaxed);
      return 0;
    }
    if (errno != EPERM && errno != ENOENT) return -1;
    byDescriptor.store(0, std::memory_order_relaxed);
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, dirfd, name, AT_SYMLINK_FOLLOW);
}
