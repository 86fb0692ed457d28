// String and array boundary.
#include "core/boundary.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Units of s before its first NUL. The vector path reads whole aligned blocks of 16 or
// 64 bytes, which never reach into another page than a unit of the string; the
// sanitizer builds, which see such reads as overruns, count unit by unit.
size_t WideLength(const char16_t* s) {
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__)
  const auto addr = reinterpret_cast<uintptr_t>(s);
  if ((addr & 1) == 0) {
    const __m128i zero = _mm_setzero_si128();
    auto nulMask = [&](const char* p) {
      return static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), zero)));
    };
    const char* p = reinterpret_cast<const char*>(addr & ~uintptr_t{15});
    unsigned m = nulMask(p) & (~0u << (addr & 15));  // units before s do not count
    while (m == 0 && (reinterpret_cast<uintptr_t>(p) & 63) != 48) {
      p += 16;
      m = nulMask(p);
    }
    if (m == 0) {
      p += 16;
      for (;;) {  // 64-byte blocks
        const auto* q = reinterpret_cast<const __m128i*>(p);
        const __m128i a = _mm_cmpeq_epi16(_mm_load_si128(q), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_load_si128(q + 1), zero);
        const __m128i c = _mm_cmpeq_epi16(_mm_load_si128(q + 2), zero);
        const __m128i d = _mm_cmpeq_epi16(_mm_load_si128(q + 3), zero);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
        p += 64;
      }
      while ((m = nulMask(p)) == 0) p += 16;
    }
    return static_cast<size_t>(p + __builtin_ctz(m) - reinterpret_cast<const char*>(s)) / 2;
  }
#endif
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Bytes one UTF-16 unit can need in the code page.
size_t BytesPerUnit(UINT codepage) {
  if (codepage == CP_ACP) codepage = GetACP();
  return (codepage == CP_UTF8 || codepage == 51932 || codepage == 20932) ? 3 : 2;
}

// Converts the n units of s (no NUL among them) into dst, NUL-terminated (capacity cap,
// which always suffices); returns the bytes written without the NUL, 0 when the code
// page cannot convert.
size_t Narrow(const char16_t* s, size_t n, UINT codepage, char* dst, size_t cap) {
  dst[0] = 0;
  if (n == 0) return 0;
  int r = WideCharToMultiByte(codepage, 0, s, static_cast<int>(n), dst, static_cast<int>(cap - 1),
                              nullptr, nullptr);
  if (r <= 0) {
    dst[0] = 0;
    return 0;
  }
  dst[r] = 0;
  return static_cast<size_t>(r);
}

// The BSTR of size bytes of text (no NUL among them).
BSTR Widen(const char* text, size_t size, UINT codepage) {
  if (size > 0x7FFFFFFE) return nullptr;
  int a = size ? MultiByteToWideChar(codepage, 0, text, static_cast<int>(size), nullptr, 0) : 0;
  if (a < 0) a = 0;
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(a));
  if (!b) return nullptr;
  if (a > 0) MultiByteToWideChar(codepage, 0, text, static_cast<int>(size), b, a);
  return b;
}

}  // namespace

NarrowArg::NarrowArg(BSTR s, UINT codepage) {
  small_[0] = 0;
  if (!s) {
    null_ = true;
    return;
  }
  const size_t n = WideLength(s);
  const size_t cap = n * BytesPerUnit(codepage) + 1;
  if (cap > 0x7FFFFFFF) throw std::bad_alloc();
  if (cap > sizeof small_) {
    data_ = static_cast<char*>(malloc(cap));
    if (!data_) {
      data_ = small_;
      throw std::bad_alloc();
    }
  }
  size_ = Narrow(s, n, codepage, data_, cap);
}

NarrowArg::~NarrowArg() {
  if (data_ != small_) free(data_);
}

char* BstrToHeapNarrow(BSTR s, UINT codepage, size_t* length) {
  const size_t n = s ? WideLength(s) : 0;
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
  if (!piece) return SysAllocString(u"");
  const void* nul = memchr(piece, 0, size);
  if (nul) size = static_cast<size_t>(static_cast<const char*>(nul) - piece);
  return Widen(piece, size, codepage);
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

HRESULT StringArrayResult(VARIANT* out, const TextPiece* pieces, size_t count, UINT codepage) {
  VariantInit(out);
  if (count > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
  if (!psa) return E_OUTOFMEMORY;
  void* storage;
  HRESULT hr = SafeArrayAccessData(psa, &storage);
  if (FAILED(hr)) {
    SafeArrayDestroy(psa);
    return hr;
  }
  auto* elems = static_cast<VARIANT*>(storage);
  for (size_t i = 0; i < count; ++i) {
    VariantInit(&elems[i]);
    elems[i].vt = VT_BSTR;
    elems[i].bstrVal = NarrowPieceToBstr(pieces[i].data, pieces[i].size, codepage);
  }
  SafeArrayUnaccessData(psa);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = psa;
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
  if (size > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (!psa) return E_OUTOFMEMORY;
  void* storage;
  HRESULT hr = SafeArrayAccessData(psa, &storage);
  if (FAILED(hr)) {
    SafeArrayDestroy(psa);
    return hr;
  }
  if (size) memcpy(storage, data, size);
  SafeArrayUnaccessData(psa);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = psa;
  return S_OK;
}

void ErrorTextResult(VARIANT* out, const char* message, UINT codepage) {
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = NarrowToBstr(message, codepage);
}
