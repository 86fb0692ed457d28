// SecureZeroMemory: zeroes a block in a way the compiler cannot drop as a dead store,
// for state that held a secret or a digest of one (explicit_bzero here).
#pragma once

#include <cstddef>
#include <cstring>

inline void* SecureZeroMemory(void* block, size_t size) {
  explicit_bzero(block, size);
  return block;
}
