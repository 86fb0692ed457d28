// MappedTextFile: a text file read line by line through a read-only mapping (never
// with read calls), copying only the current line, at most 511 bytes of it.
//
// After Open, size tells the outcome: -1 the file cannot be opened, 0 it is empty (no
// view), otherwise view is the mapping (null when mapping failed). NextLine returns
// lines ended by CR, LF or CR LF; a line of more than 511 bytes comes in pieces of 511,
// the byte after each piece passed over like a line end; one LF right after any line
// end is skipped, so with LF endings an empty line directly after a line is not
// returned (with CR LF endings empty lines come back as empty strings).
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

struct MappedTextFile {
  static constexpr int kLineMax = 511;

  HANDLE file;          // INVALID_HANDLE_VALUE when not open
  HANDLE mapping = nullptr;
  int64_t size = 0;     // -1 when the file cannot be opened
  const char* view = nullptr;
  char line[kLineMax + 1] = {};
  uint64_t position = 0;  // offset of the next unread byte of the view

  MappedTextFile();
  ~MappedTextFile();  // closes
  MappedTextFile(const MappedTextFile&) = delete;
  MappedTextFile& operator=(const MappedTextFile&) = delete;

  // Opens path for reading (never fails as a call: the fields tell the outcome).
  void Open(const char* path);
  // The next line in the line buffer, or null at the end. With skipLeadingSpaces,
  // spaces at the start of the line are dropped.
  char* NextLine(bool skipLeadingSpaces = false);
  // Unmaps and closes; safe to call on a record whose Open failed, and twice.
  void Close();
};
