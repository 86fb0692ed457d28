// The result side of the string boundary: multibyte text to BSTRs, and the string,
// byte and error results of the methods.
#include <cstdint>
#include <cstring>

#include "core/boundary.h"
#include "platform/codepage.h"
#include "platform/scan.h"

namespace {

// The number of UTF-16 units of the text in s[0, *size) up to its first NUL, with
// *size set to the bytes before that NUL; negative when the code page cannot convert.
// Runs of ASCII are counted here (PlainAsciiRun); the rest goes to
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
    const size_t j = i + PlainAsciiRun(p + i, n - i);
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

bool AsciiSame(UINT codepage) { return AsciiUnchanged(codepage); }

constexpr size_t kOnePassBytes = 4096;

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
  if (AsciiSame(codepage) && IsPlainAscii(p, size)) {
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(size));
    if (b) WidenPlainAscii(p, size, b);
    return b;
  }
  // A short text converts once into room for the longest result (no code page gives
  // more UTF-16 units than bytes; one that would overflows and is counted below).
  if (size > 0 && size <= kOnePassBytes) {
    OLECHAR units[kOnePassBytes];
    const void* nul = memchr(text, 0, size);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    const int r = n ? MultiByteToWideChar(codepage, 0, text, static_cast<int>(n), units, static_cast<int>(n)) : 0;
    if (r > 0) return SysAllocStringLen(units, static_cast<UINT>(r));
  }
  const int64_t a = size ? CountUnits(text, &size, codepage) : 0;
  if (a <= 0) return SysAllocString(OLESTR(""));
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(a));
  if (!b) return nullptr;
  const int r = MultiByteToWideChar(codepage, 0, text, static_cast<int>(size), b, static_cast<int>(a));
  if (r != a) {  // the code page converts nothing: the empty text, as the count would say
    SysFreeString(b);
    return SysAllocString(OLESTR(""));
  }
  return b;
}

}  // namespace

BSTR NarrowToBstr(const char* text, UINT codepage) {
  return text ? Widen(text, strlen(text), codepage) : SysAllocString(OLESTR(""));
}

BSTR NarrowToBstrAcp(const char* text) { return NarrowToBstr(text, GetACP()); }

BSTR NarrowPieceToBstr(const char* piece, size_t size, UINT codepage) {
  return piece ? Widen(piece, size, codepage) : SysAllocString(OLESTR(""));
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

HRESULT AbandonArray(SAFEARRAY* psa, HRESULT hr) {
  SafeArrayUnaccessData(psa);
  SafeArrayDestroy(psa);
  return hr;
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
    if (!elems[i].bstrVal) return AbandonArray(psa, E_OUTOFMEMORY);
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
