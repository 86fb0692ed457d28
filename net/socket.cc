// The socket object's methods: connect, lines, blocks, bytes and hexadecimal text over
// the object's YzSocket instance. Strings use the system ANSI code page.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/boundary.h"
#include "core/objects.h"
#include "net/connection.h"
#include "platform/codepage.h"
#include "platform/hugepages.h"

namespace {

// Moves text and bytes between the caller's values and the socket. Each method wraps the
// connection in a SocketCall and puts the library's status in pVal; the HRESULT is kept for null
// pointers and failed allocations. Write and WriteHex reduce their argument to bytes for
// writeString, and ReadLine and Read turn what arrives into a string or byte array in the caller's
// VARIANT.
constexpr int32_t kNothingToSend = -2;
constexpr int32_t kLineBuffer = 8192;

// The result is within 0 to 15 for every byte, so two of them pack into one; 'G' (0x47) counts as
// 7.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c & 15;  // not a digit: its low bits, as the byte gives them
}

}  // namespace

HRESULT Socket::Connect(BSTR svr, LONG port, LONG timeout, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg host(svr, GetACP());
  *pVal = c.lib->connect(c.s, host.text(), port, timeout);
  return S_OK;
}

HRESULT Socket::ReadLine(VARIANT* data, LONG* pVal) {
  if (!data) return E_POINTER;
  SocketCall c(connection);
  char line[kLineBuffer];
  // Gives an empty text to convert when the library is missing.
  line[0] = 0;
  if (!c) *pVal = kMailLibraryMissingStatus;
  else *pVal = c.lib->readString(c.s, line, kLineBuffer - 1);
  BSTR text = NarrowToBstrAcp(line);
  // Tested before VariantClear, so the caller's value survives a failed allocation.
  if (!text) return E_OUTOFMEMORY;
  VariantClear(data);
  data->vt = VT_BSTR;
  data->bstrVal = text;
  return S_OK;
}

HRESULT Socket::Write(VARIANT data, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  const VARIANT* v = &data;
  // One level of reference is followed, as when a script passes a variable.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_BSTR) {
    NarrowArg text(v->bstrVal, GetACP());
    *pVal = text.size() ? c.lib->writeString(c.s, text.text(), static_cast<int32_t>(text.size())) : kNothingToSend;
  } else if (v->vt == (VT_ARRAY | VT_UI1)) {
    const BYTE* bytes = nullptr;
    // An empty array, or one whose length does not fit the int32_t parameter, gives -2 and is not
    // sent.
    size_t n = VariantBytes(*v, &bytes);
    *pVal = n && n <= INT32_MAX ? c.lib->writeString(c.s, bytes, static_cast<int32_t>(n)) : kNothingToSend;
  } else {
    *pVal = kNothingToSend;
  }
  return S_OK;
}

HRESULT Socket::WriteHex(BSTR data, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg text(data, GetACP());
  size_t n = text.size();
  // Each byte takes two digits, so an empty or odd text is refused whole.
  if (n < 2 || n % 2 || n / 2 > INT32_MAX) return *pVal = kNothingToSend, S_OK;
  std::string bytes(n / 2, '\0');
  const char* t = text.text();
  // "4A" gives 4 << 4 | 10, the byte 0x4A.
  for (size_t i = 0; i < n / 2; ++i) bytes[i] = static_cast<char>(HexDigit(t[2 * i]) << 4 | HexDigit(t[2 * i + 1]));
  *pVal = c.lib->writeString(c.s, bytes.data(), static_cast<int32_t>(bytes.size()));
  return S_OK;
}

namespace {

// The byte array that a read of everything fills in place: grown by half again each time
// (SafeArrayRedim keeps its bytes), written under SafeArrayAccessData.
struct GrowingArray {
  SAFEARRAY* psa = nullptr;
  void* data = nullptr;
  size_t size = 0;

  ~GrowingArray() {
    if (psa) AbandonArray(psa, S_OK);
  }
  static void* Grow(void* context, size_t need, size_t* size) {
    auto* a = static_cast<GrowingArray*>(context);
    constexpr size_t kFirst = 256 * 1024, kMost = 0xFFFFFFFFu;
    size_t want = std::max({need, kFirst, a->size + a->size / 2});
    if (need > kMost) return nullptr;
    want = std::min(want, kMost);
    if (!a->psa) {
      if (FAILED(NewLockedArray(VT_UI1, want, &a->psa, &a->data))) return nullptr;
    } else {
      SAFEARRAYBOUND bound{static_cast<ULONG>(want), 0};
      SafeArrayUnaccessData(a->psa);
      HRESULT hr = SafeArrayRedim(a->psa, &bound);
      if (FAILED(SafeArrayAccessData(a->psa, &a->data)) || FAILED(hr)) return nullptr;
    }
    a->size = want;
    *size = want;
    return a->data;
  }
  // The array cut to its first n bytes, handed to out.
  HRESULT Finish(VARIANT* out, size_t n) {
    if (!psa && FAILED(NewLockedArray(VT_UI1, 0, &psa, &data))) return E_OUTOFMEMORY;
    SafeArrayUnaccessData(psa);
    SAFEARRAYBOUND bound{static_cast<ULONG>(n), 0};
    if (n != size && FAILED(SafeArrayRedim(psa, &bound))) {
      SafeArrayDestroy(psa);
      psa = nullptr;
      return E_OUTOFMEMORY;
    }
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = psa;
    psa = nullptr;
    return S_OK;
  }
};

}  // namespace

HRESULT Socket::Read(VARIANT* data, LONG mode, LONG* pVal) {
  if (!data) return E_POINTER;
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  if ((mode & 16) && (mode & 15) != 0 && (mode & 15) != 2) {
    // Bytes until the peer closes: read straight into the array, never copied.
    GrowingArray array;
    int32_t length = 0;
    *pVal = c.lib->readAllTo(c.s, GrowingArray::Grow, &array, &length);
    if (*pVal != 0) return S_OK;
    VariantClear(data);
    return array.Finish(data, static_cast<size_t>(length));
  }
  int32_t length = 0, status = 0;
  char* buffer = static_cast<char*>(c.lib->read(c.s, &length, &status, mode & 16));
  *pVal = status;
  struct Release {  // the buffer goes back to the library on every path
    const SocketCall& c;
    char* p;
    ~Release() {
      if (p) c.lib->free(c.s, p);
    }
  } release{c, buffer};
  if (status != 0) return S_OK;
  size_t n = length > 0 && buffer ? static_cast<size_t>(length) : 0;
  int form = mode & 15;
  if (form == 0 || form == 2) {
    BSTR text;
    if (form == 0) {
      text = NarrowToBstrAcp(n ? buffer : "");
    } else {
      static const char kDigits[] = "0123456789ABCDEF";
      std::string hex(2 * n, '\0');
      for (size_t i = 0; i < n; ++i) {
        hex[2 * i] = kDigits[static_cast<unsigned char>(buffer[i]) >> 4];
        hex[2 * i + 1] = kDigits[static_cast<unsigned char>(buffer[i]) & 15];
      }
      text = NarrowToBstrAcp(hex.c_str());
    }
    if (!text) return E_OUTOFMEMORY;
    VariantClear(data);
    data->vt = VT_BSTR;
    data->bstrVal = text;
    return S_OK;
  }
  VariantClear(data);
  // Copied a piece at a time, each piece of the buffer discarded once copied, so that
  // the bytes are held about once, not twice (a read-all of many megabytes).
  SAFEARRAY* psa;
  void* storage;
  HRESULT hr = NewLockedArray(VT_UI1, n, &psa, &storage);
  if (FAILED(hr)) return hr;
  constexpr size_t kPiece = 8u << 20;
  for (size_t at = 0; at < n; at += kPiece) {
    const size_t len = std::min(kPiece, n - at);
    memcpy(static_cast<char*>(storage) + at, buffer + at, len);
    if (n > kPiece) DiscardPages(buffer + at, len);
  }
  FinishArrayResult(data, VT_UI1, psa);
  return S_OK;
}

HRESULT Socket::Close(LONG* pVal) {
  SocketCall c(connection);
  // Closing without a usable connection still reports 0.
  if (c) c.lib->close(c.s);
  *pVal = 0;
  return S_OK;
}
