// The zone of a local time from the system's time-zone information: the bias of
// standard or daylight time as the time's tm_isdst says, and that time's name.
#include <windows.h>

#include "platform/time_zone.h"

TimeZoneOfTime TimeZoneOf(const struct tm& t) {
  TimeZoneOfTime z;
  TIME_ZONE_INFORMATION info;
  const DWORD id = GetTimeZoneInformation(&info);
  if (id == TIME_ZONE_ID_INVALID) return z;
  const bool summer = t.tm_isdst > 0 && id != TIME_ZONE_ID_UNKNOWN;
  const LONG bias = info.Bias + (summer ? info.DaylightBias : info.StandardBias);
  z.offset = -static_cast<long>(bias) * 60;
  const WCHAR* name = summer ? info.DaylightName : info.StandardName;
  char text[128];
  const int n = WideCharToMultiByte(CP_ACP, 0, name, -1, text, sizeof text, nullptr, nullptr);
  if (n > 0) z.name.assign(text, static_cast<size_t>(n - 1));
  return z;
}
