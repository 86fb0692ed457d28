// The MD5 method: the digest of a text or of a file's contents.
#include <cstdlib>
#include <memory>

#include "core/boundary.h"
#include "core/objects.h"
#include "platform/fileapi.h"
#include "platform/owned.h"
#include "text/md5.h"

namespace {

// Files are read in blocks this large (the digest does not depend on it): few enough
// reads to cost little, and small enough that a block is still in the cache when the
// digest reads it after the copy.
constexpr DWORD kReadBlock = 64 * 1024;

}  // namespace

HRESULT Yorozu::MD5(BSTR str, LONG type, BSTR* pVal) {
  size_t length = 0;
  std::unique_ptr<char, decltype(&free)> text(BstrToHeapNarrow(str, CodePageValue(), &length), &free);
  if (!text) {
    *pVal = NarrowToBstr("string too large", CodePageValue());
    return S_OK;
  }
  Md5 md5;
  if (type == 0) {
    md5.Update(text.get(), length);
  } else {
    std::unique_ptr<BYTE[]> block(new BYTE[kReadBlock]);
    UniqueHandle file(CreateFileA(text.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
      *pVal = NarrowToBstr("", CodePageValue());
      return S_OK;
    }
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(file.get(), block.get(), kReadBlock, &got, nullptr)) && got > 0) md5.Update(block.get(), got);
    // A read that fails part-way (or at once, as on a folder) gives no digest: the digest
    // of part of a file would pass for the file's.
    if (!ok) {
      *pVal = NarrowToBstr("", CodePageValue());
      return S_OK;
    }
  }
  uint8_t digest[16];
  md5.Final(digest);
  char hex[33];
  Md5Hex(digest, hex);
  *pVal = NarrowToBstr(hex, CodePageValue());
  return S_OK;
}
