// Automation data types: BSTR, VARIANT and SAFEARRAY, with the standard layouts and VT_*
// numbers, and the Sys*, Variant* and SafeArray* functions the component calls.
//
// A BSTR is OLECHAR text preceded by a 4-byte byte length and followed by a NUL unit,
// allocated by this library (small ones from per-thread slabs, see bstr_cache.h), so a
// BSTR made in one module or thread can be freed in another with SysFreeString.
// On Windows they are oleaut32's own (through wintypes.h); none of this is compiled there.
// Ownership follows automation: the caller frees what it allocates and what comes back
// through [out] and [out,retval] parameters; [in] arguments stay the caller's.
#pragma once

#include "platform/wintypes.h"

#if defined(_WIN32)

// mingw-w64 declares the sources of these without const; the component passes const
// sources, as the Windows SDK declares them.
inline HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  return ::VariantCopy(dest, const_cast<VARIANTARG*>(src));
}
inline HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  return ::VariantCopyInd(dest, const_cast<VARIANTARG*>(src));
}
inline HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  return ::VariantChangeType(dest, const_cast<VARIANTARG*>(src), flags, vt);
}

#else  // Linux

using BSTR = OLECHAR*;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;
using SCODE = int32_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims bounds, the last dimension first
};

constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

struct IUnknown;
struct IDispatch;

struct CY {
  int64_t int64;
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    char cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 24, "VARIANT keeps the standard 64-bit layout");

// --- BSTR -------------------------------------------------------------------------
// A new BSTR holding a copy of the NUL-terminated text; null for null input or no memory.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of len units copied from text (or left uninitialised when text is null),
// followed by a NUL unit. Null when memory cannot be had.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// A new BSTR of len bytes copied from bytes (or uninitialised), followed by two NULs.
BSTR SysAllocStringByteLen(const char* bytes, UINT len);
// Frees a BSTR; null is allowed.
void SysFreeString(BSTR s);
// Length in units / in bytes from the length prefix; 0 for null.
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);
// Units up to the first NUL; 0 for null.
int lstrlenW(const OLECHAR* s);

// --- VARIANT ----------------------------------------------------------------------
void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, array, interface reference) and makes it VT_EMPTY.
// By-reference variants own nothing. E_INVALIDARG for a null pointer; DISP_E_BADVARTYPE
// for an unknown type (the variant is left alone then).
HRESULT VariantClear(VARIANT* v);
// Deep copy of src into dest (dest is cleared first); by-reference values stay references.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Deep copy with one level of VT_BYREF resolved, so that dest owns a plain value.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src into dest of type vt the way automation does: numbers, strings (decimal,
// with optional sign, spaces; "&H" hex), booleans ("True"/"False", -1/0), empty (0 or
// ""), null (E fails: DISP_E_TYPEMISMATCH except to VT_NULL/VT_EMPTY). Overflow is
// DISP_E_OVERFLOW, an impossible conversion DISP_E_TYPEMISMATCH. Source may be byref.
// dest may equal src. Of flags only VARIANT_ALPHABOOL counts: a boolean becomes the
// string "True" or "False" with it, else its number, "-1" or "0", as oleaut32 writes it.
constexpr USHORT VARIANT_ALPHABOOL = 0x02;
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// --- SAFEARRAY --------------------------------------------------------------------
// A new array of element type vt (VT_UI1, VT_I2, VT_I4, VT_R8, VT_BSTR, VT_VARIANT,
// VT_BOOL, ...) with cDims bounds given in the C order (the first dimension first),
// its elements zeroed. Null when memory cannot be had or vt is not supported.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees the elements (BSTRs, variants) and the array. DISP_E_ARRAYISLOCKED when locked.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// A descriptor of cDims dimensions for elements of type vt, without data: the caller
// sets the bounds and pvData to storage it owns, and frees the descriptor alone with
// SafeArrayDestroyDescriptor (never SafeArrayDestroy), which leaves the data as it is.
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1. DISP_E_BADINDEX for a dimension that does not exist.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Locks the array and gives its data; every successful call is paired with an unlock.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Copies one element out (deep copy for BSTR and VARIANT) or in (the array keeps a copy).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, void* pv);
// Deep copy of a whole array.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Changes the count (and lower bound) of the last dimension, keeping the elements that
// remain; released elements are freed.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew);

constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);

#endif  // !_WIN32
