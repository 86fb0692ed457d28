// The element storage of SAFEARRAYs: blocks from the heap, except those that SafeArrayRedim
// grows large, which get pages of their own, so that growing them further moves their
// pages instead of copying them and the part added reads as zero without being written
// (nothing of it resident until used).
#pragma once

#include <cstddef>

struct ArrayStorage {
  void* data = nullptr;
  size_t mapped = 0;  // 0 for a heap block, else the length of its own pages
};

// A zeroed block of bytes (at least 1); false without memory.
bool NewArrayStorage(size_t bytes, ArrayStorage* s);
// The block holding its first min(oldBytes, newBytes) bytes and zero after them; false
// without memory (the block is then unchanged).
bool ResizeArrayStorage(ArrayStorage* s, size_t oldBytes, size_t newBytes);
void FreeArrayStorage(const ArrayStorage& s);
