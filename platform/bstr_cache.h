// Storage of BSTR blocks. Small blocks are carved in order from 64 KB slabs that the
// calling thread fills, so that making many small strings costs no malloc each and
// their texts lie together; a slab goes back to the system when the last of its blocks
// is freed (a slab that its thread still fills is reused in place instead). On Linux,
// once a process has made 2 MiB of slabs, further slabs are carved from 2 MiB chunks in
// huge pages (fresh memory made present a huge page at a time); such a slab's pages go
// back when it is freed, and the chunk when none of its slabs is left. Larger
// blocks come from malloc, those of 8 MiB and more advised into huge pages (platform/
// hugepages.h). A tag before each block says where it came from, so a block
// can be released from any thread and any module.
#pragma once

#include <cstddef>

namespace bstrcache {

// A block of bytes bytes, 4-aligned, uninitialised; null when memory is short.
void* Allocate(size_t bytes);
// Gives back a block from Allocate; null is allowed.
void Release(void* block);

// Gives back many blocks: Add is Release, except that the live counts of their slabs
// are brought down once a slab (at the latest when the batch ends) rather than once a
// block, which is what releasing a million strings costs. For one thread.
class ReleaseBatch {
 public:
  ReleaseBatch() = default;
  ReleaseBatch(const ReleaseBatch&) = delete;
  ReleaseBatch& operator=(const ReleaseBatch&) = delete;
  ~ReleaseBatch();
  void Add(void* block);

 private:
  struct Pending;
  Pending* pending_ = nullptr;  // by slab; made after the first few blocks
  size_t added_ = 0;
};

// Whether small blocks come from slabs (the default, but off in sanitizer builds so
// that every string is checked on its own). For tests; blocks made either way stay
// releasable.
void SetEnabled(bool on);

}  // namespace bstrcache
