// The multipart/form-data parser of the form methods: finds a named part in a request
// body (its value, its content length, its file name) without decoding anything.
//
// Layout as read here: the body's first line (the bytes before its first CR, 1-255 of
// them) is the delimiter. A part starts at an occurrence of the delimiter; its header
// block starts 2 bytes later, must begin with "Content-Disposition:" (any case) and ends
// at its first "\r\n\r\n"; its content runs from there to the CR LF before the next
// delimiter. A part is named N when its header block holds ` name="N"` (case-sensitive)
// and is a file part when it holds ` filename="`. A part that no later delimiter closes,
// or whose header block does not end before the next delimiter, is never found.
//
// Offsets are from the first byte of the body. Bodies longer than 0x7FFFFFFF bytes have
// no parts. Every failure is "not found"; nothing is reported as malformed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "form/offset_cache.h"
#include "platform/wintypes.h"

// One part found by FindPart.
struct FormPart {
  LONG content = 0;    // offset of the first content byte
  LONG length = 0;     // content bytes (0 or more)
  LONG filename = -1;  // offset just past ` filename="`, or -1 for a text field
  LONG headerEnd = 0;  // offset of the "\r\n\r\n" that ends the header block
  LONG end = 0;        // offset of the delimiter that follows the part
  bool isFile() const { return filename >= 0; }
};

class FormParser {
 public:
  static constexpr size_t kMaxBoundary = 255;
  static constexpr size_t kMaxPattern = 4095;

  // Reads the delimiter of body (length bytes, not copied: it must outlive the parser)
  // and binds cache to it: when cache was filled from another body (other storage,
  // length or sampled bytes), it is emptied first. cache may be null (no caching).
  FormParser(const BYTE* body, size_t length, FormOffsetCache* cache);

  // False when the body has no parts (no usable delimiter).
  bool HasParts() const { return boundaryLength_ > 0; }
  const char* boundary() const { return boundary_; }
  LONG boundaryLength() const { return boundaryLength_; }

  // Offset of the first delimiter at or after from, or -1 (also when from + delimiter
  // length reaches the body's end). Found offsets are kept in the cache.
  LONG FindBoundary(LONG from);

  // The first part named name (nameLength bytes) among the parts from the delimiter at
  // from on. False when there is none, the chain of parts breaks, or the name is longer
  // than the pattern allows.
  bool FindPart(const char* name, size_t nameLength, LONG from, FormPart* part);

  // The next text value of the field: the next part of that name, unless it is missing
  // or a file part. Each call goes on after the part the previous one returned.
  bool NextValue(const char* name, size_t nameLength, FormPart* part);

  // The file of the field: its first part, when that is a file part.
  bool FileOf(const char* name, size_t nameLength, FormPart* part);

  // The file name sent with a file part: the bytes from part.filename to the next quote
  // (or to the end of the header block when no quote closes it). *size gets its length.
  const char* FileName(const FormPart& part, size_t* size) const;

 private:
  // Plain search for the delimiter from start; -1 when none fits before the last byte.
  LONG Search(LONG start) const;
  // A cached offset, checked again against the body.
  bool Holds(LONG offset) const;

  const BYTE* body_;
  LONG length_ = 0;
  char boundary_[kMaxBoundary + 1] = {};
  LONG boundaryLength_ = 0;
  LONG next_ = 0;
  FormOffsetCache* cache_;
  uint64_t fingerprint_ = 0;
};

// The fingerprint that identifies a body for the cache: its length and its first,
// last and evenly spread sampled bytes (a few kilobytes, whatever the body's size).
uint64_t BodyFingerprint(const BYTE* body, size_t length);
