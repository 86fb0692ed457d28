// Files, attributes and read-only mappings with the Win32 names and outcomes, over
// POSIX calls. Paths are POSIX paths. Share modes are accepted and ignored. On Windows
// they are kernel32's own; IsSameFile is the platform's there too.
#pragma once

#include "platform/handle.h"

#if !defined(_WIN32)

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
// Write access where every write goes to the end of the file (O_APPEND).
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// On a new file: created with mode 0600 (the component's own files).
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
// Do not follow a symbolic link in the last component (O_NOFOLLOW).
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD FILE_MAP_READ = 0x0004;

// Opens or creates a file. INVALID_HANDLE_VALUE on failure, with the Win32 error
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS,
// ...). Only regular files open, and the null device: a directory, a FIFO, a socket or
// any other device is ERROR_ACCESS_DENIED. The open never waits (a
// FIFO without a peer); reads and writes of the handle wait as usual. New files get
// mode 0666 less the umask, or 0600 with FILE_ATTRIBUTE_TEMPORARY.
HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
// Writes all toWrite bytes (retrying short writes); FALSE on an error.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
// The low 32 bits of the size (the high ones in *high when not null);
// INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE h, DWORD* high);
#endif  // !_WIN32

// TRUE when the two open handles refer to one file (the same device and inode, as the
// volume and file index of Windows' GetFileInformationByHandle tell); FALSE when they
// do not, or one is no open file.
BOOL IsSameFile(HANDLE a, HANDLE b);

#if !defined(_WIN32)
DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE h);
BOOL FlushFileBuffers(HANDLE h);

// A read-only mapping of the whole file (only PAGE_READONLY, sizes 0 = the file's); only
// of a regular file (else null, ERROR_INVALID_PARAMETER).
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD maxHigh,
                          DWORD maxLow, const char* name);
// A view of the mapping from the offset; bytes 0 = to the end. Null on failure.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                    size_t bytes);
BOOL UnmapViewOfFile(const void* view);

// FILE_ATTRIBUTE_* of a path (DIRECTORY, READONLY when not writable by the owner,
// HIDDEN for names starting with '.', else NORMAL/ARCHIVE), or INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesA(const char* path);
BOOL DeleteFileA(const char* path);
// The full name of a path (in the ANSI code page, as the result): a relative one is
// taken from the current directory, and
// "." and ".." components and repeated '/' are resolved by the text alone (as Windows
// does; links are not looked at); a trailing '/' stays. Returns the length written (without the NUL); when
// size is too small, the size needed (with the NUL) and buffer untouched; 0 on failure.
// *filePart (when given) points to the last component in buffer, or is null when the
// name ends with '/'.
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart = nullptr);
#endif  // !_WIN32
