// String and array boundary.
#include "core/boundary.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "platform/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The index of the first NUL among the n units of s, or n.
size_t FindNul(const char16_t* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 32; i += 32) {
    const auto* q = reinterpret_cast<const __m128i*>(s + i);
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(q), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(q + 1), zero);
    const __m128i c = _mm_cmpeq_epi16(_mm_loadu_si128(q + 2), zero);
    const __m128i d = _mm_cmpeq_epi16(_mm_loadu_si128(q + 3), zero);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
  }
#endif
  while (i < n && s[i]) ++i;
  return i;
}

// Storage of an argument of this size or more is mapped from the system for the call,
// in 2 MiB pages where it has them: it then takes a few page faults instead of one for
// every 4 KiB (fresh pages are most of what converting a long string costs), and the
// heap is left as it was. Null when the mapping fails.
constexpr size_t kMappedArg = size_t(2) << 20;
char* MapStorage(size_t* bytes) {
  const size_t size = (*bytes + kMappedArg - 1) / kMappedArg * kMappedArg;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, size, MADV_HUGEPAGE);  // a hint: the storage works without it
  *bytes = size;
  return static_cast<char*>(p);
}

// Converts the units of s up to its first NUL, within its first n, into dst (capacity
// cap >= n * BytesPerUnit + 1, which always suffices), NUL-terminated; returns the
// bytes written without the NUL, 0 when the code page cannot convert. The text goes in
// slices that are looked at for the NUL and converted while they are in the cache, so
// that a long string is read from memory once; a slice never ends between the two
// units of a surrogate pair, which convert as one character.
size_t Narrow(const char16_t* s, size_t n, UINT codepage, char* dst, size_t cap) {
  constexpr size_t kSlice = 8192;
  dst[0] = 0;
  size_t done = 0, out = 0;
  while (done < n) {
    const size_t slice = n - done < kSlice ? n - done : kSlice;
    size_t take = FindNul(s + done, slice);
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

// The number of UTF-16 units of the text in s[0, *size) up to its first NUL, with
// *size set to the bytes before that NUL; negative when the code page cannot convert.
// Runs of ASCII are counted here, sixteen bytes at a time; the rest goes to
// MultiByteToWideChar in stretches that end before a byte below 0x40. Such a byte
// always starts a character of its own (a Shift_JIS trail byte is 0x40 or more, the
// other multibyte code pages use only bytes from 0x80 up in longer characters), and so
// does the first byte of 0x80 or more after ASCII: the stretches count as the whole
// text does.
int64_t CountUnits(const char* text, size_t* size, UINT codepage) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const size_t n = *size;
  size_t i = 0;
  int64_t units = 0;
  for (;;) {
    size_t j = i;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; n - j >= 16; j += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
      const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v)) |
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
      if (m != 0) {
        j += static_cast<size_t>(__builtin_ctz(m));
        break;
      }
    }
#endif
    while (j < n && p[j] - 1u < 0x7Fu) ++j;  // 0x01-0x7F
    units += static_cast<int64_t>(j - i);
    if (j >= n || p[j] == 0) {
      *size = j;
      return units;
    }
    size_t k = j + 1;
    while (k < n && p[k] >= 0x40) ++k;
    const int r = MultiByteToWideChar(codepage, 0, text + j, static_cast<int>(k - j), nullptr, 0);
    if (r <= 0) return -1;
    units += r;
    i = k;
  }
}

// Whether the code page maps every byte 0x01-0x7F to the same code point: those of
// the component all do.
bool AsciiSame(UINT codepage) { return AsciiUnchanged(codepage); }

uint64_t Load8(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Whether the size bytes at p are all 0x01-0x7F, eight at a time.
bool PlainAscii(const unsigned char* p, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // A byte of 0x80 or more sets its high bit; with none such, a NUL borrows from it.
  auto clean = [&](uint64_t w) { return ((w | (w - kOnes)) & kHigh) == 0; };
  if (size < 8) {
    for (size_t i = 0; i < size; ++i)
      if (p[i] - 1u >= 0x7Fu) return false;
    return true;
  }
  for (size_t i = 0; i + 8 < size; i += 8)
    if (!clean(Load8(p + i))) return false;
  return clean(Load8(p + size - 8));  // the last eight, overlapping
}

// Widens size ASCII bytes into d, eight at a time.
void WidenPlain(const unsigned char* p, size_t size, char16_t* d) {
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) d[i] = p[i];
    return;
  }
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto eight = [&](size_t i) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
  };
  for (size_t i = 0; i + 8 < size; i += 8) eight(i);
  eight(size - 8);  // the last eight, overlapping
#else
  for (size_t i = 0; i < size; ++i) d[i] = p[i];
#endif
}

// The BSTR of the size bytes at text, up to the first NUL among them; the empty BSTR
// when the code page cannot convert them, null when memory runs out or the text is
// too long for a conversion.
BSTR Widen(const char* text, size_t size, UINT codepage) {
  if (size > 0x7FFFFFFE) {
    const void* nul = memchr(text, 0, size);
    if (!nul) return nullptr;
    size = static_cast<size_t>(static_cast<const char*>(nul) - text);
    if (size > 0x7FFFFFFE) return nullptr;
  }
  // Plain ASCII (the bulk of logs and lists) widens directly in the code pages that map
  // those bytes to the same code points; a NUL or any other byte takes the general path.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (AsciiSame(codepage) && PlainAscii(p, size)) {
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(size));
    if (b) WidenPlain(p, size, b);
    return b;
  }
  const int64_t a = size ? CountUnits(text, &size, codepage) : 0;
  if (a <= 0) return SysAllocString(u"");
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(a));
  if (!b) return nullptr;
  const int r = MultiByteToWideChar(codepage, 0, text, static_cast<int>(size), b, static_cast<int>(a));
  if (r != a) {  // the code page converts nothing: the empty text, as the count would say
    SysFreeString(b);
    return SysAllocString(u"");
  }
  return b;
}

}  // namespace

NarrowArg::NarrowArg(BSTR s, UINT codepage) {
  small_[0] = 0;
  if (!s) {
    null_ = true;
    return;
  }
  const size_t n = SysStringLen(s);
  const size_t cap = n * BytesPerUnit(codepage) + 1;
  if (cap > 0x7FFFFFFF) throw std::bad_alloc();
  if (cap >= kMappedArg) {
    size_t size = cap;
    if (char* p = MapStorage(&size)) {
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
  if (mapped_) munmap(data_, mapped_);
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

BSTR NarrowToBstr(const char* text, UINT codepage) {
  return text ? Widen(text, strlen(text), codepage) : SysAllocString(u"");
}

BSTR NarrowToBstrAcp(const char* text) { return NarrowToBstr(text, GetACP()); }

BSTR NarrowPieceToBstr(const char* piece, size_t size, UINT codepage) {
  return piece ? Widen(piece, size, codepage) : SysAllocString(u"");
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
  if (!psa || SafeArrayGetDim(psa) != 1) return 0;
  LONG lo, hi;
  void* storage;
  if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi)) ||
      FAILED(SafeArrayAccessData(psa, &storage)))
    return 0;
  SafeArrayUnaccessData(psa);
  int64_t count = static_cast<int64_t>(hi) - lo + 1;
  if (count <= 0) return 0;
  // The count is of elements; never claim more bytes than the storage holds.
  *data = static_cast<const BYTE*>(storage);
  return static_cast<size_t>(count);
}

HRESULT NewLockedArray(VARTYPE vt, size_t count, SAFEARRAY** psa, void** data) {
  *psa = nullptr;
  *data = nullptr;
  if (count > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
  if (!a) return E_OUTOFMEMORY;
  HRESULT hr = SafeArrayAccessData(a, data);
  if (FAILED(hr)) {
    SafeArrayDestroy(a);
    return hr;
  }
  *psa = a;
  return S_OK;
}

void FinishArrayResult(VARIANT* out, VARTYPE vt, SAFEARRAY* psa) {
  SafeArrayUnaccessData(psa);
  out->vt = VT_ARRAY | vt;
  out->parray = psa;
}

HRESULT StringArrayResult(VARIANT* out, const TextPiece* pieces, size_t count, UINT codepage) {
  VariantInit(out);
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_VARIANT, count, &psa, &storage);
  if (FAILED(hr)) return hr;
  auto* elems = static_cast<VARIANT*>(storage);
  for (size_t i = 0; i < count; ++i) {
    VariantInit(&elems[i]);
    elems[i].vt = VT_BSTR;
    elems[i].bstrVal = NarrowPieceToBstr(pieces[i].data, pieces[i].size, codepage);
  }
  FinishArrayResult(out, VT_VARIANT, psa);
  return S_OK;
}

HRESULT StringArrayResult(VARIANT* out, const std::vector<std::string>& items, UINT codepage) {
  std::vector<TextPiece> pieces;
  pieces.reserve(items.size());
  for (const std::string& s : items) pieces.push_back({s.data(), s.size()});
  return StringArrayResult(out, pieces.data(), pieces.size(), codepage);
}

HRESULT ByteArrayResult(VARIANT* out, const void* data, size_t size) {
  VariantInit(out);
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_UI1, size, &psa, &storage);
  if (FAILED(hr)) return hr;
  if (size) memcpy(storage, data, size);
  FinishArrayResult(out, VT_UI1, psa);
  return S_OK;
}

void ErrorTextResult(VARIANT* out, const char* message, UINT codepage) {
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = NarrowToBstr(message, codepage);
}
