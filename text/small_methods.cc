// The small methods of text: RepTagChar, IsNum, Space, Version and Sleep. Inside class
// Yorozu the name Sleep is a method, so the platform is called as ::Sleep.
#include <cstdio>
#include <cstring>

#include "core/boundary.h"
#include "core/cstr.h"
#include "core/objects.h"
#include "core/sjis.h"
#include "platform/systime.h"
#include "siblings/mail.h"

namespace {

constexpr size_t kVersionBuffer = 512;
constexpr char kVersionPrefix[] = "YOROZU.DLL = Sep 11 2001   ";
// Above this many seconds, sec * 1000 milliseconds no longer fits in 32 bits.
constexpr LONG kMaxSleepSeconds = 4294967;

}  // namespace

HRESULT Yorozu::RepTagChar(BSTR str, BSTR* pVal) {
  NarrowArg text(str, CodePageValue());
  const char* s = text.text();
  size_t n = text.size();
  CStr out;
  out.Reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A lead byte and the next one go together only when the next one can follow it, so
    // "&", "<" and ">" (all below 0x40) are always escaped, also in text of another code
    // page where a byte of the lead range comes right before them.
    if (IsSjisLead(c) && i + 1 < n && IsSjisTrail(static_cast<unsigned char>(s[i + 1]))) {
      out.Append(s + i, 2);
      ++i;
    } else if (c == '&') {
      out.Append("&amp;");
    } else if (c == '<') {
      out.Append("&lt;");
    } else if (c == '>') {
      out.Append("&gt;");
    } else {
      out.AppendChar(static_cast<char>(c));
    }
  }
  *pVal = NarrowToBstr(out.c_str(), CodePageValue());
  return S_OK;
}

HRESULT Yorozu::IsNum(BSTR str, LONG* plVal) {
  NarrowArg text(str, CodePageValue());
  *plVal = 1;
  for (const char* p = text.text(); *p; ++p) {
    if (*p < '0' || *p > '9') {
      *plVal = 0;
      break;
    }
  }
  return S_OK;
}

HRESULT Yorozu::Space(BSTR* pVal) {
  *pVal = NarrowToBstr("\x81\x40", CodePageValue());
  return S_OK;
}

HRESULT Yorozu::Version(LONG type, BSTR* pVal) {
  // Without the mail library the text is the component's own part alone.
  auto version = FindYzsmtpVersion();
  const char* library = version ? version() : nullptr;
  char buf[kVersionBuffer];
  ::snprintf(buf, sizeof buf, "%s%s", kVersionPrefix, library ? library : "");
  *pVal = NarrowToBstr(buf, CodePageValue());
  return S_OK;
}

HRESULT Yorozu::Sleep(LONG sec) {
  // A negative count, or one whose milliseconds do not fit in 32 bits, returns at once
  // like 0 does.
  if (sec > 0 && sec <= kMaxSleepSeconds) ::Sleep(static_cast<DWORD>(sec) * 1000);
  return S_OK;
}
