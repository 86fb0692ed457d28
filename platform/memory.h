// Scratch memory mapped from the system for one call: large storage that should not
// come from (or stay in) the heap.
#pragma once

#include <cstddef>

// At least *bytes of zeroed, writable memory, in 2 MiB pages where the system has them
// (a hint: the memory works without them); *bytes becomes the size mapped, a multiple
// of 2 MiB. Null (and *bytes unchanged) when the system refuses. Freed by UnmapScratch
// with that size.
char* MapScratch(size_t* bytes);
void UnmapScratch(char* p, size_t bytes);
