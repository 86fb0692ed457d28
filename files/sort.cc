// SortStrings: quicksort with a bounded stack of ranges; and the Sort method, which
// sorts an array of strings in place with it.
#include "files/sort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "platform/codepage.h"
#include "platform/hugepages.h"
#include "platform/owned.h"
#include "platform/scan.h"
#include "platform/systime.h"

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

// The items the whole-string sorts order: a string with its first 8 bytes as a
// big-endian number (zero after the NUL), its key, so that most comparisons are decided
// without touching the text. C is char, or OLECHAR for strings of ASCII units (one byte
// each, compared as such).
template <typename C>
struct PrefixedOf {
  uint64_t prefix;
  C* s;
};
using Prefixed = PrefixedOf<char>;

template <typename C>
inline uint64_t KeyOf(const PrefixedOf<C>& x) { return x.prefix; }
template <typename C>
inline const C* TextOf(const PrefixedOf<C>& x) { return x.s; }

// Or a variant of the array itself, a string, sorted where it is: while it is sorted
// its key stands in its first 8 bytes (its type and the reserved words), which are set
// back to those of a string afterwards. The sort moves the variants as words (may_alias:
// they are read and written in place of the variants), which stay in registers.
static_assert(sizeof(VARIANT) % 8 == 0 && offsetof(VARIANT, bstrVal) == 8, "a key fits before the value");
struct __attribute__((may_alias)) VariantWords {
  uint64_t w[sizeof(VARIANT) / 8];
};
static_assert(sizeof(VariantWords) == sizeof(VARIANT));
inline uint64_t KeyOf(const VariantWords& v) { return v.w[0]; }
inline const OLECHAR* TextOf(const VariantWords& v) {
  const OLECHAR* s;
  memcpy(&s, &v.w[1], sizeof s);
  return s;
}
inline uint64_t HeaderOf(const VARIANT& v) {
  uint64_t h;
  memcpy(&h, &v, 8);
  return h;
}
inline void SetKey(VARIANT& v, uint64_t k) { memcpy(&v, &k, 8); }
// The header of a string as VariantInit and a string make it, which the key stands in
// place of.
const uint64_t kStringHeader = [] {
  VARIANT v;
  memset(&v, 0, sizeof v);
  v.vt = VT_BSTR;
  return HeaderOf(v);
}();

inline int CompareRest(const char* a, const char* b) { return strcmp(a, b); }
inline int CompareRest(const OLECHAR* a, const OLECHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

template <typename Item>
inline int ComparePrefixed(const Item& a, const Item& b) {
  if (TextOf(a) == TextOf(b)) return 0;
  const uint64_t ka = KeyOf(a), kb = KeyOf(b);
  if (ka != kb) return ka < kb ? -1 : 1;
  if ((ka & 0xFF) == 0) return 0;  // both end within the same 8 bytes: equal
  return CompareRest(TextOf(a) + 8, TextOf(b) + 8);
}

// Sorts the few items[0, n) by insertion.
template <typename Item, typename Above>
void InsertionSort(Item* items, size_t n, Above above) {
  for (size_t i = 1; i < n; ++i) {
    Item x = items[i];
    size_t j = i;
    for (; j > 0 && above(items[j - 1], x); --j) items[j] = items[j - 1];
    items[j] = x;
  }
}

// Sorts items[0, n) on their keys from byte `digit` on (0: the first), bucket by
// bucket in place (an American flag sort), leaving runs that share every key byte, and
// small ranges, to the comparison sort. Byte 0 in a key means the string ended before
// it: such a bucket holds equal strings only and needs no further sorting. The order is
// the comparison's, as the keys order strings as the comparison does.
template <typename Item>
void RadixSort(Item* items, size_t n, int digit, bool descending) {
  constexpr size_t kSmall = 64, kFew = 16;
  constexpr size_t kAhead = 4;  // items
  size_t count[256];
  int shift;
  for (;;) {
    if (n < kSmall || digit == 8) {
      auto above = [&](const Item& x, const Item& y) {
        int c = ComparePrefixed(x, y);
        return descending ? c < 0 : c > 0;
      };
      if (n <= kFew) {
        InsertionSort(items, n, above);
      } else {
        Quicksort(items, n, above);
      }
      return;
    }
    shift = 56 - 8 * digit;
    memset(count, 0, sizeof count);
    for (size_t i = 0; i < n; ++i) ++count[(KeyOf(items[i]) >> shift) & 0xFF];
    const unsigned first = (KeyOf(items[0]) >> shift) & 0xFF;
    if (count[first] != n) break;
    if (first == 0) return;  // every string ended: all equal
    ++digit;                 // one byte for all: on to the next
  }
  // The buckets in use lie from lo to hi (ASCII text fills a hundred of the 256).
  int lo = 0, hi = 255;
  while (count[lo] == 0) ++lo;
  while (count[hi] == 0) --hi;
  // Where each bucket starts and how far it is filled, buckets in the order asked for.
  size_t start[256], next[256];
  size_t at = 0;
  for (int k = lo; k <= hi; ++k) {
    const int b = descending ? hi + lo - k : k;
    start[b] = next[b] = at;
    at += count[b];
  }
  for (int k = lo; k <= hi; ++k) {
    const int b = descending ? hi + lo - k : k;
    const size_t end = start[b] + count[b];
    while (next[b] < end) {
      Item item = items[next[b]];
      unsigned d = (KeyOf(item) >> shift) & 0xFF;
      while (d != static_cast<unsigned>(b)) {  // carry it to its bucket, taking what was there
        // Each bucket is filled in order: its next places are asked for early, as the
        // chain of carries leaves no other work to overlap with the wait for them.
        __builtin_prefetch(&items[std::min(next[d] + kAhead, n - 1)], 1);
        std::swap(item, items[next[d]++]);
        d = (KeyOf(item) >> shift) & 0xFF;
      }
      items[next[b]++] = item;
    }
  }
  for (int b = lo > 1 ? lo : 1; b <= hi; ++b)
    if (count[b] > 1) RadixSort(items + start[b], count[b], digit + 1, descending);
}

// Four units of UTF-16 as one number (the first in the low bits).
inline uint64_t FourUnits(const OLECHAR* s) {
  uint16_t u[4];
  for (int k = 0; k < 4; ++k) u[k] = static_cast<uint16_t>(s[k]);
  uint64_t w;
  memcpy(&w, u, 8);
  return w;
}

// The four ASCII units in w as four bytes, the first in the low byte.
inline uint32_t FourBytes(uint64_t w) {
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(w | (w >> 16));
}

// The key of a string of plain ASCII units: its first 8 units as bytes, big-endian,
// zero after the end.
inline uint64_t KeyOfPlain(const OLECHAR* b, size_t units) {
  if (units >= 8) return __builtin_bswap64(static_cast<uint64_t>(FourBytes(FourUnits(b + 4))) << 32 | FourBytes(FourUnits(b)));
  uint64_t p = 0;
  for (size_t k = 0; k < units; ++k) p = (p << 8) | static_cast<uint8_t>(b[k]);
  return units ? p << 8 * (8 - units) : 0;  // (an empty string: 0, and no shift by 64)
}

// An array of n items, uninitialised, freed with delete[]; null when memory is short.
// A large one is asked for in huge pages, as it is written from end to end at once.
template <typename T>
T* NewItems(size_t n) {
  T* items = new (std::nothrow) T[n];
  if (items) AdviseHugePages(items, n * sizeof(T));
  return items;
}

// Whole strings of ASCII units, none of them NUL, in a code page that narrows ASCII
// unchanged: their narrow texts are their units one for one, in the same order, and
// each comes back exactly as it was. They are sorted as they are, with no narrow copy,
// and the array's own strings are moved into their sorted places (none made anew): the
// variants themselves in an array of variants, with no storage of the sort's own.
// kOther, with the array as it was, when an element is not such a string; kNoMemory,
// the array as it was, when storage cannot be had.
enum class AsciiSort { kDone, kOther, kNoMemory };
AsciiSort SortAscii(void* data, VARTYPE element, size_t count, bool descending) {
  if (element == VT_VARIANT) {
    // Each key is written as its variant is read: the header it replaces is that of a
    // string with reserved words of zero, which is written back when a later element
    // is not such a string (others take the general way).
    auto* v = static_cast<VARIANT*>(data);
    for (size_t i = 0; i < count; ++i) {
      const BSTR b = v[i].bstrVal;
      UINT units = 0;
      if (HeaderOf(v[i]) != kStringHeader || !b || !IsPlainAsciiUnits(b, units = SysStringLen(b))) {
        for (size_t k = 0; k < i; ++k) SetKey(v[k], kStringHeader);
        return AsciiSort::kOther;
      }
      SetKey(v[i], KeyOfPlain(b, units));
    }
    RadixSort(reinterpret_cast<VariantWords*>(v), count, 0, descending);
    for (size_t i = 0; i < count; ++i) SetKey(v[i], kStringHeader);
    return AsciiSort::kDone;
  }
  using Item = PrefixedOf<OLECHAR>;
  auto* bstrs = static_cast<BSTR*>(data);
  std::unique_ptr<Item[]> items(NewItems<Item>(count));
  if (!items) return AsciiSort::kNoMemory;
  for (size_t i = 0; i < count; ++i) {
    BSTR b = bstrs[i];
    const UINT units = SysStringLen(b);
    if (!b || !IsPlainAsciiUnits(b, units)) return AsciiSort::kOther;
    items[i] = {KeyOfPlain(b, units), b};
  }
  RadixSort(items.get(), count, 0, descending);
  // Nothing could fail since the array was read: only now does it change.
  for (size_t i = 0; i < count; ++i) bstrs[i] = items[i].s;
  return AsciiSort::kDone;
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
    // Whole strings: sorted on their first 8 bytes (cached as a number) by buckets, then
    // by the same comparisons, answered mostly from those prefixes. Strings that
    // compare equal are the same bytes, so the order is the comparison sort's.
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
        if (k) p <<= 8 * (8 - k);  // (an empty string: 0, and no shift by 64)
        items[i] = {p, strings[i]};
      }
      RadixSort(items.data(), count, 0, descending);
      for (size_t i = 0; i < count; ++i) strings[i] = items[i].s;
      return;
    }
  }
  Quicksort(strings, count, [&](const char* x, const char* y) {
    int c = CompareKeys(x, y, offset, length);
    return descending ? c < 0 : c > 0;
  });
}

// Sorts the strings of a one-dimensional array of variants (or of BSTRs) in place.
// Elements that are not strings are taken as their text (numbers in decimal, empty as
// the empty string) and written back as strings; an element without a text (null, an
// object, an array, an error) fails the call with -1 and leaves the array unchanged,
// as does anything that is not such an array.
HRESULT Yorozu::Sort(VARIANT* pVal, LONG asdes, LONG offset, LONG length, LONG* ptime) {
  *ptime = -1;
  if (offset < 0) offset = 0;
  if (length < 0) length = 0;
  if (!pVal) return S_OK;
  VARIANT* v = pVal;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (!(v->vt & VT_ARRAY)) return S_OK;
  SAFEARRAY* psa = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  VARTYPE element = v->vt & VT_TYPEMASK;
  if (!psa || SafeArrayGetDim(psa) != 1 || (element != VT_VARIANT && element != VT_BSTR)) return S_OK;
  if (SafeArrayGetElemsize(psa) != (element == VT_VARIANT ? sizeof(VARIANT) : sizeof(BSTR))) return S_OK;
  LONG lo, hi;
  if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi))) return S_OK;
  void* data;
  if (FAILED(SafeArrayAccessData(psa, &data))) return S_OK;
  DWORD start = GetTickCount();
  size_t count = hi >= lo ? static_cast<size_t>(static_cast<int64_t>(hi) - lo + 1) : 0;
  UINT cp = CodePageValue();
  if (cp == CP_ACP) cp = GetACP();
  // Plain ASCII narrows byte for unit in these code pages, without the general path.
  const bool asciiSame = AsciiUnchanged(cp);

  if (asciiSame && offset == 0 && length == 0 && count >= 64) {
    AsciiSort r = SortAscii(data, element, count, asdes != 0);
    if (r != AsciiSort::kOther) {
      SafeArrayUnaccessData(psa);
      if (r == AsciiSort::kDone) *ptime = static_cast<LONG>(GetTickCount() - start);
      return S_OK;
    }
  }

  // Each text goes into one block as [length: 4][bytes][NUL]; the block is sized in
  // advance from the BSTRs' lengths and grows only for elements of other types. The
  // sorted strings are made anew in order, so that they lie together for the caller.
  constexpr size_t kHead = 4;
  std::vector<char> block;
  std::vector<char*> copies;
  std::vector<Bstr> sorted;  // handed to the array when the call succeeds
  size_t perUnit = BytesPerUnit(cp);
  bool ok = true;
  auto textOf = [&](size_t i) -> BSTR {
    if (element == VT_BSTR) return static_cast<BSTR*>(data)[i];
    VARIANT* e = &static_cast<VARIANT*>(data)[i];
    return e->vt == VT_BSTR ? e->bstrVal : nullptr;
  };
  try {
    size_t need = 0;
    for (size_t i = 0; i < count; ++i) need += kHead + 1 + static_cast<size_t>(SysStringLen(textOf(i))) * perUnit;
    block.reserve(need);
    for (size_t i = 0; i < count && ok; ++i) {
      BSTR text = textOf(i);
      Variant converted;
      if (element == VT_VARIANT && static_cast<VARIANT*>(data)[i].vt != VT_BSTR) {
        if (SUCCEEDED(VariantChangeType(converted.get(), &static_cast<VARIANT*>(data)[i], 0, VT_BSTR))) text = converted.v.bstrVal;
        else ok = false;
      }
      size_t units = ok ? static_cast<size_t>(lstrlenW(text)) : 0;
      if (units > 0x7FFFFFFF / perUnit) throw std::bad_alloc();
      size_t at = block.size() + kHead;
      block.resize(at + units * perUnit);
      char* out = block.data() + at;
      bool ascii = asciiSame;
      for (size_t k = 0; k < units && ascii; ++k) {
        if (text[k] >= 0x80) ascii = false;
        else out[k] = static_cast<char>(text[k]);
      }
      int got = static_cast<int>(units);
      if (!ascii && units > 0) {
        got = WideCharToMultiByte(cp, 0, text, static_cast<int>(units), out, static_cast<int>(units * perUnit),
                                  nullptr, nullptr);
        if (got < 0) got = 0;  // a code page that cannot convert gives the empty text
      }
      uint32_t bytes = static_cast<uint32_t>(got);
      memcpy(block.data() + at - kHead, &bytes, 4);
      block.resize(at + bytes);
      block.push_back(0);
    }
    if (ok) {
      copies.reserve(count);
      for (size_t at = 0; at < block.size();) {
        uint32_t bytes;
        memcpy(&bytes, block.data() + at, 4);
        copies.push_back(block.data() + at + kHead);
        at += kHead + bytes + 1;
      }
      SortStrings(copies.data(), copies.size(), asdes != 0, static_cast<size_t>(offset), static_cast<size_t>(length));
      sorted.reserve(count);
      for (size_t i = 0; i < count && ok; ++i) {
        // The texts are read in sorted order, scattered: ask for the next ones early.
        if (i + 16 < count) __builtin_prefetch(copies[i + 16] - kHead);
        uint32_t bytes;
        memcpy(&bytes, copies[i] - kHead, 4);
        BSTR b = NarrowPieceToBstr(copies[i], bytes, cp);
        if (!b) ok = false;
        else sorted.emplace_back(b);
      }
    }
  } catch (const std::bad_alloc&) {  // storage for the copies cannot be had
    ok = false;
  }
  if (ok) {
    // Only now, with every new string made, does the array change.
    for (size_t i = 0; i < count; ++i) {
      if (element == VT_BSTR) {
        BSTR& slot = static_cast<BSTR*>(data)[i];
        SysFreeString(slot);
        slot = sorted[i].release();
      } else {
        VARIANT& slot = static_cast<VARIANT*>(data)[i];
        VariantClear(&slot);
        slot.vt = VT_BSTR;
        slot.bstrVal = sorted[i].release();
      }
    }
  }
  SafeArrayUnaccessData(psa);
  if (ok) *ptime = static_cast<LONG>(GetTickCount() - start);
  return S_OK;
}
