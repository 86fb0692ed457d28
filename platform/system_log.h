// The system's log for a program that runs unattended: syslog (the journal), facility
// mail, here; the Application event log on Windows. The text is the system's.
#pragma once

enum class LogLevel { kError, kWarning, kNotice, kInfo };

// Names the program in the log's entries (once, at its start).
void OpenSystemLog(const char* program);
void WriteSystemLog(LogLevel level, const char* text);
