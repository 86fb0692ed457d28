// The debug viewer on Windows: the system's debug output and the process's console
// (debug_console.h).
#include <string>

#include "platform/debug_console.h"

HANDLE OpenDebugViewer(bool) {
  // The console itself (not a redirected stdout), when the process has one; else the
  // null device, so that the debug output is written all the same.
  HANDLE h = INVALID_HANDLE_VALUE;
  if (GetConsoleWindow())
    h = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    h = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  return h;
}

BOOL WriteDebugViewer(HANDLE viewer, const char* text, DWORD n) {
  // OutputDebugStringA takes NUL-terminated text: a NUL inside goes as a space.
  std::string piece(text, n);
  for (char& c : piece)
    if (c == '\0') c = ' ';
  OutputDebugStringA(piece.c_str());
  DWORD written;
  return WriteFile(viewer, text, n, &written, nullptr);
}
