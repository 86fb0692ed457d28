// MappedTextFile: a text file read line by line through a read-only mapping (never
// with read calls), copying only the current line.
//
// After Open, size tells the outcome: -1 the file cannot be opened, 0 it is empty (no
// view), otherwise view is the mapping (null when mapping failed). NextLine returns
// lines ended by CR, LF or CR LF, of any length, whole; one LF right after any line
// end is skipped, so with LF endings an empty line directly after a line is not
// returned (with CR LF endings empty lines come back as empty strings).
//
// Two further ways to read the same record, for searching a file:
// - NextRawLine: forwards, without copying or a length limit: each line is a span of the
//   view up to the next LF, its text ending at the first CR in it.
// - StartBackward / PrevLine: from the end of the file to its start, last line first,
//   through the line buffer (pieces of at most 511 bytes, the last piece of a long line
//   first). One line end (LF, CR or CR LF) at the very end of the file is skipped; CR,
//   LF and CR LF each end a line; the first line of the file is always returned.
// The three readers keep positions of their own; use one of them on a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/owned.h"
#include "platform/wintypes.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

struct MappedTextFile {
  static constexpr int kLineMax = 511;  // the longest piece PrevLine returns

  UniqueHandle file;     // not valid() when not open
  UniqueHandle mapping;
  int64_t size = 0;     // -1 when the file cannot be opened
  const char* view = nullptr;
  std::string line;     // the current line (NUL-terminated, as a string is)
  uint64_t position = 0;  // offset of the next unread byte of the view
  uint64_t back = 0;      // backwards: end of the bytes not yet read
  bool backDone = true;   // backwards: the first line of the file was returned

  MappedTextFile();
  ~MappedTextFile();  // closes
  MappedTextFile(const MappedTextFile&) = delete;
  MappedTextFile& operator=(const MappedTextFile&) = delete;

  // Opens path for reading (never fails as a call: the fields tell the outcome).
  void Open(const char* path);
  // The next line in the line buffer (NUL-terminated; valid until the next call), or
  // null at the end. With skipLeadingSpaces, spaces at the start of the line are dropped.
  char* NextLine(bool skipLeadingSpaces = false);
  // The next line as a span of the view (*text, *length: up to the LF, cut at the first
  // CR, no limit), advancing past its LF; false at the end. The span lives until Close.
  bool NextRawLine(const char** text, size_t* length);
  // Prepares reading backwards from the end of the file.
  void StartBackward();
  // The previous line (or piece of a line of more than 511 bytes) in the line buffer,
  // NUL-terminated, its byte count in *length when given; null once the first line of
  // the file was returned, or when there is no view or StartBackward was not called.
  char* PrevLine(size_t* length = nullptr);
  // Unmaps and closes; safe to call on a record whose Open failed, and twice.
  void Close();
};

#pragma GCC visibility pop
