// The argument side of the string boundary: BSTRs to multibyte text, and the bytes of
// an array argument.
#include <cstdlib>
#include <new>

#include "core/boundary.h"
#include "platform/codepage.h"
#include "platform/memory.h"
#include "platform/scan.h"

namespace {

// Storage of an argument of this size or more is mapped from the system for the call
// (MapScratch), in 2 MiB pages where it has them: it then takes a few page faults
// instead of one for every 4 KiB (fresh pages are most of what converting a long string
// costs), and the heap is left as it was.
constexpr size_t kMappedArg = size_t(2) << 20;

// Converts the units of s up to its first NUL, within its first n, into dst (capacity
// cap >= n * BytesPerUnit + 1, which always suffices), NUL-terminated; returns the
// bytes written without the NUL, 0 when the code page cannot convert. The text goes in
// slices that are looked at for the NUL and converted while they are in the cache, so
// that a long string is read from memory once; a slice never ends between the two
// units of a surrogate pair, which convert as one character.
size_t Narrow(const OLECHAR* s, size_t n, UINT codepage, char* dst, size_t cap) {
  constexpr size_t kSlice = 8192;
  dst[0] = 0;
  size_t done = 0, out = 0;
  while (done < n) {
    const size_t slice = n - done < kSlice ? n - done : kSlice;
    size_t take = FindZeroUnit(s + done, slice);
    const bool last = take < slice || done + slice == n;
    if (!last && s[done + take - 1] >= 0xD800 && s[done + take - 1] <= 0xDBFF) --take;
    if (take > 0) {
      const int r = WideCharToMultiByte(codepage, 0, s + done, static_cast<int>(take), dst + out,
                                        static_cast<int>(cap - 1 - out), nullptr, nullptr);
      if (r <= 0) {
        dst[0] = 0;
        return 0;
      }
      out += static_cast<size_t>(r);
    }
    done += take;
    if (last) break;
  }
  dst[out] = 0;
  return out;
}

}  // namespace

NarrowArg::NarrowArg(BSTR s, UINT codepage) {
  small_[0] = 0;
  if (!s) {
    null_ = true;
    return;
  }
  const size_t n = SysStringLen(s);
  if (n < sizeof small_ && AsciiUnchanged(codepage)) {
    // Short ASCII text (the usual argument) needs no conversion call: copied as it is,
    // up to its first NUL.
    size_t i = 0;
    for (; i < n && static_cast<unsigned>(s[i]) - 1u < 0x7Fu; ++i) small_[i] = static_cast<char>(s[i]);
    if (i == n || s[i] == 0) {
      small_[i] = 0;
      size_ = i;
      return;
    }
  }
  const size_t cap = n * BytesPerUnit(codepage) + 1;
  if (cap > 0x7FFFFFFF) throw std::bad_alloc();
  if (cap >= kMappedArg) {
    size_t size = cap;
    if (char* p = MapScratch(&size)) {
      data_ = p;
      mapped_ = size;
    }
  }
  if (cap > sizeof small_ && !mapped_) {
    data_ = static_cast<char*>(malloc(cap));
    if (!data_) {
      data_ = small_;
      throw std::bad_alloc();
    }
  }
  size_ = Narrow(s, n, codepage, data_, cap);
}

NarrowArg::~NarrowArg() {
  if (mapped_) UnmapScratch(data_, mapped_);
  else if (data_ != small_) free(data_);
}

char* BstrToHeapNarrow(BSTR s, UINT codepage, size_t* length) {
  const size_t n = SysStringLen(s);
  const size_t cap = n * BytesPerUnit(codepage) + 1;
  if (cap > 0x7FFFFFFF) return nullptr;
  char* out = static_cast<char*>(malloc(cap + 2));
  if (!out) return nullptr;
  const size_t got = Narrow(s, n, codepage, out, cap);
  if (length) *length = got;
  return out;
}

size_t VariantBytes(const VARIANT& v, const BYTE** data) {
  *data = nullptr;
  const VARIANT* p = &v;
  if (p->vt == (VT_BYREF | VT_VARIANT)) {
    if (!p->pvarVal) return 0;
    p = p->pvarVal;  // one level only
  }
  if (!(p->vt & VT_ARRAY) || (p->vt & VT_BYREF)) return 0;
  SAFEARRAY* psa = p->parray;
  // Only arrays of bytes: the storage of wider elements (variants, strings, numbers)
  // is no data of the script's.
  if (!psa || SafeArrayGetDim(psa) != 1 || SafeArrayGetElemsize(psa) != 1) return 0;
  LONG lo, hi;
  void* storage;
  if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi)) ||
      FAILED(SafeArrayAccessData(psa, &storage)))
    return 0;
  SafeArrayUnaccessData(psa);
  int64_t count = static_cast<int64_t>(hi) - lo + 1;
  if (count <= 0) return 0;
  *data = static_cast<const BYTE*>(storage);
  return static_cast<size_t>(count);
}
