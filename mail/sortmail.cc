// SortMail: the mail files of a directory sorted by a header field, through the mail
// library (siblings/mail.h; the strings, opt, filter and del: libs/yzsmtp/yzsmtp.h).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "core/paths.h"
#include "siblings/mail.h"

HRESULT Yorozu::SortMail(BSTR dir, BSTR header, LONG opt, BSTR filter, LONG del, VARIANT* pVal) {
  const UINT cp = CodePageValue();
  NarrowArg path(dir, cp), field(header, cp), wanted(filter, cp);
  if (ProbeFile(path.text()) != 0) {
    ErrorTextResult(pVal, "error not directory", cp);
    return S_OK;
  }
  YzSortMailFunction sort = FindYzSortMail();
  if (!sort) {
    ErrorTextResult(pVal, kMailLibraryMissing, cp);
    return S_OK;
  }
  int32_t count = 0;
  char** list = sort(&count, path.text(), field.text(), opt, wanted.text(), del, cp);
  if (!list || count <= 0) {
    free(list);
    ErrorTextResult(pVal, "no entry", cp);
    return S_OK;
  }
  // The list and its strings are the library's malloc'd blocks: released here on every path.
  struct Release {
    char** list;
    int32_t count;
    ~Release() {
      for (int32_t i = 0; i < count; ++i) free(list[i]);
      free(list);
    }
  } release{list, count};
  std::vector<TextPiece> pieces;
  pieces.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) pieces.push_back({list[i] ? list[i] : "", list[i] ? strlen(list[i]) : 0});
  HRESULT hr = StringArrayResult(pVal, pieces.data(), pieces.size(), cp);
  if (hr == E_OUTOFMEMORY) {
    ErrorTextResult(pVal, "Can't Create Safearray", cp);
    return S_OK;
  }
  return hr;
}
