// Libraries on Windows: module paths, sibling DLLs loaded once from the component's
// folder (library.h), over kernel32.
#include "platform/library.h"
#include "platform/path_names.h"

#include <map>
#include <mutex>

namespace {

// The system's text for a Win32 error, without its line end.
std::string ErrorText(DWORD error) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

bool IsFullPath(const std::string& path) {
  return (path.size() > 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
}

// A DLL given by its full path finds the DLLs it imports in its own folder first.
HMODULE LoadFrom(const std::string& path) {
  return IsFullPath(path) ? LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                          : LoadLibraryA(path.c_str());
}

}  // namespace

std::string LibraryLoadError(const char* path) {
  if (!path) return "(null): no library named";
  HMODULE h = LoadFrom(path);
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

std::string SiblingFileName(const char* windowsName) {
  std::string n;
  for (const char* p = windowsName; p && *p; ++p)
    n.push_back(*p >= 'A' && *p <= 'Z' ? static_cast<char>(*p + 32) : *p);
  return n;
}

HMODULE LoadSiblingLibrary(const char* windowsName, const std::string& dir) {
  static std::mutex lock;
  static std::map<std::string, HMODULE> loaded;
  std::string file = SiblingFileName(windowsName);
  std::lock_guard<std::mutex> guard(lock);
  auto it = loaded.find(file);
  if (it != loaded.end()) return it->second;
  HMODULE h = nullptr;
  if (!dir.empty()) h = LoadFrom(dir + file);
  if (!h) h = LoadLibraryA(file.c_str());
  if (h) loaded[file] = h;
  return h;
}
