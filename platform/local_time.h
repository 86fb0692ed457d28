// localtime_s: a time as local calendar time into the caller's record, safe in threads,
// with the Windows C runtime's name and argument order (localtime_r here). On Windows it
// is the runtime's own.
#pragma once

#include <cerrno>
#include <ctime>

#include "platform/wintypes.h"

#if !defined(_WIN32)
// 0 on success; EINVAL (out left undefined) when a pointer is null or the time cannot
// be converted.
inline int localtime_s(struct tm* out, const time_t* when) {
  if (!out || !when) return EINVAL;
  return localtime_r(when, out) ? 0 : EINVAL;
}
#endif
