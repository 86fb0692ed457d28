// Byte arrays: ByteArray builds one from a string, BinaryConcat joins two, MidB cuts a
// piece out of one. Byte arrays come in through VariantBytes and go out as byte array
// results; a result of no bytes from BinaryConcat and MidB is the empty string.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "text/hex.h"

namespace {

void EmptyStringResult(VARIANT* out, UINT codepage) {
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = NarrowToBstr("", codepage);
}

}  // namespace

HRESULT Yorozu::ByteArray(BSTR data, LONG mode, VARIANT* pVal) {
  if (mode == 2) {
    // The BSTR's own UTF-16 storage, embedded NULs included.
    return ByteArrayResult(pVal, data, SysStringByteLen(data));
  }
  NarrowArg text(data, CodePageValue());
  size_t n = text.size();
  if (mode != 1) return ByteArrayResult(pVal, text.text(), n);
  if (n < 2 || n % 2) return E_FAIL;
  std::vector<uint8_t> bytes(n / 2);
  const auto* s = reinterpret_cast<const uint8_t*>(text.text());
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = HexPairValue(s[2 * i], s[2 * i + 1]);
  return ByteArrayResult(pVal, bytes.data(), bytes.size());
}

HRESULT Yorozu::BinaryConcat(VARIANT a, VARIANT b, VARIANT* pVal) {
  const BYTE* first;
  const BYTE* second;
  size_t m = VariantBytes(a, &first);
  size_t k = VariantBytes(b, &second);
  if (m + k == 0) {
    EmptyStringResult(pVal, CodePageValue());
    return S_OK;
  }
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_UI1, m + k, &psa, &storage);  // E_OUTOFMEMORY past 2^32
  if (FAILED(hr)) return hr;
  if (m) memcpy(storage, first, m);
  if (k) memcpy(static_cast<BYTE*>(storage) + m, second, k);
  FinishArrayResult(pVal, VT_UI1, psa);
  return S_OK;
}

HRESULT Yorozu::MidB(VARIANT str, LONG start, LONG len, VARIANT* pVal) {
  const BYTE* data;
  // 64-bit arithmetic: start + n and n - start never wrap, whatever start and len are.
  const int64_t n = static_cast<int64_t>(VariantBytes(str, &data));
  int64_t from = start;
  if (from < 0) from += n;
  if (from < 0) from = 0;
  if (from >= n) {
    EmptyStringResult(pVal, CodePageValue());
    return S_OK;
  }
  int64_t count = n - from;
  if (len > 0 && len < count) count = len;
  return ByteArrayResult(pVal, data + from, static_cast<size_t>(count));
}
