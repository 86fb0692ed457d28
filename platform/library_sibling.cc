// The sibling libraries loaded once per process (library.h), on both sides.
#include "platform/library.h"

#include <map>
#include <mutex>

#include "platform/library_load.h"

// A name already loaded is answered from the map whatever dir says. A failed load is not
// remembered, so a later call, perhaps with another dir, tries again.
HMODULE LoadSiblingLibrary(const char* windowsName, const std::string& dir) {
  static std::mutex lock;
  static std::map<std::string, HMODULE> loaded;
  std::string file = SiblingFileName(windowsName);
  std::lock_guard<std::mutex> guard(lock);
  auto it = loaded.find(file);
  if (it != loaded.end()) return it->second;
  HMODULE h = nullptr;
  // dir is joined as it stands, so it must end in a separator, as DirectoryOf returns it.
  if (!dir.empty()) h = LoadLibraryInFolder(dir + file);
  if (!h) h = LoadLibraryA(file.c_str());
  if (h) loaded[file] = h;
  return h;
}
