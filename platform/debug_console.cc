// The path of the debug console file, on both sides.
#include "platform/debug_console.h"

#include <cstdlib>

#include "platform/border.h"
#include "platform/path_names.h"
#include "platform/systime.h"

std::string DebugConsolePath() {
  const char* env = getenv("YOROZU_DEBUG_CONSOLE");
  if (env && *env) return FromSystemText(env);
  char dir[512];
  DWORD n = GetTempPathA(sizeof dir, dir);
  return std::string(n > 0 && n < sizeof dir ? dir : kFallbackTempFolder) + "yorozu-debug.txt";
}
