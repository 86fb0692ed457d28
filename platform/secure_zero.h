// SecureZeroMemory: zeroes a block in a way the compiler cannot drop as a dead store,
// for state that held a secret or a digest of one (explicit_bzero here). On Windows it
// is the system's own.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/wintypes.h"

#if !defined(_WIN32)
inline void* SecureZeroMemory(void* block, size_t size) {
  explicit_bzero(block, size);
  return block;
}
#endif
