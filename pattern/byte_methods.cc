// SplitB and MatchB: Perl-style expressions applied to the bytes of a byte array
// (embedded NULs are ordinary bytes). The expression is converted with the object's
// code page; the library never writes into the bytes.
#include "core/boundary.h"
#include "core/objects.h"
#include "pattern/results.h"
#include "siblings/regexp.h"

HRESULT Yorozu::SplitB(BSTR regstr, VARIANT target, LONG limit, VARIANT* pVal) {
  const UINT cp = CodePageValue();
  RegexpCall re(regstr, cp);
  const BYTE* data;
  const size_t size = VariantBytes(target, &data);
  if (!re.Found()) {
    ErrorTextResult(pVal, kPatternLibraryMissing, cp);
    return S_OK;
  }
  char* s = reinterpret_cast<char*>(const_cast<BYTE*>(data));
  char* e = s ? s + size : nullptr;
  const int32_t n = re.Split(s, e, limit);
  if (n < 0) {
    ErrorTextResult(pVal, re.message(), cp);
    return S_OK;
  }
  return SplitBytesResult(pVal, re.record() ? re.record()->split_list : nullptr, n, s, e);
}

HRESULT Yorozu::MatchB(BSTR regstr, VARIANT target, LONG* pVal) {
  *pVal = 0;
  const UINT cp = CodePageValue();
  RegexpCall re(regstr, cp);
  const BYTE* data;
  const size_t size = VariantBytes(target, &data);
  if (size == 0) return S_OK;
  if (!re.Found()) {
    *pVal = -1;
    return S_OK;
  }
  char* s = reinterpret_cast<char*>(const_cast<BYTE*>(data));
  char* e = s + size;
  const int32_t rc = re.Match(s, e);
  const char *ms, *me;
  if (rc < 0)
    *pVal = -1;
  else if (rc > 0 && GroupRange(re.record(), 0, s, e, &ms, &me))
    *pVal = static_cast<LONG>(ms - s) + 1;  // the library takes at most 2^31-1 bytes
  return S_OK;
}
