// GetFullPathNameA with Windows' four parameters: the full name of a path and where its
// last component starts. On Windows it is kernel32's own.
#pragma once

#include "platform/fileapi.h"

#if !defined(_WIN32)
// As GetFullPathNameA of platform/fileapi.h; when it succeeds and filePart is not null,
// *filePart points into buffer at the last component, or is null when the full name
// ends with '/' (a directory).
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart);
#endif
