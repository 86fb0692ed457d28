// Paths as the system writes them: the separators, a relative path, joining a folder and
// a name, and the folder that stands in when the system names no temporary one. Names
// are in the ANSI code page; on Windows a double-byte character's trail byte 0x5C (the
// second byte of 表 or ソ in Shift_JIS) is never taken for a backslash.
#pragma once

#include <cstddef>
#include <string>

// The characters that end a folder's name in a path: '/' here, a backslash and '/' on
// Windows; and the one that joins a folder and a name.
#if defined(_WIN32)
inline constexpr char kPathSeparators[] = "\\/";
inline constexpr char kPathSeparator = '\\';
// The temporary folder when the system gives none, with its trailing separator.
inline constexpr char kFallbackTempFolder[] = "c:\\temp\\";
#else
inline constexpr char kPathSeparators[] = "/";
inline constexpr char kPathSeparator = '/';
inline constexpr char kFallbackTempFolder[] = "/tmp/";
#endif

// Whether path (possibly null or empty) is relative. Here: it does not start with '/'.
// On Windows as PathIsRelativeA: it starts neither with a backslash ("\x" or a share,
// "\\server\share") nor with a drive ("C:\x", "C:x").
bool IsRelativePath(const char* path);

// The position of the last separator in path[0..n), or n when there is none.
size_t LastSeparator(const char* path, size_t n);

// Whether path[0..n) ends in a separator.
bool EndsInSeparator(const char* path, size_t n);

// folder and name joined by the system's separator; none is added when folder is empty
// or already ends in one.
std::string JoinPath(const std::string& folder, const std::string& name);
