// A directory opened once, in which files are opened, linked, removed and listed by
// their names: here through the directory's descriptor (openat, linkat, unlinkat), so
// that every name stays inside the directory that was opened even if its path changes
// meanwhile; on Windows through its path. Names are the system's text and hold no
// separator. Failures set errno.
#pragma once

#include <string>
#include <vector>

class Directory {
 public:
  // Opens the directory at path (the system's text); ok() tells whether it opened.
  explicit Directory(const char* path);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool ok() const;
  // A file of the directory, as OpenDescriptor (platform/posixfile.h) opens a path.
  int Open(const char* name, int flags, int mode = 0) const;
  // Removes the file name: 0 or -1.
  int Remove(const char* name) const;
  // Gives the file from also the name to, never over a name that is taken: 0, or -1
  // with errno EEXIST when it is.
  int Link(const char* from, const char* to) const;
  // A new file without any name (empty, mode 0600, open for writing), to be named by
  // NameUnnamed once complete: a reader never sees it half-written, and one abandoned
  // leaves nothing behind. -1 where none can be made (here: a file system without
  // O_TMPFILE; on Windows always, for now): the caller then uses a temporary name.
  int OpenUnnamed() const;
  // Gives the open file fd from OpenUnnamed the name name (fd stays open), never over a
  // name that is taken: 0, or -1 with errno EEXIST when it is.
  int NameUnnamed(int fd, const char* name) const;
  // The names of the directory's entries, "." and ".." left out; false when it cannot
  // be read.
  bool Names(std::vector<std::string>* names) const;
  // Writes through to the disk what was written into files of the directory (here
  // syncfs of its file system; on Windows each file given a name by Link since the last
  // Sync): 0 or -1.
  int Sync() const;

 private:
  int fd_ = -1;                                // here: the directory's descriptor
  std::string path_;                           // on Windows: its path and a '\'
  mutable std::vector<std::string> linked_;    // on Windows: the names Link gave
};
