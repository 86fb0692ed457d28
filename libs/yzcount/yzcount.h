// libyzcount.so: a persistent access counter kept in a small text file.
//
//   char buffer[10000];
//   int32_t n = Counter("/var/lib/site/top.count", 1, buffer);   // "42": 2 bytes
//   n = Counter("/var/lib/site/top.count :6", 0, buffer);        // "000042", unchanged
//
// The counter file holds the count in decimal followed by a newline. The whole
// read-add-write runs under an exclusive lock of the file (an open-file-description
// lock, so that processes and threads alike wait for each other): concurrent callers
// never lose an increment.
#pragma once

#include <cstdint>

extern "C" {

// Adds ctr to the counter in the file that para names and writes the new count as
// decimal text into buffer.
//   para: the counter file's path, optionally followed by " :N" (N from 1 to 20: at
//         least N digits, zero-padded). A missing file is created (mode 0644) and starts
//         at 0; a symbolic link is not followed.
//   ctr:  the amount to add; 0 only reads; a negative amount subtracts, never below 0.
//   buffer: the caller's storage of at least 10000 bytes; receives the digits and, when
//         there is room, a NUL after them.
// Returns the number of digits written (at most 21, never more than 10000), or 0 on any
// failure, with the file left as it was: para null or empty or with a bad " :" option;
// the file cannot be opened, locked, read or written; it is not a regular file; it
// holds anything but one decimal count (a file that holds garbage is never rewritten,
// so that a wrong path cannot destroy a file that is not a counter); or the count would
// pass 2^63 - 1. The file is not flushed to disk at each call.
int32_t Counter(const char* para, int32_t ctr, char* buffer);
}
