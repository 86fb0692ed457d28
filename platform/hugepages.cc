// Huge pages through madvise(MADV_HUGEPAGE), pages made present through
// MADV_POPULATE_WRITE, pages done with through MADV_DONTNEED.
#include "platform/hugepages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Turns byte ranges into the page-aligned ranges madvise works on and ignores its result, since
// the calls are only hints. Huge-page advice and dropping round inward, to leave memory outside
// the block alone; prefaulting rounds outward. Where the system headers lack an advice, its
// function compiles to nothing.
void AdviseHugePages(void* block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (block && size >= 4 * kHuge) {
    // Only the whole huge pages inside the block.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    // A block at 3 MiB of 8 MiB gives begin 4 MiB and end 10 MiB, so three huge pages are advised.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)block;
  (void)size;
#endif
}

void PrefaultPages(void* block, size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr uintptr_t kPage = 4096;
  // Outward rounding is possible because populating keeps the contents: 100 bytes at address 4000
  // cover 0 to 8192, two pages.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + kPage - 1) & ~(kPage - 1);
  if (block && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)size;
#endif
}

void DropViewPages(const void* block, size_t size) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  constexpr uintptr_t kPage = 4096;
  // Inward, because dropping an edge page would also drop a neighbour's bytes: 9000 bytes at
  // address 100 leave only 4096 to 8192.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kPage - 1);
  if (block && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
  (void)block;
  (void)size;
#endif
}

// The same advice has another outcome here: private anonymous pages come back as zeros, not from a
// file.
void DiscardPages(void* block, size_t size) { DropViewPages(block, size); }
