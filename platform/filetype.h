// GetFileType: what kind of file an open handle refers to, with the Win32 values.
#pragma once

#include "platform/handle.h"

#if !defined(_WIN32)  // on Windows: kernel32's

constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
constexpr DWORD FILE_TYPE_DISK = 0x0001;  // a regular file (block devices are FILE_TYPE_UNKNOWN)
constexpr DWORD FILE_TYPE_CHAR = 0x0002;  // a character device (a terminal, /dev/null)
constexpr DWORD FILE_TYPE_PIPE = 0x0003;  // a pipe or a socket

// FILE_TYPE_UNKNOWN (with ERROR_INVALID_HANDLE) for a handle that is no open file.
DWORD GetFileType(HANDLE h);
#endif  // !_WIN32
