// VARIANT: initialising, clearing and copying (also through a reference).
#include "platform/oleauto.h"

#include <cstring>

#include "platform/unknwn.h"

// Overwrites the record without releasing what it held, so it suits fresh storage or a value whose
// content has already been released; a null pointer is ignored.
void VariantInit(VARIANT* v) {
  if (!v) return;
  memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

namespace {

// Expects the bare type: callers mask off the array and by-reference bits first, as VT_ARRAY |
// VT_UI1 would match no case.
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
  // Checked before anything is released, so a variant of unknown type is left as it was.
  if (!KnownType(vt & VT_TYPEMASK)) return DISP_E_BADVARTYPE;
  // A by-reference variant does not own what it points at; only the pointer is dropped.
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // Returning here skips VariantInit, so v still holds the array that could not be
        // destroyed.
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
  // The bitwise copy is complete for plain values and for references, which go on sharing their
  // target; owned content is duplicated into tmp below.
  VARIANT tmp = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
      if (FAILED(hr)) return hr;
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      // Copying by byte length keeps embedded NULs and an odd last byte.
      tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                          SysStringByteLen(src->bstrVal));
      if (!tmp.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  // dest is cleared only once tmp is complete, so a failed copy leaves it intact; if clearing
  // fails, tmp gives back what it acquired.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  *dest = tmp;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  VARTYPE base = src->vt & ~VT_BYREF;
  if (!src->byref) return E_INVALIDARG;
  // The inner VARIANT may itself be a reference, so the call recurses until it reaches a value.
  if (base == VT_VARIANT) return VariantCopyInd(dest, src->pvarVal);
  VARIANT plain;
  VariantInit(&plain);
  // plain only borrows the referenced content and is never cleared; VariantCopy makes the copy
  // dest will own. A VT_BYREF | VT_I4 source pointing at 7 becomes VT_I4 with lVal 7.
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
