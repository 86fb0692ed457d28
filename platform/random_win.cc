// Random bytes through BCryptGenRandom, the system's preferred generator (see random.h).
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

bool SystemRandomBytes(void* buffer, size_t size) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (size) {
    ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (BCryptGenRandom(nullptr, p, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += n;
    size -= n;
  }
  return true;
}
