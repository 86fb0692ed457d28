// Shaping what the pattern library returns into the methods' results.
#pragma once

#include <cstdint>

#include "core/boundary.h"
#include "libs/yzregexp/yzregexp.h"
#include "platform/oleauto.h"

// *out = a string array of the n pieces of a split list (start and end pointers in
// pairs); a piece whose pointers do not lie within [lo, hi] becomes the empty string.
// E_OUTOFMEMORY when the array cannot be created, or the lock's failure.
HRESULT SplitPiecesResult(VARIANT* out, char* const* list, int32_t n, const char* lo,
                          const char* hi, UINT codepage);

// *out = an array of n byte arrays, one per piece of the split list (pieces outside
// [lo, hi] are empty arrays). E_OUTOFMEMORY when an array cannot be created.
HRESULT SplitBytesResult(VARIANT* out, char* const* list, int32_t n, const char* lo,
                         const char* hi);

// The bytes [start, end) of group g after a match, when they lie within [lo, hi].
// False for a group that took no part, a number beyond the groups, or stray pointers.
bool GroupRange(const YzRegexp* r, intptr_t g, const char* lo, const char* hi,
                const char** start, const char** end);
