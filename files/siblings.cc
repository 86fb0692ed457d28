// Counter and W3get: the calls into the counter and HTTP-fetch libraries, which are
// loaded from beside the component at their first use.
#include <cstring>

#include "core/boundary.h"
#include "core/objects.h"
#include "platform/library.h"

namespace {

constexpr size_t kCounterBuffer = 10000;

// A function of a sibling library, or null when the library or the function is missing.
void* SiblingFunction(const char* library, const char* function) {
  static const std::string dir = DirectoryOf(ModulePathOf(reinterpret_cast<const void*>(&SiblingFunction)));
  HMODULE module = LoadSiblingLibrary(library, dir);
  return module ? GetProcAddress(module, function) : nullptr;
}

}  // namespace

// The counter's text as a byte array (see libs/yzcount/yzcount.h for para and ctr). An
// empty array when the library is missing or reports a failure.
HRESULT Yorozu::Counter(BSTR para, LONG ctr, VARIANT* pVal) {
  NarrowArg text(para, CodePageValue());
  using Fn = LONG (*)(const char*, LONG, char*);
  auto fn = reinterpret_cast<Fn>(SiblingFunction("YzCount.dll", "Counter"));
  char buffer[kCounterBuffer];
  LONG count = fn ? fn(text.get(), ctr, buffer) : 0;
  if (count < 0) return E_OUTOFMEMORY;  // no array can have that size
  size_t n = static_cast<size_t>(count) < sizeof buffer ? static_cast<size_t>(count) : sizeof buffer;
  return ByteArrayResult(pVal, buffer, n);
}

// The library's status, unchanged (see libs/yzinetx/yzinetx.h for arg and the values);
// -9 when the library is missing.
HRESULT Yorozu::W3get(BSTR arg, LONG* pVal) {
  NarrowArg text(arg, CodePageValue());
  using Fn = LONG (*)(const char*, LONG);
  auto fn = reinterpret_cast<Fn>(SiblingFunction("Yzinetx.dll", "W3get"));
  *pVal = fn ? fn(text.get(), 0) : -9;
  return S_OK;
}
