// The zone of a local time from the fields the C library's localtime_r fills.
#include "platform/time_zone.h"

TimeZoneOfTime TimeZoneOf(const struct tm& t) {
  TimeZoneOfTime z;
  z.offset = t.tm_gmtoff;
  if (t.tm_zone) z.name = t.tm_zone;
  return z;
}
