// Third-party libraries through the standard search path (see system_libraries.h).
#include "platform/system_libraries.h"

#include "platform/library.h"

HMODULE LoadSystemLibrary(const char* file) { return LoadLibraryA(file); }
