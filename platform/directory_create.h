// CreateDirectoryA: makes one directory, with the Win32 name and outcomes. On Windows it
// is kernel32's own.
#pragma once

#include "platform/wintypes.h"

#if !defined(_WIN32)

// Makes the directory path (in the ANSI code page, as CreateFileA takes names); its
// parent must exist. security is accepted and ignored: the new directory is readable by
// its owner only (mode 0700), as the component makes directories only for files of its
// own. FALSE with ERROR_ALREADY_EXISTS (a file or directory of that name is there),
// ERROR_PATH_NOT_FOUND (a parent is missing or is no directory) or the mapped errno.
BOOL CreateDirectoryA(const char* path, void* security);
#endif  // !_WIN32
