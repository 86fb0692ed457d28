// The thread's last-error value and errno translation.
#include "platform/wintypes.h"

#include <cerrno>

namespace {

// Each thread has its own copy, starting at ERROR_SUCCESS, so an error recorded on one thread is
// neither seen nor overwritten by another.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Standard Win32 numbers that have no named constant in the header; callers only log
// or pass them on.
constexpr DWORD kErrorTooManyOpenFiles = 4;
constexpr DWORD kErrorNotSameDevice = 17;
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorReadFault = 30;
constexpr DWORD kErrorGenFailure = 31;
constexpr DWORD kErrorSharingViolation = 32;
constexpr DWORD kErrorNotSupported = 50;
constexpr DWORD kErrorDiskFull = 112;
constexpr DWORD kErrorDirNotEmpty = 145;
constexpr DWORD kErrorBusy = 170;
constexpr DWORD kErrorFilenameExcedRange = 206;

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

// A pure lookup: it reads neither errno nor t_lastError, so the caller passes errno in and stores
// the result with SetLastError if it wants it kept. Several values share one code (EMFILE and
// ENFILE both give 4), so the result cannot be turned back into an errno.
DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // opening a directory as a file
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ERANGE:
    case ENOBUFS:
    case E2BIG:
      return ERROR_INSUFFICIENT_BUFFER;
    case EILSEQ:
      return ERROR_NO_UNICODE_TRANSLATION;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EXDEV:
      return kErrorNotSameDevice;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EBUSY:
      return kErrorBusy;
    case ETXTBSY:
    // EWOULDBLOCK is the same number on Linux; a case of its own would be a duplicate label and
    // not compile.
    case EAGAIN:
      return kErrorSharingViolation;
    case ENOSYS:
    case EOPNOTSUPP:
      return kErrorNotSupported;
    // errno does not tell reading from writing, so a failed write with EIO also comes out as 30.
    case EIO:
      return kErrorReadFault;
    case EPIPE:
      return kErrorWriteFault;
    // Nonzero, so that an unlisted error is never taken for success.
    default:
      return kErrorGenFailure;
  }
}
