// Slabs for small BSTR blocks: a bump pointer per thread, a count of live blocks per
// slab, and a tag in front of every block.
#include "platform/bstr_cache.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/hugepages.h"
#include "platform/sanitizer.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <mutex>
#include <unordered_map>
#endif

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
// A tag: kFromMalloc, or kFromSlab with the block's size in 4-byte units below it.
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
  bool chunked;     // carved from a chunk of huge pages (else from aligned_alloc)
};
constexpr size_t kFirst = sizeof(Slab);

std::atomic<bool> enabled{kDefaultOn};

#if defined(__linux__)
// Once a process has made many slabs, they are carved from 2 MiB chunks advised into
// huge pages: a chunk's memory is then made present by one fault of a huge page instead
// of 4 KiB at a time (the cost of many small strings is mostly their fresh memory). A
// chunk is unmapped when none of its slabs is in use any more and no slab is carved from
// it; a slab freed while others of its chunk live gives its pages back at once.
constexpr size_t kChunk = size_t{2} << 20;
constexpr size_t kSlabsPerChunk = kChunk / kSlab;
constexpr uint64_t kChunksAfter = 32;  // slabs made from aligned_alloc first (2 MiB)

struct Chunks {
  std::mutex lock;
  char* current = nullptr;                       // the chunk slabs are carved from
  size_t next = 0;                               // its next slab
  std::unordered_map<uintptr_t, size_t> inUse;  // chunk -> its slabs in use
};
// Never destroyed, so that a string released during exit still finds it.
Chunks& TheChunks() {
  static Chunks* chunks = new Chunks;
  return *chunks;
}
std::atomic<uint64_t> slabsMade{0};

void* NewChunk() {
  // Twice the size, cut down to one aligned chunk.
  void* p = mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t from = reinterpret_cast<uintptr_t>(p), end = from + 2 * kChunk;
  const uintptr_t at = (from + kChunk - 1) & ~(uintptr_t{kChunk} - 1);
  if (at > from) munmap(p, at - from);
  if (end > at + kChunk) munmap(reinterpret_cast<void*>(at + kChunk), end - (at + kChunk));
  madvise(reinterpret_cast<void*>(at), kChunk, MADV_HUGEPAGE);  // a hint
  return reinterpret_cast<void*>(at);
}

// A slab from the current chunk (a new chunk when it is used up); null when memory is
// short.
void* ChunkSlab() {
  Chunks& c = TheChunks();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!c.current || c.next == kSlabsPerChunk) {
    if (c.current) {
      const auto it = c.inUse.find(reinterpret_cast<uintptr_t>(c.current));
      if (it->second == 0) {
        munmap(c.current, kChunk);
        c.inUse.erase(it);
      }
      c.current = nullptr;
    }
    void* chunk = NewChunk();
    if (!chunk) return nullptr;
    c.current = static_cast<char*>(chunk);
    c.next = 0;
    c.inUse[reinterpret_cast<uintptr_t>(chunk)] = 0;
  }
  ++c.inUse[reinterpret_cast<uintptr_t>(c.current)];
  return c.current + kSlab * c.next++;
}

void ReleaseChunkSlab(void* slab) {
  Chunks& c = TheChunks();
  const uintptr_t chunk = reinterpret_cast<uintptr_t>(slab) & ~(uintptr_t{kChunk} - 1);
  std::lock_guard<std::mutex> guard(c.lock);
  const auto it = c.inUse.find(chunk);
  if (--it->second == 0 && reinterpret_cast<char*>(chunk) != c.current) {
    munmap(reinterpret_cast<void*>(chunk), kChunk);
    c.inUse.erase(it);
    return;
  }
  DiscardPages(slab, kSlab);  // the chunk stays: only this slab's memory goes back
}
#endif

Slab* NewSlab() {
  void* p = nullptr;
  bool chunked = false;
#if defined(__linux__)
  if (slabsMade.fetch_add(1, std::memory_order_relaxed) >= kChunksAfter) {
    p = ChunkSlab();
    chunked = p != nullptr;
  }
#endif
  if (!p) {
    p = aligned_alloc(kSlab, kSlab);
    if (!p) return nullptr;
    // Slabs are filled one after the other: their pages made present at once cost a
    // system call a slab instead of a page fault every 4 KiB.
    PrefaultPages(p, kSlab);
  }
  auto* s = new (p) Slab;
  s->live.store(kFilling, std::memory_order_relaxed);
  s->used = kFirst;
  s->handed = 0;
  s->chunked = chunked;
  YZ_POISON(static_cast<char*>(p) + kFirst, kSlab - kFirst);
  return s;
}

void FreeSlab(Slab* s) {
  YZ_UNPOISON(reinterpret_cast<char*>(s), kSlab);
  const bool chunked = s->chunked;
  s->~Slab();
#if defined(__linux__)
  if (chunked) {
    ReleaseChunkSlab(s);
    return;
  }
#endif
  (void)chunked;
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
  size_t n = (bytes + 4 + 3) & ~size_t{3};  // the tag, and the block rounded to 4 bytes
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
  return Tagged(p, kFromSlab | static_cast<uint32_t>(n / 4));
}

namespace {

// The slab of a block from Allocate, marked released; null (and the block freed) when
// the block came from malloc.
Slab* Unhand(void* block) {
  char* p = static_cast<char*>(block) - 4;
  uint32_t tag;
  memcpy(&tag, p, 4);
  if ((tag & 0xFFFF0000u) != kFromSlab) {
    free(p);
    return nullptr;
  }
  memset(p, 0, 4);  // a second release of the same block is then not taken for a slab block
  YZ_POISON(p, (tag & 0xFFFFu) * 4);
  return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kSlab} - 1));
}

void Drop(Slab* s, uint64_t blocks) {
  if (s->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) FreeSlab(s);
}

}  // namespace

void Release(void* block) {
  if (!block) return;
  if (Slab* s = Unhand(block)) Drop(s, 1);
}

// Slabs by address, direct-mapped: slabs lie mostly side by side in their chunks, so
// that 4096 entries hold those of 256 MiB of strings without two meeting.
struct ReleaseBatch::Pending {
  static constexpr size_t kEntries = 4096;
  struct Entry {
    Slab* slab;
    uint64_t blocks;
  } entry[kEntries];
};

void ReleaseBatch::Add(void* block) {
  if (!block) return;
  Slab* s = Unhand(block);
  if (!s) return;
  // A few blocks are released one by one, without the table.
  if (!pending_ && ++added_ > 64) {
    pending_ = static_cast<Pending*>(calloc(1, sizeof(Pending)));
    if (!pending_) added_ = 0;  // tried again 64 blocks on
  }
  if (!pending_) {
    Drop(s, 1);
    return;
  }
  auto& e = pending_->entry[(reinterpret_cast<uintptr_t>(s) / kSlab) % Pending::kEntries];
  if (e.slab != s) {
    if (e.slab) Drop(e.slab, e.blocks);
    e = {s, 0};
  }
  ++e.blocks;
}

ReleaseBatch::~ReleaseBatch() {
  if (!pending_) return;
  for (auto& e : pending_->entry)
    if (e.slab) Drop(e.slab, e.blocks);
  free(pending_);
}

}  // namespace bstrcache
