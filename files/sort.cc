// SortStrings: quicksort with a bounded stack of ranges.
#include "files/sort.h"

#include <cstring>
#include <utility>

namespace {

// Is s at least n bytes long? Looks at n bytes at most.
inline bool AtLeast(const char* s, size_t n) { return n == 0 || memchr(s, 0, n) == nullptr; }

}  // namespace

int CompareKeys(const char* a, const char* b, size_t offset, size_t length) {
  if (a == b) return 0;
  if (AtLeast(a, offset) && AtLeast(b, offset)) {
    a += offset;
    b += offset;
    if (length > 0 && AtLeast(a, length) && AtLeast(b, length)) return memcmp(a, b, length);
  }
  return strcmp(a, b);  // glibc compares as unsigned bytes
}

void SortStrings(char** strings, size_t count, bool descending, size_t offset, size_t length) {
  if (!strings || count < 2) return;
  // above(x, y): x sorts after y in the requested order.
  auto above = [&](const char* x, const char* y) {
    int c = CompareKeys(x, y, offset, length);
    return descending ? c < 0 : c > 0;
  };
  struct Range {
    ptrdiff_t lo, hi;
  };
  // Each pushed range is larger than the range worked on next, so 32 entries hold any
  // count below 2^32.
  Range stack[32];
  int depth = 0;
  ptrdiff_t lo = 0, hi = static_cast<ptrdiff_t>(count) - 1;
  for (;;) {
    while (hi - lo >= 1) {
      const char* pivot = strings[lo + (hi - lo) / 2];
      ptrdiff_t i = lo, j = hi;
      do {
        while (above(pivot, strings[i])) ++i;
        while (above(strings[j], pivot)) --j;
        if (i <= j) {
          std::swap(strings[i], strings[j]);
          ++i;
          --j;
        }
      } while (i <= j);
      ptrdiff_t left = j - lo + 1, right = hi - i + 1;
      if (left >= right) {
        if (left >= 2 && depth < 32) stack[depth++] = {lo, j};
        lo = i;
      } else {
        if (right >= 2 && depth < 32) stack[depth++] = {i, hi};
        hi = j;
      }
    }
    if (depth == 0) return;
    --depth;
    lo = stack[depth].lo;
    hi = stack[depth].hi;
  }
}
