// A strftime of our own: the C library of one system formats only the C89 conversions,
// so every conversion is written out here from the broken-down time, as the GNU C
// library writes it in its default locale.
#include "text/time_format.h"

#include <climits>
#include <cstring>
#include <string>

#include "platform/time_zone.h"

namespace {

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

bool IsLeap(long long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The days since the Monday that starts the ISO week of the year holding yday: negative
// when yday lies before the year's first ISO week.
int IsoWeekDays(int yday, int wday) {
  const int bigEnoughMultipleOf7 = (366 / 7 + 2) * 7;
  return yday - (yday - wday + 4 + bigEnoughMultipleOf7) % 7 + 3;
}

class Formatter {
 public:
  Formatter(char* buf, size_t size, const struct tm& t) : buf_(buf), cap_(size ? size - 1 : 0), t_(t) {}

  // Formats format; false when the text does not fit.
  bool Run(const char* format) {
    for (const char* f = format; *f && !full_; ++f) {
      if (*f != '%') {
        Put(f, 1);
        continue;
      }
      f = Conversion(f);
    }
    if (full_) return false;
    buf_[len_] = 0;
    return true;
  }

  size_t length() const { return len_; }

 private:
  struct Spec {
    char pad = 0;  // '_', '-', '0' or 0
    bool upper = false;
    bool changeCase = false;
    int width = -1;
    char modifier = 0;  // 'E', 'O' or 0
  };

  void Put(const char* s, size_t n) {
    if (full_ || n > cap_ - len_) {
      full_ = true;
      return;
    }
    memcpy(buf_ + len_, s, n);
    len_ += n;
  }
  void Fill(char c, size_t n) {
    if (full_ || n > cap_ - len_) {
      full_ = true;
      return;
    }
    memset(buf_ + len_, c, n);
    len_ += n;
  }

  // A text conversion: padded on the left to the width (zeros with the 0 flag, else
  // spaces, even with '-'), its letters changed to one case when asked.
  void Text(const Spec& s, const char* text, size_t n, bool lower) {
    const size_t w = s.width < 0 ? 0 : static_cast<size_t>(s.width);
    if (n < w) Fill(s.pad == '0' ? '0' : ' ', w - n);
    const size_t at = len_;
    Put(text, n);
    if (full_) return;
    for (size_t i = at; i < len_; ++i) {
      char& c = buf_[i];
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      else if (!lower && s.upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  void Text(const Spec& s, const std::string& text, bool lower = false) { Text(s, text.data(), text.size(), lower); }

  // A number of at least digits digits, or of the width when wider (unless
  // widthIsDigits is false): zeros in front, or spaces for the conversions that pad with
  // spaces or with '_', none with '-'; a sign before zeros and after spaces. What is then
  // short of the width is filled in front as for a text.
  void Number(const Spec& s, long long value, int digits, char defaultPad = '0', bool widthIsDigits = true) {
    if (widthIsDigits && s.width > digits) digits = s.width;
    const char pad = s.pad ? s.pad : defaultPad;
    const unsigned long long u = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    if (digits > 4096) {  // more than any result holds
      full_ = true;
      return;
    }
    std::string text(static_cast<size_t>(digits) + 24, ' ');
    char* end = text.data() + text.size();
    char* p = end;
    unsigned long long v = u;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    const int shortage = digits - static_cast<int>(end - p) - (value < 0 ? 1 : 0);
    if (pad != '-' && shortage > 0) {
      if (pad == '_') {
        if (value < 0) *--p = '-';
        for (int i = 0; i < shortage; ++i) *--p = ' ';
      } else {
        for (int i = 0; i < shortage; ++i) *--p = '0';
        if (value < 0) *--p = '-';
      }
    } else if (value < 0) {
      *--p = '-';
    }
    Text(s, p, static_cast<size_t>(end - p), false);
  }

  // A conversion written as another format (%D, %T ...): that format's text, padded as
  // a text and upper-cased with '^'.
  void Sub(const Spec& s, const char* format) {
    char inner[4096];
    Formatter sub(inner, sizeof inner, t_);
    if (!sub.Run(format)) {
      full_ = true;
      return;
    }
    Text(s, inner, sub.length(), false);
  }

  // The whole conversion from its '%' to f as written (an unknown conversion), padded
  // and upper-cased as a text.
  void Literal(const Spec& s, const char* percent, const char* f) {
    Text(s, percent, static_cast<size_t>(f - percent + 1), false);
  }

  // The component's own date forms of %c, %x and %X, and the long date of %#c and %#x.
  void DateForm(char conversion, bool longForm) {
    char date[96], clock[32];
    const int wday = ((t_.tm_wday % 7) + 7) % 7, mon = ((t_.tm_mon % 12) + 12) % 12;
    if (longForm)
      snprintf(date, sizeof date, "%s, %s %02d, %lld", kDays[wday], kMonths[mon], t_.tm_mday,
               t_.tm_year + 1900LL);
    else
      snprintf(date, sizeof date, "%d/%d/%02lld", t_.tm_mon + 1, t_.tm_mday, ((t_.tm_year + 1900LL) % 100 + 100) % 100);
    snprintf(clock, sizeof clock, "%d:%02d:%02d", t_.tm_hour, t_.tm_min, t_.tm_sec);
    if (conversion != 'X') Put(date, strlen(date));
    if (conversion == 'c') Put(" ", 1);
    if (conversion != 'x') Put(clock, strlen(clock));
  }

  // One conversion starting at the '%' at f; returns where it ends.
  const char* Conversion(const char* percent) {
    const char* f = percent;
    // "%c", "%x", "%X" and their plain '#' forms are the component's own.
    if ((f[1] == 'c' || f[1] == 'x' || f[1] == 'X') ||
        (f[1] == '#' && (f[2] == 'c' || f[2] == 'x' || f[2] == 'X'))) {
      const bool longForm = f[1] == '#';
      DateForm(longForm ? f[2] : f[1], longForm);
      return f + (longForm ? 2 : 1);
    }
    Spec s;
    for (;;) {
      const char c = *++f;
      if (c == '_' || c == '-' || c == '0') s.pad = c;
      else if (c == '^') s.upper = true;
      else if (c == '#') s.changeCase = true;
      else break;
    }
    if (*f >= '0' && *f <= '9') {
      long long w = 0;
      while (*f >= '0' && *f <= '9') {
        w = w * 10 + (*f++ - '0');
        if (w > INT_MAX) w = INT_MAX;
      }
      s.width = static_cast<int>(w);
    }
    if (*f == 'E' || *f == 'O') s.modifier = *f++;
    const char m = s.modifier;
    const int year = t_.tm_year;  // since 1900
    const long long fullYear = year + 1900LL;
    switch (*f) {
      case '\0':
        // A '%' (with its flags) at the end of the format stands for itself.
        --f;
        Literal(s, percent, f);
        return f;
      case '%':
        Text(s, "%", 1, false);
        return f;
      case 'a':
      case 'A':
        if (m) break;
        if (s.changeCase) s.upper = true;
        Text(s, *f == 'a' ? std::string(kDays[((t_.tm_wday % 7) + 7) % 7], 3) : kDays[((t_.tm_wday % 7) + 7) % 7]);
        return f;
      case 'b':
      case 'h':
      case 'B':
        if (s.changeCase) s.upper = true;  // (an unknown form too, as the C library does)
        if (m == 'E') break;
        Text(s, *f == 'B' ? std::string(kMonths[((t_.tm_mon % 12) + 12) % 12])
                          : std::string(kMonths[((t_.tm_mon % 12) + 12) % 12], 3));
        return f;
      case 'c':
        if (m == 'O') break;
        Sub(s, "%a %b %e %H:%M:%S %Y");
        return f;
      case 'x':
        if (m == 'O') break;
        Sub(s, "%m/%d/%y");
        return f;
      case 'X':
        if (m == 'O') break;
        Sub(s, "%H:%M:%S");
        return f;
      case 'C': {
        long long century = fullYear / 100 - (fullYear % 100 < 0 ? 1 : 0);
        Number(s, century, 2);
        return f;
      }
      case 'd':
        if (m == 'E') break;
        Number(s, t_.tm_mday, 2);
        return f;
      case 'e':
        if (m == 'E') break;
        Number(s, t_.tm_mday, 2, '_');
        return f;
      case 'D':
        if (m) break;
        Sub(s, "%m/%d/%y");
        return f;
      case 'F':
        if (m) break;
        Sub(s, "%Y-%m-%d");
        return f;
      case 'H':
        if (m == 'E') break;
        Number(s, t_.tm_hour, 2);
        return f;
      case 'I':
        if (m == 'E') break;
        Number(s, (t_.tm_hour % 12 + 11) % 12 + 1, 2);
        return f;
      case 'k':
        if (m == 'E') break;
        Number(s, t_.tm_hour, 2, '_');
        return f;
      case 'l':
        if (m == 'E') break;
        Number(s, (t_.tm_hour % 12 + 11) % 12 + 1, 2, '_');
        return f;
      case 'j':
        if (m == 'E') break;
        Number(s, t_.tm_yday + 1LL, 3);
        return f;
      case 'm':
        if (m == 'E') break;
        Number(s, t_.tm_mon + 1LL, 2);
        return f;
      case 'M':
        if (m == 'E') break;
        Number(s, t_.tm_min, 2);
        return f;
      case 'S':
        if (m == 'E') break;
        Number(s, t_.tm_sec, 2);
        return f;
      case 'n':
        Text(s, "\n", 1, false);
        return f;
      case 't':
        Text(s, "\t", 1, false);
        return f;
      case 'p':
      case 'P': {
        const bool lower = *f == 'P' || s.changeCase;
        Text(s, t_.tm_hour > 11 ? "PM" : "AM", 2, lower);
        return f;
      }
      case 'r':
        Sub(s, "%I:%M:%S %p");
        return f;
      case 'R':
        Sub(s, "%H:%M");
        return f;
      case 'T':
        Sub(s, "%H:%M:%S");
        return f;
      case 's': {
        struct tm copy = t_;
        Number(s, static_cast<long long>(mktime(&copy)), 1, '0', false);
        return f;
      }
      case 'u':
        Number(s, (t_.tm_wday - 1 + 7) % 7 + 1, 1);
        return f;
      case 'w':
        if (m == 'E') break;
        Number(s, t_.tm_wday, 1);
        return f;
      case 'U':
        if (m == 'E') break;
        Number(s, (t_.tm_yday - t_.tm_wday + 7) / 7, 2);
        return f;
      case 'W':
        if (m == 'E') break;
        Number(s, (t_.tm_yday - (t_.tm_wday - 1 + 7) % 7 + 7) / 7, 2);
        return f;
      case 'V':
      case 'g':
      case 'G': {
        if (m == 'E') break;
        long long isoYear = fullYear;
        int days = IsoWeekDays(t_.tm_yday, t_.tm_wday);
        if (days < 0) {
          --isoYear;
          days = IsoWeekDays(t_.tm_yday + (365 + IsLeap(isoYear)), t_.tm_wday);
        } else {
          const int d = IsoWeekDays(t_.tm_yday - (365 + IsLeap(isoYear)), t_.tm_wday);
          if (d >= 0) {
            ++isoYear;
            days = d;
          }
        }
        if (*f == 'V') Number(s, days / 7 + 1, 2);
        else if (*f == 'G') Number(s, isoYear, 4);
        else Number(s, (isoYear % 100 + 100) % 100, 2);
        return f;
      }
      case 'y':
        Number(s, (fullYear % 100 + 100) % 100, 2);
        return f;
      case 'Y':
        if (m == 'O') break;
        Number(s, fullYear, 4);
        return f;
      case 'z': {
        if (t_.tm_isdst < 0) return f;
        const long offset = TimeZoneOf(t_).offset;
        const long a = offset < 0 ? -offset : offset;
        Text(s, offset < 0 ? "-" : "+", 1, false);
        Number(s, (a / 3600) * 100 + a / 60 % 60, 4);
        return f;
      }
      case 'Z':
        if (s.changeCase) s.upper = false;
        Text(s, TimeZoneOf(t_).name, s.changeCase);
        return f;
      default:
        break;
    }
    Literal(s, percent, f);
    return f;
  }

  char* buf_;
  size_t cap_;
  size_t len_ = 0;
  bool full_ = false;
  const struct tm& t_;
};

}  // namespace

size_t FormatTime(char* buf, size_t size, const char* format, const struct tm& t) {
  if (size == 0) return 0;
  Formatter f(buf, size, t);
  if (!f.Run(format)) {
    buf[0] = 0;
    return 0;
  }
  return f.length();
}
