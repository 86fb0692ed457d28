// Files through POSIX descriptors with one set of names on both sides: open, read,
// write, close, fstat and unlink as the C library has them (the C runtime's on
// Windows, where every file opens in binary mode), and what only one side has behind a
// name both have. Paths are the system's text (platform/border.h). Failures set errno.
// On Windows O_NOFOLLOW, O_NONBLOCK and O_DIRECTORY mean nothing (no symbolic links in
// the component's folders, no FIFOs) and O_CLOEXEC is "not inherited".
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/path_names.h"

#if defined(_WIN32)
#include <io.h>
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#else
// For files that another library opens itself (GMime): binary mode on Windows.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#endif

// kPathSeparators and kPathSeparator: platform/path_names.h.

// open(2) (a folder fails with EISDIR on Windows, where it cannot be opened so): flags O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_EXCL, O_APPEND, O_TRUNC and the
// ones above; mode the permission bits of a new file (on Windows only its owner-write
// bit counts: without it the file is read-only).
int OpenDescriptor(const char* path, int flags, int mode = 0);
// A new file path + six random characters, created exclusively (mode 0600), its name in
// *path (which ends in "XXXXXX" on the call); -1 on failure.
int CreateUniqueFile(std::string* path);

// Reads or writes at an offset, leaving the file position where it was (pread,
// pwrite); the count, or -1.
ptrdiff_t ReadFileAt(int fd, void* buffer, size_t size, int64_t offset);
ptrdiff_t WriteFileAt(int fd, const void* data, size_t size, int64_t offset);
// Cuts (or extends) the file to size bytes: 0 or -1.
int TruncateFile(int fd, int64_t size);
// Writes the file's data through to the disk (fsync, FlushFileBuffers): 0 or -1.
int SyncFile(int fd);
// Lets everybody read the file (mode 0644); on Windows the folder's rights decide, and
// this does nothing. 0 or -1.
int ShareForReading(int fd);
// Waits for the exclusive lock of the whole file (an open-file lock, released when the
// descriptor closes): 0 or -1.
int LockWholeFile(int fd);

// Gives the file from a second name `to` (a hard link), never over a name that is
// taken: 0, or -1 with errno EEXIST when it is.
int LinkNewName(const char* from, const char* to);
// Renames from to to, never over a name that is taken: 0, or -1 with errno EEXIST when
// it is (EINVAL here on a file system that cannot rename so).
int RenameToNewName(const char* from, const char* to);
// Renames from to to, replacing a file that has that name: 0 or -1.
int RenameOver(const char* from, const char* to);

// The status of what stands at path, without following a symbolic link (lstat; stat on
// Windows): 0 or -1.
int StatNoFollow(const char* path, struct stat* st);
// Whether the open file is a regular file of this user that nobody else may read (here
// its owner and mode; on Windows its owner).
bool IsPrivateFileOfUser(int fd);

// The local calendar time of t (localtime_r), and when asked the offset of local time
// from UTC then, in seconds east; false when it cannot be had.
bool LocalCalendarTime(time_t t, struct tm* out, long* utcOffset = nullptr);
