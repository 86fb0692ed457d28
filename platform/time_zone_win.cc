// The zone of a local time on Windows. The C runtime's localtime follows the TZ
// variable when it is set, else the system's time-zone information; the zone is taken
// from the same source, so that %z and %Z describe the time's own fields: the CRT's
// _timezone, _dstbias and _tzname after a TZ, else the bias of standard or daylight time
// (as the time's tm_isdst says) and that time's name.
#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "platform/time_zone.h"

TimeZoneOfTime TimeZoneOf(const struct tm& t) {
  TimeZoneOfTime z;
  const bool summerTime = t.tm_isdst > 0;
  if (const char* tz = getenv("TZ"); tz && *tz) {
    _tzset();
    z.offset = -(_timezone + (summerTime ? _dstbias : 0));
    z.name = _tzname[summerTime ? 1 : 0];
    return z;
  }
  TIME_ZONE_INFORMATION info;
  const DWORD id = GetTimeZoneInformation(&info);
  if (id == TIME_ZONE_ID_INVALID) return z;
  const bool summer = summerTime && id != TIME_ZONE_ID_UNKNOWN;
  const LONG bias = info.Bias + (summer ? info.DaylightBias : info.StandardBias);
  z.offset = -static_cast<long>(bias) * 60;
  const WCHAR* name = summer ? info.DaylightName : info.StandardName;
  char text[128];
  const int n = WideCharToMultiByte(CP_ACP, 0, name, -1, text, sizeof text, nullptr, nullptr);
  if (n > 0) z.name.assign(text, static_cast<size_t>(n - 1));
  return z;
}
