// SplitB and MatchB: Perl-style expressions applied to the bytes of a byte array
// (embedded NULs are ordinary bytes). The expression is converted with the object's
// code page; the library never writes into the bytes.
#include "core/boundary.h"
#include "core/objects.h"
#include "pattern/results.h"
#include "siblings/regexp.h"

HRESULT Yorozu::SplitB(BSTR regstr, VARIANT target, LONG limit, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  const UINT cp = CodePageValue();
  NarrowArg expr(regstr, cp);
  const BYTE* data;
  const size_t size = VariantBytes(target, &data);
  const RegexpLibrary* re = PatternLibrary();
  if (!re) {
    ErrorTextResult(pVal, kPatternLibraryMissing, cp);
    return S_OK;
  }
  RegexpHandle h(re);
  char msg[YZ_MSG_SIZE] = "";
  char* s = reinterpret_cast<char*>(const_cast<BYTE*>(data));
  char* e = s ? s + size : nullptr;
  const int32_t n = re->split(expr.text(), s, e, limit, h.address(), msg);
  if (n < 0) {
    msg[YZ_MSG_SIZE - 1] = 0;
    ErrorTextResult(pVal, msg, cp);
    return S_OK;
  }
  return SplitBytesResult(pVal, h.get() ? h.get()->split_list : nullptr, n, s, e);
}

HRESULT Yorozu::MatchB(BSTR regstr, VARIANT target, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  const UINT cp = CodePageValue();
  NarrowArg expr(regstr, cp);
  const BYTE* data;
  const size_t size = VariantBytes(target, &data);
  if (size == 0) return S_OK;
  const RegexpLibrary* re = PatternLibrary();
  if (!re) {
    *pVal = -1;
    return S_OK;
  }
  RegexpHandle h(re);
  char msg[YZ_MSG_SIZE] = "";
  char* s = reinterpret_cast<char*>(const_cast<BYTE*>(data));
  char* e = s + size;
  const int32_t rc = re->match(expr.text(), s, e, h.address(), msg);
  const char *ms, *me;
  if (rc < 0)
    *pVal = -1;
  else if (rc > 0 && GroupRange(h.get(), 0, s, e, &ms, &me))
    *pVal = static_cast<LONG>(ms - s) + 1;  // the library takes at most 2^31-1 bytes
  return S_OK;
}
