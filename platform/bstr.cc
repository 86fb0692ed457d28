// BSTR: a length-prefixed UTF-16 string, allocated here (small ones from the slabs of
// bstr_cache.h) and freed by SysFreeString.
#include "platform/oleauto.h"

#include <cstdlib>
#include <cstring>

#include "platform/bstr_batch.h"
#include "platform/bstr_cache.h"

namespace {

// The block is a 4-byte length, the data and two zero bytes: "ab" takes 4 + 4 + 2 = 10 bytes, and
// the result points at the data.
BSTR AllocBytes(const void* src, size_t bytes) {
  if (bytes > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<char*>(bstrcache::Allocate(4 + bytes + 2));
  if (!block) return nullptr;
  uint32_t len = static_cast<uint32_t>(bytes);
  memcpy(block, &len, 4);
  // With a null src the data bytes are left unwritten here, for the caller to fill.
  if (src) memcpy(block + 4, src, bytes);
  block[4 + bytes] = 0;
  block[4 + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + 4);
}

uint32_t PrefixOf(BSTR s) {
  uint32_t len;
  memcpy(&len, reinterpret_cast<char*>(s) - 4, 4);
  return len;
}

}  // namespace

int lstrlenW(const OLECHAR* s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(lstrlenW(text)));
}

// Widened before doubling, so that a len of 0x80000000 reaches the size check instead of wrapping
// to 0.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  return AllocBytes(text, static_cast<size_t>(len) * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT len) { return AllocBytes(bytes, len); }

// Steps back over the prefix to the address Allocate returned.
void SysFreeString(BSTR s) {
  if (s) bstrcache::Release(reinterpret_cast<char*>(s) - 4);
}

void BstrFreeBatch::Free(BSTR s) {
  if (s) blocks_.Add(reinterpret_cast<char*>(s) - 4);
}

// An odd byte length rounds down: 5 bytes count as 2 units.
UINT SysStringLen(BSTR s) { return s ? PrefixOf(s) / 2 : 0; }
UINT SysStringByteLen(BSTR s) { return s ? PrefixOf(s) : 0; }
