// The form's offset cache: where the delimiter lines (MIME's multipart "boundary") of a
// multipart/form-data body start. The main object keeps one in its form slot (core/object_state.h), the form
// methods hand it to the multipart parser (form/parser.h), which alone reads and writes
// it.
//
// The offsets belong to one body. Besides them the cache keeps what identifies that
// body (its storage address, its length and a fingerprint of sampled bytes); the parser
// compares these at the start of every call and empties the cache when they differ, and
// checks each cached offset again before using it, so offsets found in one body are not
// applied to another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

class Yorozu;

struct FormOffsetCache {
  static constexpr int kEntries = 4096;
  // Offsets of the boundaries found in the body, increasing; an entry of 0 ends the
  // list (offset 0, where every body's first boundary sits, is never stored).
  LONG offsets[kEntries] = {};
  // Entries in use.
  int count = 0;
  // Every boundary that starts at an offset below this one is in the table (while the
  // table has room): a search goes on from here.
  LONG complete = 1;
  // The body the offsets were found in.
  const void* body = nullptr;
  size_t length = 0;
  uint64_t fingerprint = 0;

  // Back to the state of a new object, for the given body.
  void Reset(const void* newBody, size_t newLength, uint64_t newFingerprint) {
    for (int i = 0; i < count; ++i) offsets[i] = 0;
    count = 0;
    complete = 1;
    body = newBody;
    length = newLength;
    fingerprint = newFingerprint;
  }
};

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// The cache of the main object y, kept in its form slot (core/object_state.h) and made
// at the first call.
FormOffsetCache& FormOffsetsOf(Yorozu& y);

#pragma GCC visibility pop
