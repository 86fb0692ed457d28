// The debug viewer that the component's Debug writes to, and where the debug console
// file is: the one rule of Debug and of the host's `yorozu debug-console`.
#pragma once

#include <string>

#include "platform/wintypes.h"

// $YOROZU_DEBUG_CONSOLE, or yorozu-debug.txt in the temporary directory (GetTempPathA,
// else /tmp/), spelt in the ANSI code page as CreateFileA takes it (ToSystemText gives
// the system's name).
std::string DebugConsolePath();

// Opens the debug viewer for writing, emptied first with clear; close the handle with
// CloseHandle. Here the viewer is the debug console file, only when it exists as a
// regular file and its name is no symbolic link; INVALID_HANDLE_VALUE otherwise (then
// there is no viewer to write to). On Windows it is the system's debug output
// (OutputDebugStringA, for a debugger or a viewer listening) with the process's console
// when it has one: there is always one, and clear changes nothing.
HANDLE OpenDebugViewer(bool clear);
// Writes n bytes (in the ANSI code page) to the viewer at once: pieces that concurrent
// writers give never interleave inside a piece. FALSE on a failure.
BOOL WriteDebugViewer(HANDLE viewer, const char* text, DWORD n);
