// Scratch memory through anonymous mappings.
#include "platform/memory.h"

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

char* MapScratch(size_t* bytes) {
  const size_t size = (*bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, size, MADV_HUGEPAGE);  // a hint: the storage works without it
  *bytes = size;
  return static_cast<char*>(p);
}

void UnmapScratch(char* p, size_t bytes) {
  if (p) munmap(p, bytes);
}
