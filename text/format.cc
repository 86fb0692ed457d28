// Formatting and small methods: sprintf, strftime, RepTagChar, IsNum, Space, Version
// and Sleep. Inside class Yorozu the names sprintf, strftime and Sleep are methods, so
// the C library and the platform are called as ::snprintf, ::strftime and ::Sleep.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/boundary.h"
#include "core/cstr.h"
#include "core/objects.h"
#include "core/sjis.h"
#include "platform/systime.h"
#include "siblings/mail.h"
#include "text/printf_format.h"

namespace {

constexpr size_t kSprintfBuffer = 4096;
constexpr size_t kStrftimeBuffer = 4000;
constexpr size_t kVersionBuffer = 512;
constexpr char kVersionPrefix[] = "YOROZU.DLL = Sep 11 2001   ";
// Above this many seconds, sec * 1000 milliseconds no longer fits in 32 bits.
constexpr LONG kMaxSleepSeconds = 4294967;

// The one value of sprintf, taken from its variant.
struct SprintfValue {
  ValueKind kind = ValueKind::Integer;
  LONG integer = 0;
  double real = 0;
  BSTR string = nullptr;
};

// False for the types sprintf does not accept (and for by-reference variants that
// point nowhere).
bool TakeValue(const VARIANT& args, SprintfValue* value) {
  const VARIANT* v = &args;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    v = v->pvarVal;  // one level
    if (!v) return false;
  }
  if (v->vt & VT_ARRAY) return false;
  bool byref = (v->vt & VT_BYREF) != 0;
  if (byref && !v->byref) return false;
  switch (v->vt & ~VT_BYREF) {
    case VT_I2:
      value->integer = byref ? *v->piVal : v->iVal;
      return true;
    case VT_I4:
      value->integer = byref ? *v->plVal : v->lVal;
      return true;
    case VT_R4:
      value->kind = ValueKind::Double;
      value->real = byref ? *static_cast<const float*>(v->byref) : v->fltVal;
      return true;
    case VT_R8:
      value->kind = ValueKind::Double;
      value->real = byref ? *v->pdblVal : v->dblVal;
      return true;
    case VT_BSTR:
      value->kind = ValueKind::String;
      value->string = byref ? *v->pbstrVal : v->bstrVal;
      return true;
    default:
      return false;
  }
}

// Formats with the C library, passing the value as the C type its conversion reads.
void FormatValue(char* buf, const char* format, const FormatCheck& check, const SprintfValue& value,
                 const char* string) {
  int n = 0;
  switch (value.kind) {
    case ValueKind::Integer:
      if (check.size == SizePrefix::Long)
        n = ::snprintf(buf, kSprintfBuffer, format, static_cast<long>(value.integer));
      else if (check.size == SizePrefix::LongLong)
        n = ::snprintf(buf, kSprintfBuffer, format, static_cast<long long>(value.integer));
      else
        n = ::snprintf(buf, kSprintfBuffer, format, static_cast<int>(value.integer));
      break;
    case ValueKind::Double:
      n = ::snprintf(buf, kSprintfBuffer, format, value.real);
      break;
    case ValueKind::String:
      n = ::snprintf(buf, kSprintfBuffer, format, string);
      break;
  }
  if (n < 0) buf[0] = 0;
}

// The date and time forms of %c, %x and %X (and the long date of %#c and %#x), from
// the patterns "M/d/yy", "H:mm:ss" and "dddd, MMMM dd, yyyy", with English names.
std::string DateForm(char conversion, bool longForm, const struct tm& t) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January", "February", "March", "April",
                                        "May", "June", "July", "August",
                                        "September", "October", "November", "December"};
  char date[64], time[16];
  if (longForm)
    ::snprintf(date, sizeof date, "%s, %s %02d, %d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
               t.tm_mday, t.tm_year + 1900);
  else
    ::snprintf(date, sizeof date, "%d/%d/%02d", t.tm_mon + 1, t.tm_mday, (t.tm_year + 1900) % 100);
  ::snprintf(time, sizeof time, "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  if (conversion == 'x') return date;
  if (conversion == 'X') return time;
  return std::string(date) + " " + time;
}

// The format with %c, %x, %X, %#c, %#x and %#X written out as text, so that the C
// library formats only the rest.
std::string ExpandDateForms(const char* format, const struct tm& t) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // "#" asks for the long date in %#c and %#x, and changes nothing in %#X.
    bool flag = p[1] == '#' && (p[2] == 'c' || p[2] == 'x' || p[2] == 'X');
    char c = flag ? p[2] : p[1];
    if (c == 'c' || c == 'x' || c == 'X') {
      out += DateForm(c, flag, t);
      p += flag ? 2 : 1;
    } else if (c == '%') {
      out += "%%";
      ++p;
    } else {
      out += '%';
    }
  }
  return out;
}

// A byte that can follow a lead byte in a Shift_JIS character. RepTagChar takes a lead
// byte and the next one together only when the next one is such a byte, so "&", "<"
// and ">" (all below 0x40) are always escaped, also in text of another code page where
// a byte of the lead range comes right before them.
bool IsSjisTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

}  // namespace

HRESULT Yorozu::sprintf(BSTR format, VARIANT args, BSTR* pVal) {
  NarrowArg fmt(format, CodePageValue());
  if (fmt.size() == 0) {
    *pVal = NarrowToBstr("", CodePageValue());
    return S_OK;
  }
  SprintfValue value;
  if (!TakeValue(args, &value)) return E_FAIL;
  FormatCheck check = CheckFormat(fmt.text(), value.kind);
  if (!check.ok) return E_FAIL;
  NarrowArg string(value.kind == ValueKind::String ? value.string : nullptr, CodePageValue());
  char buf[kSprintfBuffer];
  FormatValue(buf, fmt.text(), check, value, string.get() ? string.get() : "(null)");
  *pVal = NarrowToBstr(buf, CodePageValue());
  return S_OK;
}

HRESULT Yorozu::strftime(BSTR format, BSTR* pVal) {
  NarrowArg fmt(format, CodePageValue());
  std::string text(fmt.text(), fmt.size() > kStrftimeBuffer ? kStrftimeBuffer - 1 : fmt.size());
  char buf[kStrftimeBuffer];
  buf[0] = 0;
  if (!text.empty()) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) {
      std::string expanded = ExpandDateForms(text.c_str(), local);
      // 0 means the result did not fit (or was empty): the buffer is then undefined.
      if (::strftime(buf, sizeof buf, expanded.c_str(), &local) == 0) buf[0] = 0;
    }
  }
  *pVal = NarrowToBstr(buf, CodePageValue());
  return S_OK;
}

HRESULT Yorozu::RepTagChar(BSTR str, BSTR* pVal) {
  NarrowArg text(str, CodePageValue());
  const char* s = text.text();
  size_t n = text.size();
  CStr out;
  out.Reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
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
