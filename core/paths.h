// Path helpers: telling a file from a directory, and unique time-stamped file names.
#pragma once

#include <cstddef>

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// -1: the path cannot be queried (does not exist); 0: a directory; 1: anything else.
int ProbeFile(const char* path);

// Writes into out (capacity outSize) a path in directory dir that names no existing
// file: dir, a '/' unless dir ends with '/' or '\', the local date and time as
// "YYYYMMDD-hhmmss", a counter of two digits (three from 100 on) and ".txt"; the
// first counter whose name is free (or names a directory) wins. The file is not
// created. Returns out, or null when dir is too long for the name (the 512-byte stem
// or outSize): never overruns.
char* MakeStampedName(const char* dir, char* out, size_t outSize);

#pragma GCC visibility pop
