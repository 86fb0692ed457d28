// Internal to platform/: how each side loads a library file named by its folder and
// name (library.cc here, library_win.cc on Windows). library_sibling.cc loads the
// sibling libraries through it on both sides.
#pragma once

#include <string>

#include "platform/wintypes.h"

// Here LoadLibraryA itself. On Windows a DLL given by its full path finds the DLLs it
// imports in its own folder first. Null with the loader's last error on failure.
HMODULE LoadLibraryInFolder(const std::string& path);
