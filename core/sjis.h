// Shift_JIS-aware character search. The lead-byte set is fixed (platform/sjis.h),
// whatever the object's code page: a lead byte and the byte after it always go together.
#pragma once

#include "platform/sjis.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// The first / last occurrence of the single-byte character c in the NUL-terminated s
// that is not the second byte of a double-byte character, or null. A lead byte right
// before the terminator ends the search.
const char* FindFirstChar(const char* s, char c);
const char* FindLastChar(const char* s, char c);
inline char* FindFirstChar(char* s, char c) {
  return const_cast<char*>(FindFirstChar(static_cast<const char*>(s), c));
}
inline char* FindLastChar(char* s, char c) {
  return const_cast<char*>(FindLastChar(static_cast<const char*>(s), c));
}

#pragma GCC visibility pop
