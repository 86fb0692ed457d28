// Third-party libraries from the install folder first (see system_libraries.h): a host
// (cscript, w3wp) searches its own folder and PATH, not the folder of an in-process DLL.
#include "platform/system_libraries.h"

#include <windows.h>

#include <string>

HMODULE LoadSystemLibrary(const char* file) {
  HMODULE self = nullptr;
  char path[MAX_PATH];
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&LoadSystemLibrary), &self)) {
    DWORD n = GetModuleFileNameA(self, path, sizeof path);
    if (n > 0 && n < sizeof path) {
      std::string full(path, n);
      size_t slash = full.find_last_of("\\/");
      if (slash != std::string::npos) {
        full = full.substr(0, slash + 1) + file;
        // The folder of the file, not the host's, is searched for what it imports.
        if (HMODULE m = LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return m;
      }
    }
  }
  return LoadLibraryA(file);
}
