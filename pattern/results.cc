// Results of the pattern methods.
#include "pattern/results.h"

#include "core/boundary.h"
#include "siblings/regexp.h"

namespace {

// The BSTR of a piece of multibyte text, stopping at a NUL as NarrowPieceToBstr does.
// Pieces of plain ASCII (the bulk of logs and lists) are widened directly: every code
// page the component converts with maps those bytes to the same code points.
BSTR PieceBstr(const char* piece, size_t size, UINT codepage) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece);
  size_t i = 0;
  while (i < size && p[i] - 1u < 0x7Fu) ++i;  // 0x01-0x7F
  const bool asciiSame = codepage == 932 || codepage == 65001 || codepage == 51932 ||
                         codepage == 20932 || codepage == 1252 || codepage == 28591 ||
                         codepage == 20127;
  if (i < size || size > 0x7FFFFFFE || !asciiSame) return NarrowPieceToBstr(piece, size, codepage);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(size));
  if (!b) return nullptr;
  for (i = 0; i < size; ++i) b[i] = p[i];
  return b;
}

// Creates a locked vector of n VARIANTs (each VT_EMPTY).
HRESULT LockedVector(int32_t n, SAFEARRAY** psa, VARIANT** elems) {
  *psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
  if (!*psa) return E_OUTOFMEMORY;
  void* storage;
  HRESULT hr = SafeArrayAccessData(*psa, &storage);
  if (FAILED(hr)) {
    SafeArrayDestroy(*psa);
    return hr;
  }
  *elems = static_cast<VARIANT*>(storage);
  return S_OK;
}

}  // namespace

HRESULT SplitPiecesResult(VARIANT* out, char* const* list, int32_t n, const char* lo,
                          const char* hi, UINT codepage) {
  VariantInit(out);
  if (n < 0 || !list) n = 0;
  SAFEARRAY* psa;
  VARIANT* elems;
  HRESULT hr = LockedVector(n, &psa, &elems);
  if (FAILED(hr)) return hr;
  for (int32_t i = 0; i < n; ++i) {
    const char* s = list[2 * i];
    const char* e = list[2 * i + 1];
    if (!RangeWithin(s, e, lo, hi)) s = e = lo;
    VariantInit(&elems[i]);
    elems[i].vt = VT_BSTR;
    elems[i].bstrVal = PieceBstr(s, static_cast<size_t>(e - s), codepage);
  }
  SafeArrayUnaccessData(psa);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = psa;
  return S_OK;
}

HRESULT TextPiecesResult(VARIANT* out, const TextPiece* pieces, size_t n, UINT codepage) {
  VariantInit(out);
  if (n > 0x7FFFFFFF) return E_OUTOFMEMORY;
  SAFEARRAY* psa;
  VARIANT* elems;
  HRESULT hr = LockedVector(static_cast<int32_t>(n), &psa, &elems);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < n; ++i) {
    VariantInit(&elems[i]);
    elems[i].vt = VT_BSTR;
    elems[i].bstrVal = PieceBstr(pieces[i].data, pieces[i].size, codepage);
  }
  SafeArrayUnaccessData(psa);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = psa;
  return S_OK;
}

HRESULT SplitBytesResult(VARIANT* out, char* const* list, int32_t n, const char* lo,
                         const char* hi) {
  VariantInit(out);
  if (n < 0 || !list) n = 0;
  SAFEARRAY* psa;
  VARIANT* elems;
  HRESULT hr = LockedVector(n, &psa, &elems);
  if (FAILED(hr)) return hr;
  for (int32_t i = 0; i < n && SUCCEEDED(hr); ++i) {
    const char* s = list[2 * i];
    const char* e = list[2 * i + 1];
    if (!RangeWithin(s, e, lo, hi)) s = e = lo;
    hr = ByteArrayResult(&elems[i], s, static_cast<size_t>(e - s));
  }
  SafeArrayUnaccessData(psa);
  if (FAILED(hr)) {
    // No piece may go missing silently: the whole result fails.
    SafeArrayDestroy(psa);
    return hr;
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = psa;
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
