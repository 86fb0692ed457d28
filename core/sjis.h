// Shift_JIS-aware byte handling. The lead-byte set is fixed (0x81-0x9F, 0xE0-0xFC),
// whatever the object's code page: a lead byte and the byte after it always go together.
#pragma once

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

extern const bool kSjisLead[256];

inline bool IsSjisLead(unsigned char c) { return kSjisLead[c]; }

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
