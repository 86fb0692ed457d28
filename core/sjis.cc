// Shift_JIS-aware character search.
#include "core/sjis.h"

const char* FindFirstChar(const char* s, char c) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (IsSjisLead(*p)) {
      // A NUL in the trail position must end the scan here, since the loop's own ++p would step
      // over the terminator.
      if (!*++p) break;
      continue;
    }
    if (*p == static_cast<unsigned char>(c)) return reinterpret_cast<const char*>(p);
  }
  return nullptr;
}

const char* FindLastChar(const char* s, char c) {
  // The scan runs forward, keeping the latest hit, because only the preceding bytes tell a trail
  // byte.
  const char* hit = nullptr;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (IsSjisLead(*p)) {
      if (!*++p) break;
      continue;
    }
    if (*p == static_cast<unsigned char>(c)) hit = reinterpret_cast<const char*>(p);
  }
  return hit;
}
