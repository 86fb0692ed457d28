// The printf format reader.
#include "text/printf_format.h"

#include <cstring>

namespace {

// Walks a format once from left to right and accepts it only if it asks for no more than one value
// of the given kind. CheckFormat steps through flags, width, precision and size, ReadField bounds
// the numbers, and Fits decides whether letter and size suit the kind.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at *p (advancing it); false when it exceeds kMaxField.
bool ReadField(const char*& p) {
  int value = 0;
  // No digits at all count as 0, so an absent field passes. Testing the limit at each digit keeps
  // value at 40959 or less, so it cannot overflow.
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kMaxField) return false;
  }
  return true;
}

bool Fits(char conversion, SizePrefix size, ValueKind kind) {
  switch (kind) {
    case ValueKind::Integer:
      if (conversion == 'c') return size == SizePrefix::None;
      // strchr also finds the terminating NUL, so a format ending here must be ruled out first.
      return conversion && strchr("diouxX", conversion);
    case ValueKind::Double:
      return conversion && strchr("eEfFgGaA", conversion) &&
             (size == SizePrefix::None || size == SizePrefix::Long);
    case ValueKind::String:
      return conversion == 's' && size == SizePrefix::None;
  }
  return false;
}

}  // namespace

FormatCheck CheckFormat(const char* format, ValueKind kind) {
  FormatCheck check;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (check.converts) return FormatCheck{};  // a second conversion
    while (*p && strchr("-+ #0", *p)) ++p;
    if (!ReadField(p)) return FormatCheck{};
    if (*p == '.') {
      ++p;
      if (!ReadField(p)) return FormatCheck{};
    }
    SizePrefix size = SizePrefix::None;
    if (p[0] == 'h' && p[1] == 'h') {
      size = SizePrefix::Char;
      p += 2;
    } else if (p[0] == 'h') {
      size = SizePrefix::Short;
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      size = SizePrefix::LongLong;
      p += 2;
    } else if (p[0] == 'l') {
      size = SizePrefix::Long;
      ++p;
    }
    // '*', '$', %n, other conversions and the end of the format all fail here.
    if (!Fits(*p, size, kind)) return FormatCheck{};
    check.converts = true;
    check.size = size;
    // p stays on the letter, and the loop's own step moves past it.
    check.conversion = *p;
  }
  check.ok = true;
  return check;
}
