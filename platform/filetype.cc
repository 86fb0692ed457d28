// GetFileType over fstat.
#include "platform/filetype.h"

#include <sys/stat.h>

// Sorts the descriptor behind a handle by its fstat mode; success clears the last error, which
// tells an unlisted kind from a bad handle, both FILE_TYPE_UNKNOWN.
DWORD GetFileType(HANDLE h) {
  KernelObject* o = ObjectOf(h);
  struct stat st;
  if (!o || o->Descriptor() < 0 || fstat(o->Descriptor(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}
