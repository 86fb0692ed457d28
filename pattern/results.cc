// Results of the pattern methods.
#include "pattern/results.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/boundary.h"
#include "siblings/regexp.h"

namespace {

// Whether the code page maps every byte 0x01-0x7F to the same code point: those of
// the component all do.
bool AsciiSame(UINT codepage) {
  return codepage == 932 || codepage == 65001 || codepage == 51932 || codepage == 20932 ||
         codepage == 1252 || codepage == 28591 || codepage == 20127;
}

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

// The BSTR of a piece of multibyte text, stopping at a NUL as NarrowPieceToBstr does.
// Pieces of plain ASCII (the bulk of logs and lists) are widened directly when the
// code page maps those bytes to the same code points (asciiSame).
BSTR PieceBstr(const char* piece, size_t size, UINT codepage, bool asciiSame) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece);
  if (!asciiSame || size > 0x7FFFFFFE || !PlainAscii(p, size))
    return NarrowPieceToBstr(piece, size, codepage);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(size));
  if (b) WidenPlain(p, size, b);
  return b;
}

// Element i of a string array: a VT_BSTR (VariantInit and the type, without a call).
void PutBstr(VARIANT* e, BSTR b) {
  e->vt = VT_BSTR;
  e->wReserved1 = e->wReserved2 = e->wReserved3 = 0;
  e->bstrVal = b;
}

}  // namespace

HRESULT SplitPiecesResult(VARIANT* out, char* const* list, int32_t n, const char* lo,
                          const char* hi, UINT codepage) {
  VariantInit(out);
  if (n < 0 || !list) n = 0;
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_VARIANT, static_cast<size_t>(n), &psa, &storage);
  if (FAILED(hr)) return hr;
  auto* elems = static_cast<VARIANT*>(storage);
  const bool same = AsciiSame(codepage);
  for (int32_t i = 0; i < n; ++i) {
    const char* s = list[2 * i];
    const char* e = list[2 * i + 1];
    if (!RangeWithin(s, e, lo, hi)) s = e = lo;
    PutBstr(&elems[i], PieceBstr(s, static_cast<size_t>(e - s), codepage, same));
  }
  FinishArrayResult(out, VT_VARIANT, psa);
  return S_OK;
}

HRESULT TextPiecesResult(VARIANT* out, const TextPiece* pieces, size_t n, UINT codepage) {
  VariantInit(out);
  if (n > 0x7FFFFFFF) return E_OUTOFMEMORY;
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_VARIANT, n, &psa, &storage);
  if (FAILED(hr)) return hr;
  auto* elems = static_cast<VARIANT*>(storage);
  const bool same = AsciiSame(codepage);
  for (size_t i = 0; i < n; ++i)
    PutBstr(&elems[i], PieceBstr(pieces[i].data, pieces[i].size, codepage, same));
  FinishArrayResult(out, VT_VARIANT, psa);
  return S_OK;
}

HRESULT SplitBytesResult(VARIANT* out, char* const* list, int32_t n, const char* lo,
                         const char* hi) {
  VariantInit(out);
  if (n < 0 || !list) n = 0;
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_VARIANT, static_cast<size_t>(n), &psa, &storage);
  if (FAILED(hr)) return hr;
  auto* elems = static_cast<VARIANT*>(storage);
  for (int32_t i = 0; i < n && SUCCEEDED(hr); ++i) {
    const char* s = list[2 * i];
    const char* e = list[2 * i + 1];
    if (!RangeWithin(s, e, lo, hi)) s = e = lo;
    hr = ByteArrayResult(&elems[i], s, static_cast<size_t>(e - s));
  }
  if (FAILED(hr)) {
    // No piece may go missing silently: the whole result fails.
    SafeArrayUnaccessData(psa);
    SafeArrayDestroy(psa);
    return hr;
  }
  FinishArrayResult(out, VT_VARIANT, psa);
  return S_OK;
}

bool GroupRange(const YzRegexp* r, intptr_t g, const char* lo, const char* hi,
                const char** start, const char** end) {
  if (!r || !r->group_start || !r->group_end || g < 0 || g > r->group_count) return false;
  const char* s = r->group_start[g];
  const char* e = r->group_end[g];
  if (!RangeWithin(s, e, lo, hi)) return false;
  *start = s;
  *end = e;
  return true;
}
