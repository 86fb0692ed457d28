#include "libs/yzsmtp/load/system_library.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/library.h"

bool LoadSystemFunctions(const char* soname, const char* const* names, size_t count, void** table) {
  static std::mutex mutex;
  static std::map<std::string, HMODULE> opened;  // soname -> handle, or null after a failure
  std::lock_guard<std::mutex> lock(mutex);
  auto it = opened.find(soname);
  if (it == opened.end()) it = opened.emplace(soname, LoadLibraryA(soname)).first;
  if (!it->second) return false;
  for (size_t i = 0; i < count; ++i) {
    if (table[i]) continue;
    table[i] = GetProcAddress(it->second, names[i]);
    if (!table[i]) return false;
  }
  return true;
}
