// syslog, facility mail (see system_log.h).
#include "platform/system_log.h"

#include <syslog.h>

// openlog may keep the pointer instead of copying the string, so program must stay valid as long
// as anything is logged.
void OpenSystemLog(const char* program) { openlog(program, LOG_PID, LOG_MAIL); }

void WriteSystemLog(LogLevel level, const char* text) {
  int priority = level == LogLevel::kError     ? LOG_ERR
                 : level == LogLevel::kWarning ? LOG_WARNING
                 : level == LogLevel::kNotice  ? LOG_NOTICE
                                               : LOG_INFO;
  // The fixed "%s" keeps percent signs in text from being read as conversions.
  syslog(LOG_MAIL | priority, "%s", text);
}
