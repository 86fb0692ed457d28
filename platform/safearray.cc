// SAFEARRAY: creation, bounds, locking, elements, copies and resizing.
#include "platform/oleauto.h"

#include <cstdlib>
#include <cstring>

#include "platform/array_storage.h"
#include "platform/bstr_batch.h"
#include "platform/unknwn.h"

namespace {

// Every array is allocated with a 16-byte prefix whose first two bytes hold its
// element type, so that the type can be recovered from the descriptor alone; its last
// eight the length of the storage's own pages (ArrayStorage::mapped).
constexpr size_t kPrefix = 16;
constexpr size_t kMappedAt = 8;

// Rebuilds the storage record from its two homes: the data pointer in the descriptor and the
// mapped length in the prefix, 8 bytes before psa. KeepStorage is the reverse and must follow
// every change of storage, or a later free or resize would work from stale values.
ArrayStorage StorageOf(SAFEARRAY* psa) {
  ArrayStorage s;
  s.data = psa->pvData;
  memcpy(&s.mapped, reinterpret_cast<char*>(psa) - kPrefix + kMappedAt, sizeof s.mapped);
  return s;
}

void KeepStorage(SAFEARRAY* psa, const ArrayStorage& s) {
  psa->pvData = s.data;
  memcpy(reinterpret_cast<char*>(psa) - kPrefix + kMappedAt, &s.mapped, sizeof s.mapped);
}

// Doubles as the test for supported types: 0 means arrays of this type cannot be created.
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

VARTYPE StoredType(SAFEARRAY* psa) {
  VARTYPE vt;
  memcpy(&vt, reinterpret_cast<char*>(psa) - kPrefix, sizeof vt);
  return vt;
}

// The product of all extents, so one empty dimension makes the whole array empty.
size_t ElementCount(const SAFEARRAY* psa) {
  size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
  return n;
}

// Releases what elements from up to but not including to own. Plain numeric types have none of
// these feature flags and need no work. BSTR and interface slots keep their old pointers, so the
// range must not be read or cleared again afterwards.
void ClearElements(SAFEARRAY* psa, size_t from, size_t to) {
  if (!psa->pvData) return;
  char* data = static_cast<char*>(psa->pvData);
  // The strings are freed as a batch, each asked for a few elements ahead: they may lie
  // anywhere (a sorted array's do).
  constexpr size_t kAhead = 32;
  if (psa->fFeatures & FADF_BSTR) {
    auto* b = reinterpret_cast<BSTR*>(data);
    BstrFreeBatch batch;
    for (size_t i = from; i < to; ++i) {
      // The test keeps the look-ahead inside the range: with to = 100 the last prefetch happens at
      // i = 67, for element 99.
      if (to - i > kAhead) BstrFreeBatch::Prefetch(b[i + kAhead]);
      batch.Free(b[i]);
    }
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* v = reinterpret_cast<VARIANT*>(data);
    BstrFreeBatch batch;
    for (size_t i = from; i < to; ++i) {
      if (to - i > kAhead && v[i + kAhead].vt == VT_BSTR) BstrFreeBatch::Prefetch(v[i + kAhead].bstrVal);
      if (v[i].vt == VT_BSTR) {
        batch.Free(v[i].bstrVal);
        // The batch has taken the string, so the variant is only reset to empty; VariantClear here
        // would free the string a second time.
        VariantInit(&v[i]);
      } else {
        VariantClear(&v[i]);
      }
    }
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
      d[i] = nullptr;
      if (s[i]) {
        // Copying by byte length keeps embedded zeros and odd lengths that a copy up to the first
        // zero would lose.
        d[i] = SysAllocStringByteLen(reinterpret_cast<const char*>(s[i]), SysStringByteLen(s[i]));
        if (!d[i]) return E_OUTOFMEMORY;
      }
    }
  } else if (vt == VT_VARIANT) {
    auto* s = static_cast<const VARIANT*>(src);
    auto* d = static_cast<VARIANT*>(dst);
    for (size_t i = 0; i < count; ++i) {
      VariantInit(&d[i]);
      HRESULT hr = VariantCopy(&d[i], &s[i]);
      if (FAILED(hr)) return hr;
    }
  } else {
    // Interface pointers are copied bitwise first, then each non-null one gets a reference for the
    // new holder.
    memcpy(dst, src, size * count);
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
  size_t off = 0;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    // Bounds are stored in reverse, so indices[0] pairs with the last rgsabound entry. For extents
    // 2 and 3 with lower bounds 0, indices (1, 2) give 1, then 1 * 3 + 2 = 5.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // The subtraction is done in 64 bits so that a large index with a negative lower bound cannot
    // overflow.
    int64_t rel = static_cast<int64_t>(indices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    off = off * b.cElements + static_cast<size_t>(rel);
  }
  *offset = off;
  return S_OK;
}

// A descriptor without data (pvData null, bounds zero); null when memory is short.
SAFEARRAY* NewDescriptor(VARTYPE vt, UINT cDims) {
  // SAFEARRAY already holds one bound, so three dimensions add room for two more. cDims must be at
  // least 1, which both callers check. calloc leaves the lock count zero as well.
  size_t header = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<char*>(calloc(1, kPrefix + header));
  if (!block) return nullptr;
  memcpy(block, &vt, sizeof vt);
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(cDims);
  psa->cbElements = static_cast<ULONG>(ElementSize(vt));
  psa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
  if (vt == VT_VARIANT) psa->fFeatures |= FADF_VARIANT;
  if (vt == VT_UNKNOWN) psa->fFeatures |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) psa->fFeatures |= FADF_DISPATCH;
  return psa;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
  size_t size = ElementSize(vt);
  if (size == 0 || cDims == 0 || cDims > 64 || !bounds) return nullptr;
  size_t count = 1;
  for (UINT i = 0; i < cDims; ++i) {
    // Caps the array at 2^40 elements by dividing before multiplying, so the product cannot wrap.
    // An empty dimension skips the division and turns count into 0.
    if (bounds[i].cElements && count > (size_t{1} << 40) / bounds[i].cElements) return nullptr;
    count *= bounds[i].cElements;
  }
  SAFEARRAY* psa = NewDescriptor(vt, cDims);
  if (!psa) return nullptr;
  char* block = reinterpret_cast<char*>(psa) - kPrefix;
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = bounds[i];
  ArrayStorage storage;
  if (!NewArrayStorage(count * size, &storage)) {
    // There is no storage yet, so only the descriptor block is freed, from its start at the prefix
    // rather than from psa.
    free(block);
    return nullptr;
  }
  KeepStorage(psa, storage);
  return psa;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_POINTER;
  *ppsaOut = nullptr;
  if (ElementSize(vt) == 0 || cDims == 0 || cDims > 64) return E_INVALIDARG;
  *ppsaOut = NewDescriptor(vt, cDims);
  return *ppsaOut ? S_OK : E_OUTOFMEMORY;
}

// Frees only the descriptor block; pvData and the elements are left as they are, for the caller to
// deal with first. SafeArrayDestroy is the call that releases all three.
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  free(reinterpret_cast<char*>(psa) - kPrefix);
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  // Elements go first, since clearing them reads the storage, and the storage goes before the
  // descriptor, which records where it is.
  ClearElements(psa, 0, ElementCount(psa));
  FreeArrayStorage(StorageOf(psa));
  free(reinterpret_cast<char*>(psa) - kPrefix);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

// nDim counts from 1 for the first dimension, which lies last in rgsabound; in a two-dimensional
// array nDim 1 reads entry 1 and nDim 2 entry 0.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive: lower bound 1 with 5 elements gives 5, and an empty dimension
  // from 0 gives -1. Widening keeps the signed bound from being mixed with the unsigned count in
  // 32 bits.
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

// Success leaves one lock held, and Destroy and Redim refuse the array until SafeArrayUnaccessData
// drops it, so the pointer stays valid meanwhile.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* pv) {
  if (!psa || !indices || !pv) return E_INVALIDARG;
  size_t off;
  HRESULT hr = ElementOffset(psa, indices, &off);
  if (FAILED(hr)) return hr;
  const char* src = static_cast<const char*>(psa->pvData) + off * psa->cbElements;
  // The caller receives its own copy: a new BSTR, a copied variant or an added interface
  // reference, which it must release. Whatever pv held before is overwritten without being freed.
  return CopyElements(StoredType(psa), src, pv, 1);
}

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
    // A null pv stores a null BSTR. The copy is made before the old string is freed, so running
    // out of memory leaves the element unchanged.
    if (pv) {
      copy = SysAllocString(static_cast<const OLECHAR*>(pv));
      if (!copy) return E_OUTOFMEMORY;
    }
    SysFreeString(*reinterpret_cast<BSTR*>(dst));
    *reinterpret_cast<BSTR*>(dst) = copy;
    return S_OK;
  }
  if (!pv) return E_INVALIDARG;
  if (vt == VT_VARIANT) {
    // Copying into a temporary first keeps the old element when the copy fails. The memcpy then
    // hands the contents over to the array, so tmp must not be cleared.
    VARIANT tmp;
    VariantInit(&tmp);
    hr = VariantCopy(&tmp, static_cast<const VARIANT*>(pv));
    if (FAILED(hr)) return hr;
    VariantClear(reinterpret_cast<VARIANT*>(dst));
    memcpy(dst, &tmp, sizeof tmp);
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    // pv is the interface pointer itself, not the address of one. AddRef comes before the old
    // Release so that storing the same object again cannot destroy it in between.
    IUnknown* p = static_cast<IUnknown*>(pv);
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
  // Copying a null array succeeds with a null result.
  if (!psa) return S_OK;
  SAFEARRAYBOUND bounds[64];
  // Turns the stored bounds back into first-dimension-first order, because SafeArrayCreate
  // reverses them again. The 64 entries match the limit on dimensions at creation.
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
  // Resizing may move the data, which would leave pointers from SafeArrayAccessData dangling.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  size_t inner = 1;  // elements per index of the last dimension
  for (USHORT i = 1; i < psa->cDims; ++i) inner *= psa->rgsabound[i].cElements;
  size_t oldCount = inner * psa->rgsabound[0].cElements;
  size_t newCount = inner * psaboundNew->cElements;
  // Elements beyond the new end are released while the storage still holds them: shrinking a
  // vector from 10 to 4 clears elements 4 to 9.
  if (newCount < oldCount) ClearElements(psa, newCount, oldCount);
  ArrayStorage storage = StorageOf(psa);
  if (!ResizeArrayStorage(&storage, oldCount * psa->cbElements, newCount * psa->cbElements)) return E_OUTOFMEMORY;
  KeepStorage(psa, storage);
  // Only the last dimension, stored first, takes a new extent and lower bound; the others stay as
  // created.
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}
