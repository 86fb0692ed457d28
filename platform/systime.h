// Time and waiting: local time, tick count, sleep, and the temporary directory.
#pragma once

#include <ctime>

#include "platform/wintypes.h"

#if !defined(_WIN32)  // on Windows: kernel32's, but SystemTimeFromTm

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* st);
#endif
// The fields of a broken-down time (as localtime_r or gmtime_r give it), with ms.
void SystemTimeFromTm(const struct tm& tm, WORD milliseconds, SYSTEMTIME* st);
#if !defined(_WIN32)
// Milliseconds since an arbitrary start, wrapping at 2^32, as Windows counts.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// The temporary directory with its trailing '/': $TMPDIR or /tmp/. Returns the length
// copied into buf (capacity size), or the size needed (counting the NUL) when too small.
DWORD GetTempPathA(DWORD size, char* buf);
#endif  // !_WIN32
