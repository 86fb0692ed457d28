// FileCheck, BinaryRead, BinaryWrite and GetTempFile: direct file access for scripts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/boundary.h"
#include "core/objects.h"
#include "core/paths.h"
#include "platform/fileapi.h"
#include "platform/filetype.h"
#include "platform/path_names.h"
#include "platform/owned.h"
#include "platform/systime.h"
#include "platform/tempfile.h"

namespace {

// An open file, closed when the holder goes: only a regular file (or the null device)
// opens, never waiting.
struct HeldFile {
  HeldFile(const char* path, DWORD access, DWORD creation)
      : h(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                      FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool ok() const { return h.valid(); }
  // The size in bytes; -1 when it cannot be had.
  int64_t Size() const {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD low = GetFileSize(h.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
  }
  UniqueHandle h;
};

}  // namespace

// Size in bytes (sizes past 2147483647 are reported as 2147483647); -1 missing or not
// readable; -2 a directory.
HRESULT Yorozu::FileCheck(BSTR fname, LONG* plVal) {
  NarrowArg path(fname, CodePageValue());
  *plVal = -1;
  int kind = ProbeFile(path.text());
  if (kind == 0) *plVal = -2;
  if (kind != 1) return S_OK;
  HeldFile file(path.text(), GENERIC_READ, OPEN_EXISTING);
  if (!file.ok()) return S_OK;
  const int64_t size = file.Size();
  if (size < 0) return S_OK;
  *plVal = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(size);
  return S_OK;
}

// The whole file as a byte array. E_FAIL when it cannot be opened, is empty or a
// directory, or cannot be read whole; E_OUTOFMEMORY when it is too large for an array
// (4 GiB and more) or memory runs out.
HRESULT Yorozu::BinaryRead(BSTR fname, VARIANT* pVal) {
  NarrowArg path(fname, CodePageValue());
  HeldFile file(path.text(), GENERIC_READ, OPEN_EXISTING);
  const int64_t fileSize = file.ok() ? file.Size() : -1;
  if (fileSize <= 0) return E_FAIL;
  if (static_cast<uint64_t>(fileSize) > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  auto size = static_cast<size_t>(fileSize);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (!psa) return E_OUTOFMEMORY;
  void* data;
  HRESULT hr = SafeArrayAccessData(psa, &data);
  if (FAILED(hr)) {
    SafeArrayDestroy(psa);
    return hr;
  }
  size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(file.h.get(), static_cast<char*>(data) + got, static_cast<DWORD>(size - got), &n, nullptr) ||
        n == 0)
      break;
    got += n;
  }
  SafeArrayUnaccessData(psa);
  if (got < size) {
    SafeArrayDestroy(psa);
    return E_FAIL;
  }
  pVal->vt = VT_ARRAY | VT_UI1;
  pVal->parray = psa;
  return S_OK;
}

// Bytes written; -1 no data (or more than 2147483647 bytes); -3 cannot open; -4 cannot
// write; -5 cannot seek. mode 0 replaces the file, any other mode appends.
HRESULT Yorozu::BinaryWrite(VARIANT array, BSTR fpath, LONG mode, LONG* pVal) {
  const BYTE* bytes;
  size_t count = VariantBytes(array, &bytes);
  *pVal = -1;
  if (count == 0 || count > 0x7FFFFFFF) return S_OK;
  NarrowArg path(fpath, CodePageValue());
  HeldFile file(path.text(), mode == 0 ? GENERIC_WRITE : FILE_APPEND_DATA,
                mode == 0 ? CREATE_ALWAYS : OPEN_ALWAYS);
  *pVal = -3;
  if (!file.ok()) return S_OK;
  *pVal = -5;
  if (mode != 0 && GetFileType(file.h.get()) == FILE_TYPE_DISK) {
    LONG high = 0;
    if (SetFilePointer(file.h.get(), 0, &high, FILE_END) == INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS)
      return S_OK;
  }
  *pVal = -4;
  DWORD written;
  if (!WriteFile(file.h.get(), bytes, static_cast<DWORD>(count), &written, nullptr)) return S_OK;
  *pVal = static_cast<LONG>(count);
  return S_OK;
}

// A new empty file (mode 0600) in dir, else in the temporary directory, else in the
// fallback temporary folder (/tmp/ here, c:\temp\ on Windows) with the prefix YZX, by its full name; the object deletes it at its last release. The
// empty string when the object already holds 32 such files or none can be made.
HRESULT Yorozu::GetTempFile(BSTR dir, BSTR* pVal) {
  auto empty = [&] {
    *pVal = SysAllocString(OLESTR(""));
    return *pVal ? S_OK : E_OUTOFMEMORY;
  };
  if (tempCount < 0 || tempCount >= kMaxTempFiles) return empty();
  NarrowArg d(dir, CodePageValue());
  char base[512];
  const char* where = d.text();
  if (!*where) {
    DWORD n = GetTempPathA(sizeof base, base);
    where = (n >= 3 && n < sizeof base) ? base : kFallbackTempFolder;
  }
  // The name returned is a full one, also for a relative directory.
  char full[512];
  if (IsRelativePath(where)) {
    const DWORD n = GetFullPathNameA(where, sizeof full, full, nullptr);
    if (n > 0 && n < sizeof full) where = full;
  }
  char name[512];
  if (!GetTempFileNameA(where, "YZW", 0, name, sizeof name) && !GetTempFileNameA(kFallbackTempFolder, "YZX", 0, name, sizeof name))
    return empty();
  char* copy = strdup(name);
  if (!copy) {
    DeleteFileA(name);
    return empty();
  }
  tempFiles[tempCount++] = copy;
  *pVal = NarrowToBstr(name, CodePageValue());
  return S_OK;
}
