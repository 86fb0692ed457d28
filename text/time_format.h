// Formatting a broken-down time by a strftime format, the same on every system: the
// conversions, flags (_ - 0 ^ #), field widths and E/O modifiers of the GNU C library in
// its default locale (English names), with %c, %x and %X (and their # forms) in the
// fixed patterns "M/d/yy", "H:mm:ss" and "dddd, MMMM dd, yyyy". %z and %Z come from the
// platform's time-zone information for the time; %s from mktime.
#pragma once

#include <cstddef>
#include <ctime>

// Formats t by format into buf (capacity size). Returns the length written, NUL
// terminated; 0 when the text does not fit (or is empty), and buf is then "".
size_t FormatTime(char* buf, size_t size, const char* format, const struct tm& t);
