// Blocks of pages straight from the system (anonymous mappings here, VirtualAlloc on
// Windows), for buffers of megabytes: fresh pages are zero, large blocks are marked for
// huge pages where the system has them (a hint), and growing a block here moves its
// pages without copying them.
#pragma once

#include <cstddef>

// A readable and writable block of size bytes; null when the system has no memory.
void* MapPages(size_t size);
// The block grown (or shrunk) to newSize, its contents kept; it may move. Null when
// memory cannot be had: the block is then left as it was.
void* RemapPages(void* block, size_t oldSize, size_t newSize);
void UnmapPages(void* block, size_t size);
