// The Base64 method: Base64 through the mail library, URL percent-coding (modes 4 and
// 5), and Base64 from file to file (modes 6 and 7).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/boundary.h"
#include "core/objects.h"
#include "platform/codepage.h"
#include "siblings/mail.h"
#include "text/base64_files.h"
#include "text/url_coding.h"

namespace {

using HeapText = std::unique_ptr<char, decltype(&free)>;

// Modes 6 and 7: "input path TAB output path".
int64_t FileMode(char* text, bool encode) {
  char* tab = strchr(text, '\t');
  if (!tab) return kBase64InputFailed;
  *tab = 0;
  auto coder = FindYzBase64();
  return encode ? EncodeFileBase64(text, tab + 1, coder) : DecodeFileBase64(text, tab + 1, coder);
}

}  // namespace

HRESULT Yorozu::Base64(BSTR str, LONG mode, BSTR* pVal) {
  const UINT cp = CodePageValue();
  size_t n = 0;
  HeapText text(BstrToHeapNarrow(str, cp, &n), &free);
  if (!text) {
    *pVal = NarrowToBstr("string too large", cp);
    return S_OK;
  }
  if (mode == 6 || mode == 7) {
    char count[32];
    ::snprintf(count, sizeof count, "%" PRId64, FileMode(text.get(), mode == 6));
    *pVal = NarrowToBstr(count, cp);
    return S_OK;
  }
  // Room for every mode: URL encoding needs 3n, Base64 encoding 4n/3 + 4.
  const size_t size = 5 * n + 32;
  HeapText out(static_cast<char*>(malloc(size)), &free);
  if (!out) {
    *pVal = NarrowToBstr("", cp);
    return S_OK;
  }
  size_t got = 0;
  if (mode == 4) {
    got = UrlEncode(text.get(), n, (cp == CP_ACP ? GetACP() : cp) == 932, out.get());
  } else if (mode == 5) {
    got = UrlDecode(text.get(), n, out.get());
  } else {
    // Without the mail library the result is the empty string.
    auto coder = FindYzBase64();
    if (coder) got = coder(static_cast<int>(mode), text.get(), n, out.get(), size);
  }
  out.get()[got < size ? got : size - 1] = 0;  // the text ends at its first NUL
  *pVal = NarrowToBstr(out.get(), cp);
  return S_OK;
}
