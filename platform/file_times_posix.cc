// GetFileTime over fstat.
#include "platform/file_times.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
constexpr int64_t kTicksPerSecond = 10000000;

FILETIME FromTimespec(const struct timespec& ts) {
  // A FILETIME counts 100 ns ticks from 1601. 500 ns after the start of 1970 gives 11644473600 *
  // 10000000 + 5.
  int64_t ticks = (static_cast<int64_t>(ts.tv_sec) + kEpochDifference) * kTicksPerSecond + ts.tv_nsec / 100;
  // Times before 1601 become 0; cast to unsigned, a negative count would turn into a huge one.
  if (ticks < 0) ticks = 0;
  auto u = static_cast<uint64_t>(ticks);
  return {static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

}  // namespace

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  KernelObject* o = ObjectOf(h);
  struct stat st;
  if (!o || o->Descriptor() < 0 || fstat(o->Descriptor(), &st) != 0) {
    // errno means something only when fstat ran, so the descriptor is tested again.
    SetLastError(o && o->Descriptor() >= 0 ? Win32ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (creation) *creation = FromTimespec(st.st_ctim);
  if (lastAccess) *lastAccess = FromTimespec(st.st_atim);
  if (lastWrite) *lastWrite = FromTimespec(st.st_mtim);
  return TRUE;
}
