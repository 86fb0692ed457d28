// Resolving the pattern library's functions, and one method call's use of them.
#include "siblings/regexp.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/codepage.h"
#include "siblings/loader.h"

// Resolves the pattern library's functions into one shared table and lets a RegexpCall use them.
// Each operation first goes through Found, which fetches the table when needed; without it,
// Missing supplies the error text and -1. The object's handle and message buffer are passed to
// every library call, and the destructor releases the handle.
const char kPatternLibraryMissing[] = "pattern library Yzregexp.dll (libyzregexp.so) not found";

const RegexpLibrary* PatternLibrary() {
  // Resolved once and kept; while the library is missing every call looks again.
  static RegexpLibrary table;
  static std::atomic<bool> ready{false};
  static std::mutex lock;
  if (ready.load(std::memory_order_acquire)) return &table;
  std::lock_guard<std::mutex> guard(lock);
  // Another thread may have filled the table while this one waited for the lock.
  if (ready.load(std::memory_order_relaxed)) return &table;
  const char* dll = "Yzregexp.dll";
  RegexpLibrary t{YZ_SIBLING_FUNCTION(dll, YzMatch), YZ_SIBLING_FUNCTION(dll, YzSubst),
                  YZ_SIBLING_FUNCTION(dll, YzTrans), YZ_SIBLING_FUNCTION(dll, YzSplit),
                  YZ_SIBLING_FUNCTION(dll, YzRegfree)};
  // All or nothing: callers test only the table pointer, never a single function.
  if (!t.match || !t.subst || !t.trans || !t.split || !t.regfree) return nullptr;
  table = t;
  ready.store(true, std::memory_order_release);
  return &table;
}

RegexpCall::RegexpCall(BSTR expression, UINT codepage) : expression_(expression, codepage) {}

RegexpCall::RegexpCall() : expression_(nullptr, CP_ACP) {}

RegexpCall::~RegexpCall() {
  // The handle is only passed to calls made after Found succeeded, so lib_ is set here.
  if (handle_) lib_->regfree(handle_);
}

bool RegexpCall::Found() {
  // A null result is not kept, so the next operation looks again.
  if (!lib_) lib_ = PatternLibrary();
  return lib_ != nullptr;
}

namespace {

int32_t Missing(char* message) {
  strncpy(message, kPatternLibraryMissing, YZ_MSG_SIZE - 1);
  return -1;
}

}  // namespace

int32_t RegexpCall::Match(const char* expr, char* start, char* end) {
  return Found() ? lib_->match(expr, start, end, &handle_, message_) : Missing(message_);
}

int32_t RegexpCall::Subst(const char* expr, char* start, char* end) {
  return Found() ? lib_->subst(expr, start, end, &handle_, message_) : Missing(message_);
}

int32_t RegexpCall::Trans(const char* expr, char* start, char* end) {
  return Found() ? lib_->trans(expr, start, end, &handle_, message_) : Missing(message_);
}

int32_t RegexpCall::Split(const char* expr, char* start, char* end, int32_t limit) {
  return Found() ? lib_->split(expr, start, end, limit, &handle_, message_)
                 : Missing(message_);
}

const char* RegexpCall::message() {
  // Ends the text within the buffer, whoever filled it.
  message_[YZ_MSG_SIZE - 1] = 0;
  return message_;
}
