// Array storage: the heap, until an array grows to kOwnPages bytes or more; from then on
// an anonymous mapping of its own.
#include "platform/array_storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/hugepages.h"

namespace {

constexpr size_t kOwnPages = 1u << 20;

// From this size on the pages are asked to be huge ones where the system has them: a
// block of its own is written whole (a byte array filled as it grows), and a fault per
// 4 KiB page costs more than the copy into it. The whole mapping at once, so that it
// stays one mapping that mremap can move.
constexpr size_t kHugeFrom = 8u << 20;

void AdviseHuge(void* p, size_t length) {
#ifdef MADV_HUGEPAGE
  if (length >= kHugeFrom) madvise(p, length, MADV_HUGEPAGE);
#else
  (void)p;
  (void)length;
#endif
}

size_t PageRound(size_t n) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (std::max<size_t>(n, 1) + page - 1) / page * page;
}

}  // namespace

namespace {

// A zeroed block of pages of its own.
bool NewOwnPages(size_t bytes, ArrayStorage* s) {
  const size_t length = PageRound(bytes);
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  AdviseHuge(p, length);
  s->data = p;
  s->mapped = length;
  return true;
}

}  // namespace

bool NewArrayStorage(size_t bytes, ArrayStorage* s) {
  // The heap's, whatever the size: it may give back memory the process freed before.
  // A large block is fresh pages that its elements will fill: in huge pages they take a
  // fault each 2 MiB rather than each 4 KiB.
  s->data = calloc(1, std::max<size_t>(bytes, 1));
  s->mapped = 0;
  if (s->data) AdviseHugePages(s->data, bytes);
  return s->data != nullptr;
}

bool ResizeArrayStorage(ArrayStorage* s, size_t oldBytes, size_t newBytes) {
  if (!s->mapped && (newBytes < kOwnPages || newBytes <= oldBytes)) {
    void* p = realloc(s->data, std::max<size_t>(newBytes, 1));
    if (!p) return false;
    if (newBytes > oldBytes) memset(static_cast<char*>(p) + oldBytes, 0, newBytes - oldBytes);
    s->data = p;
    return true;
  }
  if (!s->mapped) {  // from the heap to pages of its own: one copy, the last of the block
    ArrayStorage grown;
    if (!NewOwnPages(newBytes, &grown)) return false;
    memcpy(grown.data, s->data, std::min(oldBytes, newBytes));
    free(s->data);
    *s = grown;
    return true;
  }
  const size_t length = PageRound(newBytes);
  // What a shrink leaves of its last page is zeroed, so that a later growth reads zero.
  if (newBytes < oldBytes) memset(static_cast<char*>(s->data) + newBytes, 0, std::min(oldBytes, length) - newBytes);
  if (length != s->mapped) {
    void* p = mremap(s->data, s->mapped, length, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    if (s->mapped < kHugeFrom) AdviseHuge(p, length);
    s->data = p;
    s->mapped = length;
  }
  return true;
}

void FreeArrayStorage(const ArrayStorage& s) {
  if (s.mapped) munmap(s.data, s.mapped);
  else free(s.data);
}
