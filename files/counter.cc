// Counter: the call into the counter library (siblings/counter.h), loaded from beside
// the component at its first use.
#include "core/boundary.h"
#include "core/objects.h"
#include "siblings/counter.h"

namespace {

constexpr size_t kCounterBuffer = 10000;

}  // namespace

// The counter's text as a byte array (see libs/yzcount/yzcount.h for para and ctr). An
// empty array when the library is missing or reports a failure.
HRESULT Yorozu::Counter(BSTR para, LONG ctr, VARIANT* pVal) {
  NarrowArg text(para, CodePageValue());
  CounterFunction fn = FindCounter();
  char buffer[kCounterBuffer];
  LONG count = fn ? fn(text.get(), ctr, buffer) : 0;
  if (count < 0) return E_OUTOFMEMORY;  // no array can have that size
  size_t n = static_cast<size_t>(count) < sizeof buffer ? static_cast<size_t>(count) : sizeof buffer;
  return ByteArrayResult(pVal, buffer, n);
}
