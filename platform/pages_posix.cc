// Anonymous mappings (see pages.h).
#include "platform/pages.h"

#include <sys/mman.h>

void* MapPages(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, size, MADV_HUGEPAGE);  // a hint: without it the block still works
  return p;
}

void* RemapPages(void* block, size_t oldSize, size_t newSize) {
  void* p = mremap(block, oldSize, newSize, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, newSize, MADV_HUGEPAGE);
  return p;
}

void UnmapPages(void* block, size_t size) { munmap(block, size); }
