// Hints to the system about large blocks: huge pages where it offers them, fresh pages
// made present at once, and pages of a file view or of a buffer that are done with.
#pragma once

#include <cstddef>

// Asks that the whole huge pages (2 MiB) inside [block, block + size) be backed by huge
// pages, for a block of at least four of them; a hint whose failure changes nothing (and
// nothing happens where the system has no such advice).
void AdviseHugePages(void* block, size_t size);

// Asks that the pages of [block, block + size), fresh memory about to be written from
// end to end, be made present now in one call, rather than by a page fault for every
// 4 KiB as they are first written. A hint whose failure changes nothing.
void PrefaultPages(void* block, size_t size);

// Says that the process is done with the whole pages inside [block, block + size) of a
// read-only view of a file: they leave the process's memory (the file's cache keeps
// them) and come back, unchanged, if read again. A hint whose failure changes nothing.
void DropViewPages(const void* block, size_t size);

// Says that the contents of the whole pages inside [block, block + size) of memory the
// process wrote are no longer needed (a buffer copied out before it is freed): they
// leave the process's memory at once, and read as zero if touched again.
void DiscardPages(void* block, size_t size);
