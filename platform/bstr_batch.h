// Freeing many BSTRs at once, as destroying an array of strings does: Free is
// SysFreeString, with the bookkeeping of the strings' storage done once for many of
// them (platform/bstr_cache.h). For one thread; everything is given back by the end of
// the batch's life.
#pragma once

#include "platform/bstr_cache.h"
#include "platform/oleauto.h"

class BstrFreeBatch {
 public:
  void Free(BSTR s);
  // Asks for the memory that Free of s reads, ahead of that call.
  static void Prefetch(BSTR s) {
    if (s) __builtin_prefetch(reinterpret_cast<const char*>(s) - 8);
  }

 private:
  bstrcache::ReleaseBatch blocks_;
};
