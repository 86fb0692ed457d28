// FileCheck, BinaryRead, BinaryWrite and GetTempFile: direct file access for scripts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/boundary.h"
#include "core/objects.h"
#include "core/paths.h"
#include "platform/fileapi.h"
#include "platform/owned.h"
#include "platform/systime.h"
#include "platform/tempfile.h"

namespace {

// Opens path without ever blocking in open() (a FIFO without a peer, a device), and
// refuses directories; the descriptor is then blocking again. -1 on failure.
int OpenNonBlocking(const char* path, int flags, struct stat* st) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || S_ISDIR(st->st_mode)) {
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// Size in bytes (sizes past 2147483647 are reported as 2147483647); -1 missing or not
// readable; -2 a directory.
HRESULT Yorozu::FileCheck(BSTR fname, LONG* plVal) {
  NarrowArg path(fname, CodePageValue());
  *plVal = -1;
  int kind = ProbeFile(path.text());
  if (kind == 0) *plVal = -2;
  if (kind != 1) return S_OK;
  struct stat st;
  UniqueFd fd(OpenNonBlocking(path.text(), O_RDONLY, &st));
  if (!fd.valid()) return S_OK;
  *plVal = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(st.st_size);
  return S_OK;
}

// The whole file as a byte array. E_FAIL when it cannot be opened, is empty or a
// directory, or cannot be read whole; E_OUTOFMEMORY when it is too large for an array
// (4 GiB and more) or memory runs out.
HRESULT Yorozu::BinaryRead(BSTR fname, VARIANT* pVal) {
  NarrowArg path(fname, CodePageValue());
  struct stat st;
  UniqueFd fd(OpenNonBlocking(path.text(), O_RDONLY, &st));
  if (!fd.valid() || st.st_size <= 0) return E_FAIL;
  if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  auto size = static_cast<size_t>(st.st_size);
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
    ssize_t n = read(fd.get(), static_cast<char*>(data) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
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
  struct stat st;
  int flags = O_WRONLY | O_CREAT | (mode == 0 ? O_TRUNC : O_APPEND);
  UniqueFd fd(OpenNonBlocking(path.text(), flags, &st));
  *pVal = -3;
  if (!fd.valid()) return S_OK;
  *pVal = -5;
  if (mode != 0 && S_ISREG(st.st_mode) && lseek(fd.get(), 0, SEEK_END) < 0) return S_OK;
  *pVal = -4;
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd.get(), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return S_OK;
    done += static_cast<size_t>(n);
  }
  *pVal = static_cast<LONG>(count);
  return S_OK;
}

// A new empty file (mode 0600) in dir, else in the temporary directory, else in /tmp/
// with the prefix YZX; the object deletes it at its last release. The empty string when
// the object already holds 32 such files or none can be made.
HRESULT Yorozu::GetTempFile(BSTR dir, BSTR* pVal) {
  auto empty = [&] {
    *pVal = SysAllocString(u"");
    return *pVal ? S_OK : E_OUTOFMEMORY;
  };
  if (tempCount_ < 0 || tempCount_ >= kMaxTempFiles) return empty();
  NarrowArg d(dir, CodePageValue());
  char base[512];
  const char* where = d.text();
  if (!*where) {
    DWORD n = GetTempPathA(sizeof base, base);
    where = (n >= 3 && n < sizeof base) ? base : "/tmp/";
  }
  char name[512];
  if (!GetTempFileNameA(where, "YZW", 0, name, sizeof name) && !GetTempFileNameA("/tmp/", "YZX", 0, name, sizeof name))
    return empty();
  char* copy = strdup(name);
  if (!copy) {
    DeleteFileA(name);
    return empty();
  }
  tempFiles_[tempCount_++] = copy;
  *pVal = NarrowToBstr(name, CodePageValue());
  return S_OK;
}
