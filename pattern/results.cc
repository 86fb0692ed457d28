// Results of the pattern methods.
#include "pattern/results.h"

#include <cstdint>
#include <cstring>

#include "core/boundary.h"
#include "siblings/regexp.h"

namespace {

// Element i of a string array: a VT_BSTR (VariantInit and the type, without a call).
void PutBstr(VARIANT* e, BSTR b) {
  e->vt = VT_BSTR;
  e->wReserved1 = e->wReserved2 = e->wReserved3 = 0;
  e->bstrVal = b;
}

}  // namespace

// Reads list as pairs: piece i runs from list[2 * i] up to, but not including, list[2 * i + 1].
// The elements are filled while the new array is locked, and out receives the array only once
// every piece has been converted.
HRESULT SplitPiecesResult(VARIANT* out, char* const* list, int32_t n, const char* lo,
                          const char* hi, UINT codepage) {
  VariantInit(out);
  // A negative count or a null list gives an empty array with S_OK, not an error.
  if (n < 0 || !list) n = 0;
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_VARIANT, static_cast<size_t>(n), &psa, &storage);
  if (FAILED(hr)) return hr;
  auto* elems = static_cast<VARIANT*>(storage);
  for (int32_t i = 0; i < n; ++i) {
    const char* s = list[2 * i];
    const char* e = list[2 * i + 1];
    // Collapsing a stray pair to zero length at lo keeps e - s from going negative before the cast
    // to size_t.
    if (!RangeWithin(s, e, lo, hi)) s = e = lo;
    PutBstr(&elems[i], NarrowPieceToBstr(s, static_cast<size_t>(e - s), codepage));
    // A null BSTR counts as a failed allocation, so an empty piece must convert to a non-null one.
    // On this path out remains the empty variant set above.
    if (!elems[i].bstrVal) return AbandonArray(psa, E_OUTOFMEMORY);
  }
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
  if (FAILED(hr)) return AbandonArray(psa, hr);  // no piece may go missing silently
  FinishArrayResult(out, VT_VARIANT, psa);
  return S_OK;
}

bool GroupRange(const YzRegexp* r, intptr_t g, const char* lo, const char* hi,
                const char** start, const char** end) {
  // Group 0 is the whole match, so g may equal group_count: with two groups, 0 to 2 pass and 3 is
  // refused. On false, start and end are left unwritten.
  if (!r || !r->group_start || !r->group_end || g < 0 || g > r->group_count) return false;
  const char* s = r->group_start[g];
  const char* e = r->group_end[g];
  if (!RangeWithin(s, e, lo, hi)) return false;
  *start = s;
  *end = e;
  return true;
}
