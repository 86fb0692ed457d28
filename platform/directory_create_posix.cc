// CreateDirectoryA over mkdir.
#include "platform/directory_create.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/border.h"

BOOL CreateDirectoryA(const char* path, void* security) {
  // A null or empty path gets the same error as a missing parent, without reaching mkdir.
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The umask can only take bits away from 0700.
  if (mkdir(ToSystemText(path).c_str(), 0700) != 0) {
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
