// VirtualAlloc (see pages.h). Large pages need a privilege that services rarely hold:
// ordinary pages; a block grows by a copy into a new one.
#include "platform/pages.h"

#include <windows.h>

#include <cstring>

void* MapPages(size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void* RemapPages(void* block, size_t oldSize, size_t newSize) {
  void* p = MapPages(newSize);
  if (!p) return nullptr;
  std::memcpy(p, block, oldSize < newSize ? oldSize : newSize);
  VirtualFree(block, 0, MEM_RELEASE);
  return p;
}

void UnmapPages(void* block, size_t) { VirtualFree(block, 0, MEM_RELEASE); }
