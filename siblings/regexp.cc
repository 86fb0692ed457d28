// Resolving the pattern library's functions.
#include "siblings/regexp.h"

#include <atomic>
#include <mutex>

#include "siblings/loader.h"

const char kPatternLibraryMissing[] = "pattern library Yzregexp.dll (libyzregexp.so) not found";

const RegexpLibrary* PatternLibrary() {
  // Resolved once and kept; while the library is missing every call looks again.
  static RegexpLibrary table;
  static std::atomic<bool> ready{false};
  static std::mutex lock;
  if (ready.load(std::memory_order_acquire)) return &table;
  std::lock_guard<std::mutex> guard(lock);
  if (ready.load(std::memory_order_relaxed)) return &table;
  const char* dll = "Yzregexp.dll";
  RegexpLibrary t{SiblingFunctionAs<YzMatchFn>(dll, "YzMatch"),
                  SiblingFunctionAs<YzSubstFn>(dll, "YzSubst"),
                  SiblingFunctionAs<YzTransFn>(dll, "YzTrans"),
                  SiblingFunctionAs<YzSplitFn>(dll, "YzSplit"),
                  SiblingFunctionAs<YzRegfreeFn>(dll, "YzRegfree")};
  if (!t.match || !t.subst || !t.trans || !t.split || !t.regfree) return nullptr;
  table = t;
  ready.store(true, std::memory_order_release);
  return &table;
}
