// The upload directory: a second layout in which the client lists its uploaded files,
// with their offsets and sizes in the body, in a first part named "magic".
//
// The body's second line (up to its second CR) ends with `"magic"`; the directory
// value starts 4 bytes after that CR, begins with '0' and runs to the next CR. It is a
// row of 20-byte records: bytes 0-8 and 10-18 are decimal numbers (bytes 9 and 19 are
// ignored). Record 0 holds the number of files and their total size; record k >= 1 the
// offset of file k's data from the start of the body and its size.
//
// Everything in the directory is client data: numbers are read only from bytes inside
// its line, and a record whose data would reach beyond the body is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

struct UploadDirectory {
  LONG line = 0;        // offset of the directory value
  LONG lineLength = 0;  // its bytes, up to the CR that ends it
};

// Finds the directory. False when the body's first line has no CR, its second line does
// not end with `"magic"`, the value does not begin with '0' or has no CR after it.
bool FindDirectory(const BYTE* body, size_t length, UploadDirectory* dir);

// Record k's two numbers. False (both 0) when the record does not start inside the line;
// a number cut by the line's end holds the digits inside it.
bool DirectoryRecord(const BYTE* body, const UploadDirectory& dir, int64_t k, LONG* first,
                     LONG* second);

// The number of records after record 0 that start inside the line.
LONG DirectoryFileRecords(const UploadDirectory& dir);

// True when size bytes from offset (offset > 0) lie inside a body of length bytes.
bool RecordInBody(LONG offset, LONG size, size_t length);

// Looks a field name up in the directory (*size is set to 0 first):
//   ""        -> the offset of the directory value, *size its length;
//   "xfileNNN" (8 bytes, NNN read as a decimal number k >= 1) -> file k's offset, *size
//             its size; -1 when record k is not in the line; 0 when its data would
//             reach beyond the body;
//   "xfilectr" -> the number of files; "xfilesiz" -> their total size;
//   anything else, or no directory -> 0.
// Callers take a result > 0 as found.
LONG DirectoryLookup(const BYTE* body, size_t length, const char* name, size_t nameLength,
                     LONG* size);

// The file name sent for the data at offset: the last "filename=" that starts at least
// 12 bytes before offset, the name taken from 10 bytes after it up to the next quote,
// at most 511 bytes, a NUL byte ending it early. Written NUL-terminated into out; false
// when offset <= 12 or no "filename=" precedes it.
constexpr size_t kUploadNameSize = 512;
bool UploadFileName(const BYTE* body, size_t length, LONG offset, char (&out)[kUploadNameSize]);

// The last component of a client's file name: what follows its last '\' (a Shift_JIS
// trail byte 0x5C does not count) or its last '/', whichever comes later.
const char* LastComponent(const char* name);

// The path under which the "*" form saves a client's file: dir, a '/' (unless dir ends
// with one) and the name's last component, into out (kUploadPathSize bytes). False when
// that component is empty, "." or "..", or the path does not fit: the file is skipped.
constexpr size_t kUploadPathSize = 512;
bool UploadTarget(const char* dir, const char* name, char (&out)[kUploadPathSize]);
