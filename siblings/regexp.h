// The component's binding to the pattern library Yzregexp.dll (libs/yzregexp/yzregexp.h):
// its five functions, resolved beside libyorozu.so on first use, and RegexpCall, the one
// object through which a method uses them.
//
//   RegexpCall re(regstr, CodePageValue());  // converts the expression
//   if (!re.Found()) -> the method's error path (kPatternLibraryMissing)
//   int32_t rc = re.Match(start, end);
//   if (rc < 0) -> re.message(); else re.record() (null until the library made one)
#pragma once

#include <cstdint>

#include "core/boundary.h"
#include "libs/yzregexp/yzregexp.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

using YzMatchFunction = decltype(&::YzMatch);
using YzSubstFunction = decltype(&::YzSubst);
using YzTransFunction = decltype(&::YzTrans);
using YzSplitFunction = decltype(&::YzSplit);
using YzRegfreeFunction = decltype(&::YzRegfree);

struct RegexpLibrary {
  YzMatchFunction match;
  YzSubstFunction subst;
  YzTransFunction trans;
  YzSplitFunction split;
  YzRegfreeFunction regfree;
};

// The message a method reports when the library or one of its functions is missing.
extern const char kPatternLibraryMissing[];

// The library's functions, all five resolved; null when the library cannot be loaded
// or lacks one of them (a later call tries again). The table lives for the process.
const RegexpLibrary* PatternLibrary();

// One method call's use of the library: its expression (converted with the object's
// code page), the library, the caller's handle (freed when the call object goes, also
// after an error) and the message buffer the library writes into.
class RegexpCall {
 public:
  // The method's expression, converted with codepage (a null BSTR is the empty text).
  RegexpCall(BSTR expression, UINT codepage);
  // Without an expression of its own: each function is given its expression as bytes.
  RegexpCall();
  ~RegexpCall();
  RegexpCall(const RegexpCall&) = delete;
  RegexpCall& operator=(const RegexpCall&) = delete;

  // The converted expression: never null, NUL-terminated; and its bytes.
  const char* expression() { return expression_.text(); }
  size_t expressionSize() const { return expression_.size(); }

  // True when the library and its five functions are there. Looked for at the first
  // question; while the library is missing each call object looks again.
  bool Found();

  // The library's functions on the target [start, end) with the call's expression (or
  // the one given), through the call's handle. Without the library they fail (-1) with
  // kPatternLibraryMissing as the message.
  int32_t Match(char* start, char* end) { return Match(expression(), start, end); }
  int32_t Subst(char* start, char* end) { return Subst(expression(), start, end); }
  int32_t Trans(char* start, char* end) { return Trans(expression(), start, end); }
  int32_t Split(char* start, char* end, int32_t limit) {
    return Split(expression(), start, end, limit);
  }
  int32_t Match(const char* expr, char* start, char* end);
  int32_t Subst(const char* expr, char* start, char* end);
  int32_t Trans(const char* expr, char* start, char* end);
  int32_t Split(const char* expr, char* start, char* end, int32_t limit);

  // The library's record of the last call; null until the library made one.
  const YzRegexp* record() const { return handle_; }
  // The library's message of the last call, NUL-terminated whatever it wrote.
  const char* message();

 private:
  NarrowArg expression_;
  const RegexpLibrary* lib_ = nullptr;
  YzRegexp* handle_ = nullptr;
  char message_[YZ_MSG_SIZE] = "";
};

// The byte range [start, end) of a record's pointers when it lies within [lo, hi];
// false (and nothing set) for a null or stray pair, which callers read as "no text".
inline bool RangeWithin(const char* start, const char* end, const char* lo, const char* hi) {
  return start && end && start <= end && lo <= start && end <= hi;
}

#pragma GCC visibility pop
