// The main object's cache of boundary positions in a multipart/form-data body, shared
// by the form methods through the multipart parser.
#pragma once

#include "platform/wintypes.h"

struct BoundaryCache {
  static constexpr int kEntries = 4096;
  // Offsets of the boundaries found in the body; an entry of 0 ends the list.
  LONG offsets[kEntries] = {};
};
