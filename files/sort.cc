// SortStrings: quicksort with a bounded stack of ranges.
#include "files/sort.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Is s at least n bytes long? Looks at n bytes at most.
inline bool AtLeast(const char* s, size_t n) { return n == 0 || memchr(s, 0, n) == nullptr; }

// The quicksort itself over any element type; above(x, y): x sorts after y.
template <typename T, typename Above>
void Quicksort(T* items, size_t count, Above above) {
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
      const T pivot = items[lo + (hi - lo) / 2];
      ptrdiff_t i = lo, j = hi;
      do {
        while (above(pivot, items[i])) ++i;
        while (above(items[j], pivot)) --j;
        if (i <= j) {
          std::swap(items[i], items[j]);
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

// A string with its first 8 bytes as a big-endian number (zero after the NUL), so
// that most comparisons of whole strings are decided without touching the text.
struct Prefixed {
  uint64_t prefix;
  char* s;
};

inline int ComparePrefixed(const Prefixed& a, const Prefixed& b) {
  if (a.s == b.s) return 0;
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  if ((a.prefix & 0xFF) == 0) return 0;  // both end within the same 8 bytes: equal
  return strcmp(a.s + 8, b.s + 8);
}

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
  if (offset == 0 && length == 0 && count >= 64) {
    // Whole strings: the same comparisons, answered mostly from the cached prefixes.
    std::vector<Prefixed> items;
    try {
      items.resize(count);
    } catch (...) {
      items.clear();
    }
    if (!items.empty()) {
      for (size_t i = 0; i < count; ++i) {
        uint64_t p = 0;
        const auto* s = reinterpret_cast<const unsigned char*>(strings[i]);
        size_t k = 0;
        for (; k < 8 && s[k]; ++k) p = (p << 8) | s[k];
        p <<= 8 * (8 - k);
        items[i] = {p, strings[i]};
      }
      Quicksort(items.data(), count, [&](const Prefixed& x, const Prefixed& y) {
        int c = ComparePrefixed(x, y);
        return descending ? c < 0 : c > 0;
      });
      for (size_t i = 0; i < count; ++i) strings[i] = items[i].s;
      return;
    }
  }
  Quicksort(strings, count, [&](const char* x, const char* y) {
    int c = CompareKeys(x, y, offset, length);
    return descending ? c < 0 : c > 0;
  });
}
