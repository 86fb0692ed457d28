// strftime: the local time formatted by a C strftime format, with %c, %x and %X (and
// their # forms) written out in fixed patterns. Inside class Yorozu the name strftime is
// a method, so the C library is called as ::strftime.
#include <cstdio>
#include <ctime>
#include <string>

#include "core/boundary.h"
#include "core/objects.h"
#include "platform/local_time.h"

namespace {

constexpr size_t kStrftimeBuffer = 4000;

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

}  // namespace

HRESULT Yorozu::strftime(BSTR format, BSTR* pVal) {
  NarrowArg fmt(format, CodePageValue());
  std::string text(fmt.text(), fmt.size() > kStrftimeBuffer ? kStrftimeBuffer - 1 : fmt.size());
  char buf[kStrftimeBuffer];
  buf[0] = 0;
  if (!text.empty()) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_s(&local, &now) == 0) {
      std::string expanded = ExpandDateForms(text.c_str(), local);
      // 0 means the result did not fit (or was empty): the buffer is then undefined.
      if (::strftime(buf, sizeof buf, expanded.c_str(), &local) == 0) buf[0] = 0;
    }
  }
  *pVal = NarrowToBstr(buf, CodePageValue());
  return S_OK;
}

