// Where the debug console file is: the one rule of the component's Debug and of the
// host's `yorozu debug-console`.
#pragma once

#include <string>

// $YOROZU_DEBUG_CONSOLE, or yorozu-debug.txt in the temporary directory (GetTempPathA,
// else /tmp/), spelt in the ANSI code page as CreateFileA takes it (ToSystemText gives
// the system's name).
std::string DebugConsolePath();
