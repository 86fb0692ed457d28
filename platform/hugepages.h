// Huge pages for large blocks, where the system offers them.
#pragma once

#include <cstddef>

// Asks that the whole huge pages (2 MiB) inside [block, block + size) be backed by huge
// pages, for a block of at least four of them; a hint whose failure changes nothing (and
// nothing happens where the system has no such advice).
void AdviseHugePages(void* block, size_t size);
