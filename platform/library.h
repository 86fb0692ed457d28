// Loading shared libraries: the Win32 LoadLibrary family over dlopen, the module path
// of an address, and the sibling libraries of the component by their Windows names.
// On Windows LoadLibraryA, GetProcAddress (a FARPROC there: cast it with
// reinterpret_cast<void*> or to the function type) and FreeLibrary are kernel32's.
#pragma once

#include <string>

#include "platform/wintypes.h"

#if !defined(_WIN32)
// Loads a library (RTLD_NOW, local symbols); null with ERROR_MOD_NOT_FOUND on failure,
// also when a path names anything but a regular file (a FIFO, a device).
HMODULE LoadLibraryA(const char* path);
// The address of an exported function, or null with ERROR_PROC_NOT_FOUND.
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
#endif

// Why LoadLibraryA(path) fails, in the loader's words ("PATH: cannot open shared
// object file: No such file or directory"); empty when the library loads.
std::string LibraryLoadError(const char* path);

// The full path of the file (library or program) that holds addr; empty when unknown.
std::string ModulePathOf(const void* addr);
// The directory part of a path, with its trailing '/' ("" for a bare name); on Windows
// up to the last '\\' or '/' that is not a double-byte character's trail byte.
std::string DirectoryOf(const std::string& path);

// The Linux file name of a sibling given by its Windows name, case-insensitively:
// "Yzregexp.dll" -> "libyzregexp.so", "Yzsendm.exe" -> "yzsendm". On Windows the name
// itself in lower case ("yzregexp.dll"), as the build names the files.
std::string SiblingFileName(const char* windowsName);

// Loads a sibling library once per process (two threads never load it twice): first
// from dir (with its trailing '/'), then from the standard search path. It stays
// loaded. Null when it cannot be found or loaded; a later call tries again. On Windows
// the DLLs it loads in turn are looked for in its own folder first.
HMODULE LoadSiblingLibrary(const char* windowsName, const std::string& dir);
