// Shared libraries over dlopen.
#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "platform/library_load.h"

// Provides the Win32 library calls over dlopen, dlsym and dlclose, with the dlopen handle itself
// as the HMODULE. Failed loads and lookups are reported through SetLastError, while
// LibraryLoadError repeats the load to get the loader's own words. The other functions deal with
// names: ModulePathOf finds the file holding an address, DirectoryOf cuts out its folder, and
// SiblingFileName gives the Linux name of a library or program, the pieces of a path that
// LoadLibraryInFolder can take.
HMODULE LoadLibraryA(const char* path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A named file must be a regular one: dlopen would wait forever on a FIFO.
  struct stat st;
  // A name without '/' skips this check, since dlopen looks it up on the search path and not in
  // the current folder.
  if (strchr(path, '/') && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}

std::string LibraryLoadError(const char* path) {
  if (!path || !*path) return "no library named";
  struct stat st;
  if (strchr(path, '/') && stat(path, &st) == 0 && !S_ISREG(st.st_mode))
    return std::string(path) + ": not a regular file";
  // Uses the flags of LoadLibraryA so that both fail for the same reasons; a load that succeeds is
  // real, and dlclose gives its reference back.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h) {
    dlclose(h);
    return {};
  }
  // Must directly follow the failed dlopen: dlerror reports the latest error once and then clears
  // it.
  const char* why = dlerror();
  return why ? why : std::string(path) + ": cannot be loaded";
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = dlsym(module, name);
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return p;
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

std::string ModulePathOf(const void* addr) {
  Dl_info info;
  if (!dladdr(addr, &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  // The loader can report a relative name; it is resolved against the current folder, and stays
  // relative if realpath fails.
  if (!path.empty() && path[0] != '/') {
    char* real = realpath(path.c_str(), nullptr);
    if (real) {
      path = real;
      // realpath allocated this buffer because it was given null.
      free(real);
    }
  }
  return path;
}

// Keeps the slash so that a file name can be appended directly: "/opt/x/a.so" gives "/opt/x/".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SiblingFileName(const char* windowsName) {
  std::string n;
  for (const char* p = windowsName; p && *p; ++p)
    n.push_back(static_cast<char>(tolower(static_cast<unsigned char>(*p))));
  auto ends = [&](const char* suffix) {
    size_t s = std::char_traits<char>::length(suffix);
    // Strictly longer, so a bare ".dll" is returned as it is and does not become "lib.so".
    return n.size() > s && n.compare(n.size() - s, s, suffix) == 0;
  };
  if (ends(".dll")) return "lib" + n.substr(0, n.size() - 4) + ".so";
  if (ends(".exe")) return n.substr(0, n.size() - 4);
  return n;
}

HMODULE LoadLibraryInFolder(const std::string& path) { return LoadLibraryA(path.c_str()); }
