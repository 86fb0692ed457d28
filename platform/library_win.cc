// Libraries on Windows: module paths and the sibling DLLs' names (library.h), over
// kernel32.
#include "platform/library.h"

#include "platform/error_text_win.h"
#include "platform/library_load.h"
#include "platform/path_names.h"

namespace {

bool IsFullPath(const std::string& path) {
  return (path.size() > 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
}

}  // namespace

// LOAD_WITH_ALTERED_SEARCH_PATH makes the system look for the library's own dependencies in its
// folder first. The flag is defined only for full paths, so other names take the plain
// LoadLibraryA search.
HMODULE LoadLibraryInFolder(const std::string& path) {
  return IsFullPath(path) ? LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                          : LoadLibraryA(path.c_str());
}

// Finds the error by really loading the library, so its start-up code runs. An empty result means
// that it loads, and the reference taken here is given back.
std::string LibraryLoadError(const char* path) {
  if (!path) return "(null): no library named";
  HMODULE h = LoadLibraryInFolder(path);
  if (h) {
    FreeLibrary(h);
    return "";
  }
  return std::string(path) + ": " + ErrorText(GetLastError());
}

std::string ModulePathOf(const void* addr) {
  HMODULE module = nullptr;
  if (!addr) return "";
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const char*>(addr), &module))
    return "";
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    // A result shorter than the buffer is complete. A full buffer means the path was cut, so the
    // size doubles from 260 (520, 1040 and so on) and the call is repeated; at 33280, past the
    // 32768 limit, it gives up with "".
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = LastSeparator(path.data(), path.size());
  return slash == path.size() ? "" : path.substr(0, slash + 1);
}

// Lowers ASCII letters only, whatever the locale, so that LoadSiblingLibrary has one map key for
// all spellings of a name. Null gives "".
std::string SiblingFileName(const char* windowsName) {
  std::string n;
  for (const char* p = windowsName; p && *p; ++p)
    n.push_back(*p >= 'A' && *p <= 'Z' ? static_cast<char>(*p + 32) : *p);
  return n;
}
