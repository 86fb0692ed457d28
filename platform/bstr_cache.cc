// Slabs for small BSTR blocks: a bump pointer per thread, a count of live blocks per
// slab, and a tag in front of every block.
#include "platform/bstr_cache.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/hugepages.h"
#include "platform/sanitizer.h"

#if defined(YZ_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define YZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define YZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
constexpr bool kDefaultOn = false;
#else
#define YZ_POISON(p, n) ((void)(p), (void)(n))
#define YZ_UNPOISON(p, n) ((void)(p), (void)(n))
constexpr bool kDefaultOn = true;
#endif

namespace bstrcache {
namespace {

constexpr size_t kSlab = 64 * 1024;      // size and alignment of a slab
constexpr size_t kLargest = 1024;        // larger blocks (tag included) come from malloc
// A tag: kFromMalloc, or kFromSlab with the block's size in 8-byte units below it.
constexpr uint32_t kFromMalloc = 0x4D616C6Cu;
constexpr uint32_t kFromSlab = 0x5A5A0000u;
// Added to a slab's live count while a thread fills it, so that it cannot reach zero.
constexpr uint64_t kFilling = uint64_t{1} << 40;

struct alignas(16) Slab {
  // kFilling (while filled) + blocks handed out - blocks released.
  std::atomic<uint64_t> live;
  // Only the filling thread touches these.
  size_t used;     // bytes carved, header included
  uint64_t handed;  // blocks handed out since the slab was (re)started
};
constexpr size_t kFirst = sizeof(Slab);

std::atomic<bool> enabled{kDefaultOn};

Slab* NewSlab() {
  void* p = aligned_alloc(kSlab, kSlab);
  if (!p) return nullptr;
  // Slabs are filled one after the other: their pages made present at once cost a
  // system call a slab instead of a page fault every 4 KiB.
  PrefaultPages(p, kSlab);
  auto* s = new (p) Slab;
  s->live.store(kFilling, std::memory_order_relaxed);
  s->used = kFirst;
  s->handed = 0;
  YZ_POISON(static_cast<char*>(p) + kFirst, kSlab - kFirst);
  return s;
}

void FreeSlab(Slab* s) {
  YZ_UNPOISON(reinterpret_cast<char*>(s), kSlab);
  s->~Slab();
  free(s);
}

// The slab this thread carves from; given up when the thread ends.
struct Filler {
  Slab* slab = nullptr;
  // Stops filling: the slab is freed now if none of its blocks is alive, else by the
  // release of its last block.
  void Retire() {
    if (!slab) return;
    uint64_t drop = kFilling - slab->handed;
    if (slab->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) FreeSlab(slab);
    slab = nullptr;
  }
  ~Filler() { Retire(); }
};
thread_local Filler filler;

void* Tagged(char* p, uint32_t tag) {
  memcpy(p, &tag, 4);
  return p + 4;
}

}  // namespace

void SetEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

void* Allocate(size_t bytes) {
  size_t n = (bytes + 4 + 7) & ~size_t{7};
  if (n > kLargest || !enabled.load(std::memory_order_relaxed)) {
    auto* p = static_cast<char*>(malloc(bytes + 4));
    // A long text (8 MiB and more) is written once from end to end: in huge pages it
    // takes a few page faults, not one for every 4 KiB.
    if (p) AdviseHugePages(p, bytes + 4);
    return p ? Tagged(p, kFromMalloc) : nullptr;
  }
  Slab* s = filler.slab;
  if (!s || s->used + n > kSlab) {
    if (s && s->live.load(std::memory_order_acquire) == kFilling - s->handed) {
      // Every block carved so far was released, so no other thread can touch the
      // count: start the slab over, the count back at kFilling for handed = 0.
      s->live.store(kFilling, std::memory_order_relaxed);
      s->used = kFirst;
      s->handed = 0;
    } else {
      filler.Retire();
      s = NewSlab();
      if (!s) return nullptr;
      filler.slab = s;
    }
  }
  char* p = reinterpret_cast<char*>(s) + s->used;
  s->used += n;
  ++s->handed;
  YZ_UNPOISON(p, n);
  return Tagged(p, kFromSlab | static_cast<uint32_t>(n / 8));
}

void Release(void* block) {
  if (!block) return;
  char* p = static_cast<char*>(block) - 4;
  uint32_t tag;
  memcpy(&tag, p, 4);
  if ((tag & 0xFFFF0000u) != kFromSlab) {
    free(p);
    return;
  }
  auto* s = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kSlab} - 1));
  memset(p, 0, 4);  // a second release of the same block is then not taken for a slab block
  YZ_POISON(p, (tag & 0xFFFFu) * 8);
  if (s->live.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeSlab(s);
}

}  // namespace bstrcache
