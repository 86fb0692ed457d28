// Random bytes through getrandom (see random.h).
#include "platform/random.h"

#include <errno.h>
#include <sys/random.h>

// getrandom may give fewer bytes than asked or be interrupted, so the loop continues from p until
// size reaches 0.
bool SystemRandomBytes(void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  while (size) {
    ssize_t n = getrandom(p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
