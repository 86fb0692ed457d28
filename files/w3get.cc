// W3get: the call into the HTTP-fetch library (siblings/fetch.h), loaded from beside the
// component at its first use.
#include "core/boundary.h"
#include "core/objects.h"
#include "siblings/fetch.h"

// The library's status, unchanged (see libs/yzinetx/yzinetx.h for arg and the values);
// -9 when the library is missing.
HRESULT Yorozu::W3get(BSTR arg, LONG* pVal) {
  NarrowArg text(arg, CodePageValue());
  W3getFunction fn = FindW3get();
  *pVal = fn ? fn(text.get(), 0) : -9;
  return S_OK;
}
