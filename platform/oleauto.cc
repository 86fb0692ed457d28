// BSTR, VARIANT and SAFEARRAY functions.
#include "platform/oleauto.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/bstr_cache.h"
#include "platform/unknwn.h"

// --- BSTR -------------------------------------------------------------------------

namespace {

// Implements automation strings, arrays and variants over plain memory. Strings carry their byte
// length in front of the text, and arrays carry their element type in front of the descriptor.
// Arrays and variants call each other: copying or destroying an array copies or clears the
// variants in it, and copying or clearing a variant does the same for an array it holds. A value
// that a reference variant points to is not owned by it and is never released through it.
BSTR AllocBytes(const void* src, size_t bytes) {
  // Keeps the length within the 32-bit prefix and the sum below from wrapping.
  if (bytes > 0x7FFFFFF0u) return nullptr;
  // The block is a 4-byte length, the text and two zero bytes. Two UTF-16 characters take 4 + 4 +
  // 2 = 10 bytes with a prefix of 4, and the BSTR points just past the prefix.
  auto* block = static_cast<char*>(bstrcache::Allocate(4 + bytes + 2));
  if (!block) return nullptr;
  uint32_t len = static_cast<uint32_t>(bytes);
  memcpy(block, &len, 4);
  // With a null src the text is left for the caller to fill, as AsciiToBstr does.
  if (src) memcpy(block + 4, src, bytes);
  block[4 + bytes] = 0;
  block[4 + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + 4);
}

// s must be a non-null pointer made by AllocBytes, since the length is read from the four bytes
// before it.
uint32_t PrefixOf(BSTR s) {
  uint32_t len;
  memcpy(&len, reinterpret_cast<char*>(s) - 4, 4);
  return len;
}

}  // namespace

int lstrlenW(const char16_t* s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(lstrlenW(text)));
}

BSTR SysAllocStringLen(const char16_t* text, UINT len) {
  // Widened before doubling, so a huge len reaches the limit in AllocBytes instead of wrapping to
  // a small size.
  return AllocBytes(text, static_cast<size_t>(len) * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT len) { return AllocBytes(bytes, len); }

void SysFreeString(BSTR s) {
  // The allocation starts at the prefix, so that address and not s goes back to the cache.
  if (s) bstrcache::Release(reinterpret_cast<char*>(s) - 4);
}

// Counts 16-bit units, so an odd byte length rounds down: 5 bytes give 2.
UINT SysStringLen(BSTR s) { return s ? PrefixOf(s) / 2 : 0; }
UINT SysStringByteLen(BSTR s) { return s ? PrefixOf(s) : 0; }

// --- SAFEARRAY --------------------------------------------------------------------

namespace {

// Every array is allocated with a 16-byte prefix whose first two bytes hold its
// element type, so that the type can be recovered from the descriptor alone.
constexpr size_t kPrefix = 16;

// Bytes per array element; 0 marks a type that cannot be an element, which SafeArrayCreate
// refuses.
size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_ERROR: case VT_INT: case VT_UINT: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// Valid only for descriptors made by SafeArrayCreate, which writes the type in front of them.
VARTYPE StoredType(SAFEARRAY* psa) {
  VARTYPE vt;
  memcpy(&vt, reinterpret_cast<char*>(psa) - kPrefix, sizeof vt);
  return vt;
}

// The product over all dimensions, so one empty dimension makes it 0.
size_t ElementCount(const SAFEARRAY* psa) {
  size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
  return n;
}

// Releases what elements from up to, but not including, to own. String and interface slots keep
// their old pointers, so they must not be used as live elements afterwards.
void ClearElements(SAFEARRAY* psa, size_t from, size_t to) {
  if (!psa->pvData) return;
  char* data = static_cast<char*>(psa->pvData);
  if (psa->fFeatures & FADF_BSTR) {
    for (size_t i = from; i < to; ++i) SysFreeString(reinterpret_cast<BSTR*>(data)[i]);
  } else if (psa->fFeatures & FADF_VARIANT) {
    for (size_t i = from; i < to; ++i) VariantClear(reinterpret_cast<VARIANT*>(data) + i);
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    for (size_t i = from; i < to; ++i) {
      IUnknown* p = reinterpret_cast<IUnknown**>(data)[i];
      if (p) p->Release();
    }
  }
}

// Copies count elements from src to dst, deep for BSTRs, variants and interfaces.
HRESULT CopyElements(VARTYPE vt, const void* src, void* dst, size_t count) {
  size_t size = ElementSize(vt);
  if (vt == VT_BSTR) {
    auto* s = static_cast<const BSTR*>(src);
    auto* d = static_cast<BSTR*>(dst);
    for (size_t i = 0; i < count; ++i) {
      // Set to null first, so a failed copy leaves no stray pointer here. The target in
      // SafeArrayCopy comes zeroed, and destroying it after a failure frees just the copies
      // already made.
      d[i] = nullptr;
      if (s[i]) {
        // Copies by byte length, which keeps embedded NULs and odd lengths.
        d[i] = SysAllocStringByteLen(reinterpret_cast<const char*>(s[i]), SysStringByteLen(s[i]));
        if (!d[i]) return E_OUTOFMEMORY;
      }
    }
  } else if (vt == VT_VARIANT) {
    auto* s = static_cast<const VARIANT*>(src);
    auto* d = static_cast<VARIANT*>(dst);
    for (size_t i = 0; i < count; ++i) {
      // The target counts as raw storage; VariantCopy clears its destination and would otherwise
      // release whatever bits lie there.
      VariantInit(&d[i]);
      HRESULT hr = VariantCopy(&d[i], &s[i]);
      if (FAILED(hr)) return hr;
    }
  } else {
    memcpy(dst, src, size * count);
    // The pointers are already copied, and each non-null one now needs a reference of its own.
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      auto* d = static_cast<IUnknown**>(dst);
      for (size_t i = 0; i < count; ++i)
        if (d[i]) d[i]->AddRef();
    }
  }
  return S_OK;
}

// Offset of the element at the given indices (C order, first dimension first).
HRESULT ElementOffset(SAFEARRAY* psa, const LONG* indices, size_t* offset) {
  // The last index varies fastest. With 2 elements from 0 and 3 elements from 1, indices {1, 2}
  // are 1 and 1 relative to the bounds, so the offset is 1 * 3 + 1 = 4.
  size_t off = 0;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    // Bounds are stored in reverse, the last dimension at index 0.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // Taken in 64 bits, because the difference of two LONG values can overflow a LONG.
    int64_t rel = static_cast<int64_t>(indices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    off = off * b.cElements + static_cast<size_t>(rel);
  }
  *offset = off;
  return S_OK;
}

}  // namespace

// Returns an unlocked array of zeroed elements, or null for an unsupported type, a bad dimension
// count, too many elements or lack of memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
  size_t size = ElementSize(vt);
  if (size == 0 || cDims == 0 || cDims > 64 || !bounds) return nullptr;
  size_t count = 1;
  for (UINT i = 0; i < cDims; ++i) {
    // Dividing the limit of 2^40 elements avoids overflow in the product. An empty dimension is
    // skipped here, both to avoid dividing by zero and because it makes the count 0.
    if (bounds[i].cElements && count > (size_t{1} << 40) / bounds[i].cElements) return nullptr;
    count *= bounds[i].cElements;
  }
  // SAFEARRAY already has room for one bound, so only the others are added.
  size_t header = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<char*>(calloc(1, kPrefix + header));
  if (!block) return nullptr;
  memcpy(block, &vt, sizeof vt);
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(cDims);
  psa->cbElements = static_cast<ULONG>(size);
  psa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
  if (vt == VT_VARIANT) psa->fFeatures |= FADF_VARIANT;
  if (vt == VT_UNKNOWN) psa->fFeatures |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) psa->fFeatures |= FADF_DISPATCH;
  // The caller lists the first dimension first and the descriptor stores it last; the functions
  // that read bounds depend on this order.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = bounds[i];
  // Zeroed storage is a valid empty value for each type: null strings and interfaces, VT_EMPTY
  // variants. At least one element is allocated, so pvData is non-null even for an empty array.
  psa->pvData = calloc(count ? count : 1, size);
  if (!psa->pvData) {
    free(block);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // A lock means that someone may still hold a pointer to the data.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  // The elements go first, since their owned values are reached through pvData. The descriptor is
  // freed from its prefix, where the allocation began.
  ClearElements(psa, 0, ElementCount(psa));
  free(psa->pvData);
  free(reinterpret_cast<char*>(psa) - kPrefix);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  // Dimensions count from 1 here, so dimension 1 is the last stored bound.
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // Three elements from 1 end at 3; an empty dimension from 0 ends at -1, one below its lower
  // bound.
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = StoredType(psa);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // The count stops at 65535 instead of wrapping to 0, which would make a locked array look free.
  if (psa->cLocks >= 65535) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Each success takes a lock that SafeArrayUnaccessData must give back, or the array can be neither
// resized nor destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Writes a copy that the caller must release. What pv held before is overwritten without being
// released, so it should be empty storage.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* pv) {
  if (!psa || !indices || !pv) return E_INVALIDARG;
  size_t off;
  HRESULT hr = ElementOffset(psa, indices, &off);
  if (FAILED(hr)) return hr;
  const char* src = static_cast<const char*>(psa->pvData) + off * psa->cbElements;
  return CopyElements(StoredType(psa), src, pv, 1);
}

// The meaning of pv depends on the element type: the text itself for strings, the interface
// pointer itself for interfaces, and the address of the value for the rest.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, void* pv) {
  if (!psa || !indices) return E_INVALIDARG;
  size_t off;
  HRESULT hr = ElementOffset(psa, indices, &off);
  if (FAILED(hr)) return hr;
  VARTYPE vt = StoredType(psa);
  char* dst = static_cast<char*>(psa->pvData) + off * psa->cbElements;
  if (vt == VT_BSTR) {
    // A BSTR element takes a copy of the text pv points to (not of a BSTR pointer).
    BSTR copy = nullptr;
    if (pv) {
      // The copy ends at the first NUL, because the length is measured and not read from a prefix.
      copy = SysAllocString(static_cast<const char16_t*>(pv));
      if (!copy) return E_OUTOFMEMORY;
    }
    // The old string goes only after the copy has succeeded, so a failure leaves the element as it
    // was.
    SysFreeString(*reinterpret_cast<BSTR*>(dst));
    *reinterpret_cast<BSTR*>(dst) = copy;
    return S_OK;
  }
  if (!pv) return E_INVALIDARG;
  if (vt == VT_VARIANT) {
    VARIANT tmp;
    VariantInit(&tmp);
    hr = VariantCopy(&tmp, static_cast<const VARIANT*>(pv));
    if (FAILED(hr)) return hr;
    VariantClear(reinterpret_cast<VARIANT*>(dst));
    // Moves the copy into the slot, which now owns what tmp held; clearing tmp as well would
    // release it twice.
    memcpy(dst, &tmp, sizeof tmp);
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* p = static_cast<IUnknown*>(pv);
    // Taken before the old reference is dropped: when the same object is stored again, the release
    // could otherwise destroy it.
    p->AddRef();
    IUnknown* old = *reinterpret_cast<IUnknown**>(dst);
    if (old) old->Release();
    *reinterpret_cast<IUnknown**>(dst) = p;
    return S_OK;
  }
  memcpy(dst, pv, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  // A null array copies to a null array and counts as success, which VariantCopy relies on for
  // array variants without an array.
  if (!psa) return S_OK;
  SAFEARRAYBOUND bounds[64];
  // Puts the bounds back in the caller's order, since SafeArrayCreate reverses them again. It also
  // limits dimensions to 64, so this buffer is large enough.
  for (USHORT i = 0; i < psa->cDims; ++i) bounds[i] = psa->rgsabound[psa->cDims - 1 - i];
  SAFEARRAY* out = SafeArrayCreate(StoredType(psa), psa->cDims, bounds);
  if (!out) return E_OUTOFMEMORY;
  HRESULT hr = CopyElements(StoredType(psa), psa->pvData, out->pvData, ElementCount(psa));
  if (FAILED(hr)) {
    SafeArrayDestroy(out);
    return hr;
  }
  *ppsaOut = out;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  // realloc may move the data, which would break a pointer obtained under a lock.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  size_t inner = 1;  // elements per index of the last dimension
  for (USHORT i = 1; i < psa->cDims; ++i) inner *= psa->rgsabound[i].cElements;
  size_t oldCount = inner * psa->rgsabound[0].cElements;
  size_t newCount = inner * psaboundNew->cElements;
  if (newCount < oldCount) ClearElements(psa, newCount, oldCount);
  // Asks for at least one element, because realloc with size 0 may free the block and return null.
  void* data = realloc(psa->pvData, (newCount ? newCount : 1) * psa->cbElements);
  if (!data) return E_OUTOFMEMORY;
  // New elements start zeroed, the same empty state that SafeArrayCreate gives.
  if (newCount > oldCount)
    memset(static_cast<char*>(data) + oldCount * psa->cbElements, 0,
           (newCount - oldCount) * psa->cbElements);
  psa->pvData = data;
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}

// --- VARIANT ----------------------------------------------------------------------

void VariantInit(VARIANT* v) {
  if (!v) return;
  // Overwrites without releasing anything, so a variant that owns a value must go through
  // VariantClear instead.
  memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

namespace {

// Takes the type without its array and reference flags. VariantClear and VariantCopy refuse other
// tags before they touch the value.
bool KnownType(VARTYPE base) {
  switch (base) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL:
    case VT_VARIANT: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  VARTYPE vt = v->vt;
  if (!KnownType(vt & VT_TYPEMASK)) return DISP_E_BADVARTYPE;
  // A reference owns nothing, so only the variant itself is reset.
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // A locked array cannot be destroyed; the variant then keeps it and stays unchanged.
        if (FAILED(hr)) return hr;
      }
    } else if (vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      if (v->punkVal) v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!KnownType(src->vt & VT_TYPEMASK)) return DISP_E_BADVARTYPE;
  // The plain copy is enough for numbers and for references, which go on pointing to the same
  // storage. Owned values get their own copy or reference below.
  VARIANT tmp = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
      if (FAILED(hr)) return hr;
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                          SysStringByteLen(src->bstrVal));
      if (!tmp.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  // Cleared only once the copy is complete: a failed copy leaves dest alone, and src may lie
  // inside something that dest owns.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  *dest = tmp;
  return S_OK;
}

// Copies the value behind a reference, so the result owns what it holds. A variant without the
// reference flag is simply copied.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  VARTYPE base = src->vt & ~VT_BYREF;
  if (!src->byref) return E_INVALIDARG;
  // A reference to a variant is followed in turn, as that variant may be a reference too.
  if (base == VT_VARIANT) return VariantCopyInd(dest, src->pvarVal);
  // Only borrows the pointers it is given and is therefore never cleared; VariantCopy at the end
  // makes the owned copy.
  VARIANT plain;
  VariantInit(&plain);
  plain.vt = base;
  if (base & VT_ARRAY) {
    plain.parray = *src->pparray;
  } else {
    switch (base) {
      case VT_I1: case VT_UI1: memcpy(&plain.bVal, src->byref, 1); break;
      case VT_I2: case VT_UI2: case VT_BOOL: memcpy(&plain.iVal, src->byref, 2); break;
      case VT_I4: case VT_UI4: case VT_R4: case VT_ERROR: case VT_INT: case VT_UINT:
        memcpy(&plain.lVal, src->byref, 4);
        break;
      case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8:
        memcpy(&plain.llVal, src->byref, 8);
        break;
      case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN:
        memcpy(&plain.byref, src->byref, sizeof(void*));
        break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  return VariantCopy(dest, &plain);
}

namespace {

// Windows rounds to the nearest integer, halves to even.
bool DoubleToInt64(double d, int64_t lo, int64_t hi, int64_t* out) {
  // NaN fails both range comparisons below and would reach the cast.
  if (std::isnan(d)) return false;
  // 2.5 becomes 2 and 3.5 becomes 4. The range is checked after rounding, so for a limit of 127
  // the value 127.4 passes and 127.5 does not.
  double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return false;
  *out = static_cast<int64_t>(r);
  return true;
}

// Parses a number as automation reads text: spaces around, a sign, digits with an
// optional point and exponent, or &H / &O prefixed hexadecimal and octal.
bool ParseNumber(const char16_t* s, UINT len, double* out) {
  std::string t;
  t.reserve(len);
  for (UINT i = 0; i < len; ++i) {
    char16_t c = s[i];
    // Text after an embedded NUL is ignored.
    if (c == 0) break;
    if (c > 0x7F) {
      if (c == 0x3000) { t.push_back(' '); continue; }  // ideographic space
      // Full-width digits are read as their ASCII counterparts; other characters outside ASCII
      // make the text no number.
      if (c >= 0xFF10 && c <= 0xFF19) { t.push_back(static_cast<char>('0' + c - 0xFF10)); continue; }
      return false;
    }
    t.push_back(static_cast<char>(c));
  }
  size_t b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  size_t e = t.find_last_not_of(" \t\r\n");
  t = t.substr(b, e - b + 1);
  // &HFFFF gives -1 and &H10000 gives 65536. A bare "&H" is too short for this branch and fails
  // below on its '&'.
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    for (size_t i = 2; i < t.size(); ++i) {
      int d;
      char c = t[i];
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      if (d >= base) return false;
      v = v * base + d;
      // Tested after each digit, so v stays within 32 bits and the next multiplication cannot
      // overflow.
      if (v > 0xFFFFFFFFull) return false;
    }
    // Like automation, a hex literal that fits 16 bits is a 16-bit value, else 32 bits.
    if (v <= 0xFFFF) *out = static_cast<int16_t>(v);
    else *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  // strtod would also accept words such as "inf" and "nan" and the 0x form, so other characters
  // are refused first.
  for (char c : t)
    if (!(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
      return false;
  errno = 0;
  char* end = nullptr;
  double d = strtod(t.c_str(), &end);
  // The whole text must be used: "1e" and "1-2" stop early and fail.
  if (end != t.c_str() + t.size()) return false;
  // Only overflow is refused; a value too small for a double passes as strtod returns it.
  if (errno == ERANGE && std::isinf(d)) return false;
  *out = d;
  return true;
}

// word must be in lower case, since only the letters A to Z of s are folded.
bool EqualsNoCase(const char16_t* s, UINT len, const char* word) {
  size_t n = strlen(word);
  if (len != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

BSTR AsciiToBstr(const char* s) {
  size_t n = strlen(s);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (!b) return nullptr;
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(s[i]);
  return b;
}

// Text of a double as automation shows it: up to 15 significant digits, no trailing
// zeros, exponent form "1E+20" for very large or small magnitudes.
void FormatDouble(double d, char* out, size_t size) {
  // Negative zero is caught here too and loses its sign.
  if (d == 0) { snprintf(out, size, "0"); return; }
  double a = std::fabs(d);
  if (a >= 1e15 || a < 1e-5) {
    // 1.5e-7 prints as 1.50000000000000E-07; trimming the mantissa to 1.5 and the exponent to 7
    // gives 1.5E-7.
    snprintf(out, size, "%.14E", d);
    // Trim the mantissa's trailing zeros and the exponent's leading zeros: 1E+20.
    char* e = strchr(out, 'E');
    std::string mant(out, e), exp(e + 1);
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
    char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    snprintf(out, size, "%sE%c%s", mant.c_str(), sign, digits.c_str());
    return;
  }
  // Fifteen digits hide binary rounding noise: the sum of 0.1 and 0.2 shows as 0.3.
  snprintf(out, size, "%.15G", d);
  if (strchr(out, '.')) {
    size_t n = strlen(out);
    while (n > 0 && out[n - 1] == '0') out[--n] = 0;
    if (n > 0 && out[n - 1] == '.') out[--n] = 0;
  }
}

// The numeric value of a plain (not byref) variant; false when it has none.
bool NumericValue(const VARIANT& v, double* d, int64_t* i, bool* isInt) {
  *isInt = true;
  // The result is in *i when *isInt is true and otherwise in *d. Strings have no case here, so
  // callers parse them first.
  switch (v.vt) {
    case VT_EMPTY: *i = 0; return true;
    case VT_I1: *i = v.cVal; return true;
    case VT_UI1: *i = v.bVal; return true;
    case VT_I2: *i = v.iVal; return true;
    case VT_UI2: *i = v.uiVal; return true;
    case VT_BOOL: *i = v.boolVal ? -1 : 0; return true;
    case VT_I4: case VT_INT: *i = v.lVal; return true;
    case VT_UI4: case VT_UINT: *i = v.ulVal; return true;
    case VT_I8: *i = v.llVal; return true;
    case VT_UI8:
      // Values beyond the int64_t range are passed as a double, which may round them.
      if (v.ullVal > static_cast<uint64_t>(INT64_MAX)) { *isInt = false; *d = static_cast<double>(v.ullVal); return true; }
      *i = static_cast<int64_t>(v.ullVal);
      return true;
    case VT_R4: *isInt = false; *d = v.fltVal; return true;
    case VT_R8: case VT_DATE: *isInt = false; *d = v.dblVal; return true;
    // Currency is stored in ten-thousandths: 12345 means 1.2345.
    case VT_CY: *isInt = false; *d = static_cast<double>(v.cyVal.int64) / 10000.0; return true;
    default: return false;
  }
}

}  // namespace

// Works in three steps: copy the source into in with references resolved, convert in to out, then
// replace dest. Until the last step dest is untouched, so a failed conversion keeps its old value.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT in;
  VariantInit(&in);
  HRESULT hr = VariantCopyInd(&in, src);
  if (FAILED(hr)) return hr;
  // Releases the working copy on every return below.
  struct Guard {
    VARIANT* v;
    ~Guard() { VariantClear(v); }
  } guard{&in};

  VARIANT out;
  VariantInit(&out);
  if (in.vt == vt) {
    hr = VariantCopy(&out, &in);
    if (FAILED(hr)) return hr;
  } else if ((in.vt & VT_ARRAY) || (vt & VT_ARRAY) || in.vt == VT_ERROR || vt == VT_ERROR ||
             in.vt == VT_DISPATCH || in.vt == VT_UNKNOWN || vt == VT_DISPATCH ||
             vt == VT_UNKNOWN) {
    // Arrays, errors and interfaces convert only to their own type, handled above. This test
    // precedes the one for VT_EMPTY, so they cannot become empty either.
    return DISP_E_TYPEMISMATCH;
  } else if (vt == VT_EMPTY) {
    // anything converts to empty
  } else if (in.vt == VT_NULL) {
    if (vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    out.vt = VT_NULL;
  } else if (vt == VT_NULL) {
    out.vt = VT_NULL;
  } else if (vt == VT_BSTR) {
    char buf[64];
    double d = 0;
    int64_t i = 0;
    bool isInt;
    // Tested before NumericValue, which would turn true into -1 and print that.
    if (in.vt == VT_BOOL) {
      snprintf(buf, sizeof buf, "%s", in.boolVal ? "True" : "False");
    } else if (!NumericValue(in, &d, &i, &isInt)) {
      return DISP_E_TYPEMISMATCH;
    } else if (in.vt == VT_EMPTY) {
      // NumericValue reports an empty variant as 0, but its text is the empty string.
      buf[0] = 0;
    } else if (isInt) {
      snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i));
    } else {
      FormatDouble(d, buf, sizeof buf);
    }
    out.bstrVal = AsciiToBstr(buf);
    if (!out.bstrVal) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
  } else {
    double d = 0;
    int64_t i = 0;
    bool isInt = true;
    if (in.vt == VT_BSTR) {
      UINT len = SysStringLen(in.bstrVal);
      // The words count only for a boolean target. Other text is read as a number, so "2" becomes
      // true and "yes" is a type mismatch.
      if (vt == VT_BOOL && EqualsNoCase(in.bstrVal, len, "true")) {
        i = -1;
      } else if (vt == VT_BOOL && EqualsNoCase(in.bstrVal, len, "false")) {
        i = 0;
      } else {
        if (!ParseNumber(in.bstrVal, len, &d)) return DISP_E_TYPEMISMATCH;
        isInt = false;
      }
    } else if (!NumericValue(in, &d, &i, &isInt)) {
      return DISP_E_TYPEMISMATCH;
    }
    // Integers are compared as they are, because a double cannot hold every 64-bit value exactly;
    // doubles are rounded first.
    auto toInt = [&](int64_t lo, int64_t hi, int64_t* r) {
      if (isInt) {
        if (i < lo || i > hi) return false;
        *r = i;
        return true;
      }
      return DoubleToInt64(d, lo, hi, r);
    };
    int64_t r = 0;
    // The types set here own no memory, so the early returns below can drop out without clearing
    // it.
    out.vt = vt;
    switch (vt) {
      case VT_I1: if (!toInt(-128, 127, &r)) return DISP_E_OVERFLOW; out.cVal = static_cast<char>(r); break;
      case VT_UI1: if (!toInt(0, 255, &r)) return DISP_E_OVERFLOW; out.bVal = static_cast<BYTE>(r); break;
      case VT_I2: if (!toInt(INT16_MIN, INT16_MAX, &r)) return DISP_E_OVERFLOW; out.iVal = static_cast<SHORT>(r); break;
      case VT_UI2: if (!toInt(0, UINT16_MAX, &r)) return DISP_E_OVERFLOW; out.uiVal = static_cast<USHORT>(r); break;
      case VT_I4: case VT_INT:
        if (!toInt(INT32_MIN, INT32_MAX, &r)) return DISP_E_OVERFLOW;
        out.lVal = static_cast<LONG>(r);
        break;
      case VT_UI4: case VT_UINT:
        if (!toInt(0, UINT32_MAX, &r)) return DISP_E_OVERFLOW;
        out.ulVal = static_cast<ULONG>(r);
        break;
      case VT_I8: if (!toInt(INT64_MIN, INT64_MAX, &r)) return DISP_E_OVERFLOW; out.llVal = r; break;
      case VT_UI8:
        if (!toInt(0, INT64_MAX, &r)) return DISP_E_OVERFLOW;
        out.ullVal = static_cast<ULONGLONG>(r);
        break;
      // Tests the unrounded value, so 0.4 is true although it would round to 0 as an integer.
      case VT_BOOL: out.boolVal = (isInt ? i != 0 : d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_R4: {
        double x = isInt ? static_cast<double>(i) : d;
        // Checked before narrowing, since a cast of a value beyond the float range is undefined;
        // infinity is refused as well.
        if (std::fabs(x) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(x);
        break;
      }
      case VT_R8: case VT_DATE: out.dblVal = isInt ? static_cast<double>(i) : d; break;
      case VT_CY: {
        // Scaled to ten-thousandths and then rounded: 1.23456 becomes 12345.6, is stored as 12346
        // and reads back as 1.2346.
        double x = (isInt ? static_cast<double>(i) : d) * 10000.0;
        if (!DoubleToInt64(x, INT64_MIN / 2, INT64_MAX / 2, &r)) return DISP_E_OVERFLOW;
        out.cyVal.int64 = r;
        break;
      }
      // Targets without a case above, such as VT_DECIMAL, are refused.
      default: return DISP_E_TYPEMISMATCH;
    }
  }
  if (dest == src) {
    // The source is replaced; when it was a reference, what it referred to stays.
    if (!(dest->vt & VT_BYREF)) VariantClear(dest);
  } else {
    // Fails when dest holds a locked array, for example; dest then keeps its value and the
    // finished result is released.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
      VariantClear(&out);
      return hr;
    }
  }
  *dest = out;
  return S_OK;
}
