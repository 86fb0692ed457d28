// The Application event log (see system_log.h).
#include "platform/system_log.h"

#include <windows.h>

namespace {

// Null until OpenSystemLog stores a handle, and null again if the registration fails.
HANDLE& Source() {
  static HANDLE source = nullptr;
  return source;
}

}  // namespace

void OpenSystemLog(const char* program) { Source() = RegisterEventSourceA(nullptr, program); }

void WriteSystemLog(LogLevel level, const char* text) {
  // Without a registered source the message is dropped silently.
  if (!Source()) return;
  // The event log has no notice type, so kNotice is written as information, like kInfo.
  WORD type = level == LogLevel::kError     ? EVENTLOG_ERROR_TYPE
              : level == LogLevel::kWarning ? EVENTLOG_WARNING_TYPE
                                            : EVENTLOG_INFORMATION_TYPE;
  const char* strings[] = {text};
  ReportEventA(Source(), type, 0, 0, nullptr, 1, 0, strings, nullptr);
}
