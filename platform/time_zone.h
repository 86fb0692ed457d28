// The time zone a local time is in, as the system knows it: for %z and %Z of strftime.
#pragma once

#include <ctime>
#include <string>

struct TimeZoneOfTime {
  long offset = 0;   // seconds east of UTC
  std::string name;  // the zone's name in the system's text ("JST"; on Windows its
                     // standard or daylight name in the ANSI code page)
};

// The zone of t, a local time from localtime_r (its tm_isdst picks standard or
// daylight time), from the source localtime_r took it from: here the C library's zone;
// on Windows the TZ variable when set (as the C runtime reads it), else the system's
// time-zone information. Empty name and offset 0 when the system knows none.
TimeZoneOfTime TimeZoneOf(const struct tm& t);
