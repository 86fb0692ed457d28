// Directories through their descriptors (see directory.h).
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

Directory::Directory(const char* path) : fd_(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

Directory::~Directory() {
  if (fd_ >= 0) close(fd_);
}

bool Directory::ok() const { return fd_ >= 0; }

int Directory::Open(const char* name, int flags, int mode) const { return openat(fd_, name, flags, mode); }

int Directory::Remove(const char* name) const { return unlinkat(fd_, name, 0); }

int Directory::Link(const char* from, const char* to) const { return linkat(fd_, from, fd_, to, 0); }

int Directory::OpenUnnamed() const {
#ifdef O_TMPFILE
  return openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int Directory::NameUnnamed(int fd, const char* name) const {
  // By the descriptor itself where allowed (AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH),
  // else by its /proc/self/fd name; which one, learnt at the first try.
  static std::atomic<int> byDescriptor{-1};
  if (byDescriptor.load(std::memory_order_relaxed) != 0) {
    if (linkat(fd, "", fd_, name, AT_EMPTY_PATH) == 0) {
      byDescriptor.store(1, std::memory_order_relaxed);
      return 0;
    }
    if (errno != EPERM && errno != ENOENT) return -1;
    byDescriptor.store(0, std::memory_order_relaxed);
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, fd_, name, AT_SYMLINK_FOLLOW);
}

bool Directory::Names(std::vector<std::string>* names) const {
  names->clear();
  // A descriptor of its own: readdir moves it, and closedir closes it.
  int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return false;
  }
  while (struct dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    names->push_back(n);
  }
  closedir(d);
  return true;
}

int Directory::Sync() const { return syncfs(fd_); }
