// The four-parameter GetFullPathNameA over the platform's three-parameter one.
#include "platform/full_path_name.h"

#include <cstring>

// Lets the three-parameter overload build the name, then takes what follows its last '/' as the
// file part.
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
  const DWORD n = GetFullPathNameA(name, size, buffer);
  // When n is 0 or the size needed, *filePart keeps the caller's value.
  if (filePart && n > 0 && n < size) {
    char* slash = strrchr(buffer, '/');
    char* last = slash ? slash + 1 : buffer;
    *filePart = *last ? last : nullptr;
  }
  return n;
}
