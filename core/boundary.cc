// String and array boundary.
#include "core/boundary.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/codepage.h"

namespace {

// Bytes one UTF-16 unit can need in the code page.
size_t BytesPerUnit(UINT codepage) {
  if (codepage == CP_ACP) codepage = GetACP();
  return (codepage == CP_UTF8 || codepage == 51932 || codepage == 20932) ? 3 : 2;
}

// Converts units up to the first NUL into dst (capacity cap, which always suffices);
// returns the bytes written without the NUL, 0 when the code page cannot convert.
size_t Narrow(BSTR s, UINT codepage, char* dst, size_t cap) {
  dst[0] = 0;
  int r = WideCharToMultiByte(codepage, 0, s, -1, dst, static_cast<int>(cap), nullptr, nullptr);
  if (r <= 0) {
    dst[0] = 0;
    return 0;
  }
  dst[r - 1] = 0;
  return static_cast<size_t>(r - 1);
}

}  // namespace

NarrowArg::NarrowArg(BSTR s, UINT codepage) {
  small_[0] = 0;
  if (!s) {
    null_ = true;
    return;
  }
  size_t n = static_cast<size_t>(lstrlenW(s));
  size_t cap = n * BytesPerUnit(codepage) + 1;
  if (cap > 0x7FFFFFFF) throw std::bad_alloc();
  if (cap > sizeof small_) {
    data_ = static_cast<char*>(malloc(cap));
    if (!data_) {
      data_ = small_;
      throw std::bad_alloc();
    }
  }
  size_ = Narrow(s, codepage, data_, cap);
}

NarrowArg::~NarrowArg() {
  if (data_ != small_) free(data_);
}

char* BstrToHeapNarrow(BSTR s, UINT codepage, size_t* length) {
  size_t n = static_cast<size_t>(lstrlenW(s));
  size_t cap = n * BytesPerUnit(codepage) + 1;
  if (cap > 0x7FFFFFFF) return nullptr;
  char* out = static_cast<char*>(malloc(cap + 2));
  if (!out) return nullptr;
  size_t got = s ? Narrow(s, codepage, out, cap) : (out[0] = 0, 0);
  if (length) *length = got;
  return out;
}

BSTR NarrowToBstr(const char* text, UINT codepage) {
  if (!text) text = "";
  int a = MultiByteToWideChar(codepage, 0, text, -1, nullptr, 0);
  if (a <= 0) return SysAllocString(u"");
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(a - 1));
  if (!b) return nullptr;
  if (a > 1) MultiByteToWideChar(codepage, 0, text, -1, b, a);
  b[a - 1] = 0;
  return b;
}

BSTR NarrowToBstrAcp(const char* text) { return NarrowToBstr(text, GetACP()); }

BSTR NarrowPieceToBstr(const char* piece, size_t size, UINT codepage) {
  if (!piece) return SysAllocString(u"");
  const void* nul = memchr(piece, 0, size);
  if (nul) size = static_cast<size_t>(static_cast<const char*>(nul) - piece);
  if (size > 0x7FFFFFFE) return nullptr;
  int a = size ? MultiByteToWideChar(codepage, 0, piece, static_cast<int>(size), nullptr, 0) : 0;
  if (a < 0) a = 0;
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(a));
  if (!b) return nullptr;
  if (a > 0) MultiByteToWideChar(codepage, 0, piece, static_cast<int>(size), b, a);
  return b;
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
