// A file written into a directory under a temporary name and given its final name only
// when complete: never over an existing file, never through a symbolic link, never
// outside the directory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/directory.h"

#pragma GCC visibility push(default)  // offered to the other folders of the library

class NewFileIn {
 public:
  // dir: an open directory (kept by the caller). Creates ".yz-XXXXXX" (mode 0600); with
  // kUnnamed a file without any name until it is complete (Directory::OpenUnnamed: one
  // name added, none removed, nothing left by a crash) where the system makes one, else
  // that temporary name.
  enum Kind { kTemporaryName, kUnnamed };
  explicit NewFileIn(const Directory& dir, Kind kind = kTemporaryName);
  ~NewFileIn();  // removes the temporary file unless committed
  NewFileIn(const NewFileIn&) = delete;
  NewFileIn& operator=(const NewFileIn&) = delete;

  bool ok() const { return fd_ >= 0; }
  // The descriptor, for writers that do not go through Write (nothing buffered).
  int fd() const { return fd_; }
  // Writes all of data; false on a failure (the file is then abandoned).
  bool Write(const void* data, size_t size);
  // Closes and links the file as name, or, when taken, "stem-N.ext" for N from 1 (stem
  // and ext split at name's last '.'). The final name, or "" on failure. The data is not
  // synced: a caller that must know it is on disk syncs the directory (Directory::Sync)
  // once for all its files.
  std::string Commit(const std::string& name);
  // The same, named stem + "-N" + ext with the first free N from 1, or from *next when
  // given, which then becomes the number after the one taken: a caller naming many files
  // with one stem keeps one counter, so that each costs one link, not one per file before.
  std::string CommitNumbered(const std::string& stem, const std::string& ext, int* next = nullptr);

 private:
  static constexpr size_t kBuffer = 64 * 1024;
  bool Flush();
  bool WriteOut(const void* data, size_t size);
  bool Close();
  // Links the file under candidate(n) for n = 0, 1, ... until one is free.
  template <typename Candidate>
  std::string Link(const Candidate& candidate);

  const Directory& dir_;
  int fd_ = -1;
  std::string temp_;
  std::string buffer_;
  bool failed_ = false;
  bool unnamed_ = false;  // no temporary name: named by Directory::NameUnnamed
};

#pragma GCC visibility pop
