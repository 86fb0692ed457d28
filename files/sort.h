// Files, processes and diagnostics: directory listings, array sorting, file access,
// running programs, debugging output, and the counter and fetch libraries.
//
// SortStrings: the one sorting routine of ReadDir and Sort.
#pragma once

#include <cstddef>

// Sorts strings[0 .. count) (pointers to NUL-terminated byte strings) in place; not
// stable. A quicksort that keeps at most 32 pending ranges: it always goes on with the
// smaller part and pushes the larger, so the stack never holds more than log2(count).
//
// Key comparison of a and b (a string always equals itself): when both are at least
// offset bytes long, offset bytes are skipped in each; then, when length > 0 and both
// remainders hold at least length bytes, the first length bytes are compared as
// unsigned bytes. In every other case the (remaining) strings are compared whole as
// unsigned bytes, a prefix first. descending reverses every comparison.
void SortStrings(char** strings, size_t count, bool descending, size_t offset, size_t length);

// The key comparison above (negative, 0, positive), before any reversal.
int CompareKeys(const char* a, const char* b, size_t offset, size_t length);
