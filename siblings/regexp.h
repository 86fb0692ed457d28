// The component's binding to the pattern library Yzregexp.dll: its five functions,
// resolved beside libyorozu.so on first use, and a handle that frees itself.
//
//   const RegexpLibrary* re = PatternLibrary();
//   if (!re) -> the method's error path (kPatternLibraryMissing)
//   RegexpHandle h(re);
//   char msg[YZ_MSG_SIZE];
//   int32_t rc = re->match(expr, start, end, h.address(), msg);
#pragma once

#include <cstdint>

#include "libs/yzregexp/yzregexp.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

using YzMatchFn = int32_t (*)(const char*, char*, char*, YzRegexp**, char*);
using YzSubstFn = int32_t (*)(const char*, char*, char*, YzRegexp**, char*);
using YzTransFn = int32_t (*)(const char*, char*, char*, YzRegexp**, char*);
using YzSplitFn = int32_t (*)(const char*, char*, char*, int32_t, YzRegexp**, char*);
using YzRegfreeFn = void (*)(YzRegexp*);

struct RegexpLibrary {
  YzMatchFn match;
  YzSubstFn subst;
  YzTransFn trans;
  YzSplitFn split;
  YzRegfreeFn regfree;
};

// The message a method reports when the library or one of its functions is missing.
extern const char kPatternLibraryMissing[];

// The library's functions, all five resolved; null when the library cannot be loaded
// or lacks one of them (a later call tries again). The table lives for the process.
const RegexpLibrary* PatternLibrary();

// The caller's handle of one method call: null until the library makes its record,
// freed with YzRegfree when the holder goes (also after an error).
class RegexpHandle {
 public:
  explicit RegexpHandle(const RegexpLibrary* lib) : lib_(lib) {}
  ~RegexpHandle() {
    if (handle_) lib_->regfree(handle_);
  }
  RegexpHandle(const RegexpHandle&) = delete;
  RegexpHandle& operator=(const RegexpHandle&) = delete;

  YzRegexp** address() { return &handle_; }
  YzRegexp* get() const { return handle_; }

 private:
  const RegexpLibrary* lib_;
  YzRegexp* handle_ = nullptr;
};

// The byte range [start, end) of a record's pointers when it lies within [lo, hi];
// false (and nothing set) for a null or stray pair, which callers read as "no text".
inline bool RangeWithin(const char* start, const char* end, const char* lo, const char* hi) {
  return start && end && start <= end && lo <= start && end <= hi;
}

#pragma GCC visibility pop
