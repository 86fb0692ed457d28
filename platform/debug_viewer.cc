// The debug viewer here: the debug console file (debug_console.h).
#include "platform/debug_console.h"
#include "platform/fileapi.h"
#include "platform/filetype.h"

// Both dispositions need an existing file, so a missing one is not created. Without clear, append
// access adds after the present text. The type is checked on the open handle, so it describes the
// very file that will be written.
HANDLE OpenDebugViewer(bool clear) {
  const std::string path = DebugConsolePath();
  HANDLE h = CreateFileA(path.c_str(), clear ? GENERIC_WRITE : FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         clear ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

BOOL WriteDebugViewer(HANDLE viewer, const char* text, DWORD n) {
  DWORD written;
  return WriteFile(viewer, text, n, &written, nullptr);
}
