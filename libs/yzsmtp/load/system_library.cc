/*
 * Splits a list of library names at '|', opens them under one process-wide lock and caches the
 * handles by the list's text; the name lookups then run over those handles on each call.
 */
#include "libs/yzsmtp/load/system_library.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/system_libraries.h"

bool LoadSystemFunctions(const char* files, const char* const* names, size_t count, void** table) {
  static std::mutex mutex;
  // files -> the handle of each, or none after a failure
  static std::map<std::string, std::vector<HMODULE>> opened;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = opened.find(files);
  if (it == opened.end()) {
    std::vector<HMODULE> modules;
    std::string list = files;
    for (size_t start = 0; start <= list.size();) {
      size_t bar = list.find('|', start);
      if (bar == std::string::npos) bar = list.size();
      HMODULE m = LoadSystemLibrary(list.substr(start, bar - start).c_str());
      if (!m) {
        modules.clear();
        break;
      }
      modules.push_back(m);
      start = bar + 1;
    }
    it = opened.emplace(files, std::move(modules)).first;
  }
  if (it->second.empty()) return false;
  for (size_t i = 0; i < count; ++i) {
    for (HMODULE m : it->second) {
      // An entry already filled is kept, so the first library that has the name wins and a
      // repeated call looks nothing up. The caller's table must therefore start out null.
      if (table[i]) break;
      table[i] = reinterpret_cast<void*>(GetProcAddress(m, names[i]));
    }
    if (!table[i]) return false;
  }
  return true;
}
