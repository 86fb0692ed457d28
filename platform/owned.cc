// The holders' calls into the system.
#include "platform/owned.h"

#include <unistd.h>

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool UniqueFd::Close() {
  int fd = release();
  return fd < 0 || ::close(fd) == 0;
}
