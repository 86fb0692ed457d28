// Directory enumeration with the Win32 names: FindFirstFileA / FindNextFileA / FindClose
// over opendir/readdir, and the FILETIME conversions that turn an entry's time into
// local calendar time.
//
// The pattern is a POSIX path whose last component may hold the wildcards '*' (any run
// of characters, also none) and '?' (one character). Names are matched without regard
// to the case of ASCII letters; a multibyte character of the system code page (GetACP:
// Shift_JIS lead and trail byte, a UTF-8 sequence) is one character and compares
// exactly. "*.*" matches every name, and a pattern ending in ".*" also matches the name
// without that extension ("a.*" finds "a"). "." and ".." are entries like any other.
// On Windows these are kernel32's own, with Windows' matching.
#pragma once

#include "platform/handle.h"

#if defined(_WIN32)

// Names only: Windows fills every field anyway, and fetches in larger batches.
constexpr DWORD FIND_FIRST_EX_NAMES_ONLY = FIND_FIRST_EX_LARGE_FETCH;

#else  // Linux

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;  // FILE_ATTRIBUTE_* as GetFileAttributesA gives them
  FILETIME ftCreationTime;  // the status-change time (Linux keeps no creation time)
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[260];
  char cAlternateFileName[14];  // always empty
};

constexpr DWORD ERROR_NO_MORE_FILES = 18;

// The first entry matching pattern, in *data. A search handle (close it with
// FindClose), or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (nothing matches),
// ERROR_PATH_NOT_FOUND (the directory cannot be read) or ERROR_INVALID_PARAMETER.
// Symbolic links are followed; an entry whose status cannot be had (a dangling link,
// an entry that vanished) is reported with the attributes of the link itself and all
// times zero, so that a caller can tell that its time is unknown.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// FindFirstFileA with flags. FIND_FIRST_EX_NAMES_ONLY (ours, not Win32): only the name
// and the directory attribute are filled (sizes and times are left zero), taken from
// the directory entry itself, so that no entry needs a status call unless its type is
// unknown or it is a symbolic link. level and searchOp are accepted and ignored (pass
// FindExInfoBasic and FindExSearchNameMatch, Windows' names, so one call serves both).
constexpr DWORD FIND_FIRST_EX_NAMES_ONLY = 0x80000000;
enum FINDEX_INFO_LEVELS { FindExInfoStandard, FindExInfoBasic };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch };
HANDLE FindFirstFileExA(const char* pattern, int level, WIN32_FIND_DATAA* data, int searchOp, void* filter,
                        DWORD flags);
// The next matching entry; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// UTC file time to local file time (the offset in force at that instant).
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
// Splits a file time into calendar fields; FALSE when it lies past the year 30827.
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);

// Does name match the last-component pattern, by the rule above? (Exposed for tests
// and for callers that filter names themselves.)
bool WildcardMatch(const char* pattern, const char* name);

#endif  // !_WIN32
