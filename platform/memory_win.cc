// Scratch memory on Windows (memory.h): committed pages of VirtualAlloc, which come
// zeroed.
#include "platform/memory.h"

#include "platform/wintypes.h"

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

char* MapScratch(size_t* bytes) {
  const size_t size = (*bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) return nullptr;
  *bytes = size;
  return static_cast<char*>(p);
}

void UnmapScratch(char* p, size_t) {
  if (p) VirtualFree(p, 0, MEM_RELEASE);
}
