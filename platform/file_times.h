// GetFileTime: the times of an open file, with the Win32 name and outcomes. On Windows it
// is kernel32's own.
#pragma once

#include "platform/findfile.h"

#if !defined(_WIN32)

// The creation (here: status-change), last-access and last-write times of the file
// behind h into those pointers that are not null. FALSE with ERROR_INVALID_HANDLE for
// a handle that is no open file.
BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
#endif  // !_WIN32
