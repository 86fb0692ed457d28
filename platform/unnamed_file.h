// A new file that has no name until it is complete. A reader never sees it half-written
// under its name, a name that is taken is never replaced, and a file abandoned (closed
// before it is named, or its process ended) leaves nothing behind. Linux makes such a
// file with O_TMPFILE and names it with linkat (unnamed_file.cc); on Windows
// (unnamed_file_win.cc) none is made yet and callers use their temporary name.
#pragma once

// A new empty file (mode 0600) open for writing in the directory dirfd; -1 (errno set)
// when the file system cannot make one: callers then write under a temporary name.
int OpenUnnamedFile(int dirfd);

// Gives the open unnamed file fd the name name in dirfd (the file stays open). 0, or -1
// with errno: EEXIST when the name is taken (nothing is replaced).
int NameUnnamedFile(int fd, int dirfd, const char* name);
