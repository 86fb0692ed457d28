// Kernel objects behind a HANDLE: files, mappings, processes. Every HANDLE the
// platform hands out points to a KernelObject; CloseHandle deletes it. On Windows
// handles are the system's own (CloseHandle is kernel32's) and none of this exists.
#pragma once

#include "platform/wintypes.h"

#if !defined(_WIN32)

struct KernelObject {
  virtual ~KernelObject() = default;
  // The file descriptor behind the object, or -1.
  virtual int Descriptor() const { return -1; }
};

// The object behind a handle, or null for null and INVALID_HANDLE_VALUE.
KernelObject* ObjectOf(HANDLE h);
// A handle for a new object (takes ownership).
HANDLE HandleOf(KernelObject* object);
// Closes the handle: deletes its object. FALSE with ERROR_INVALID_HANDLE for an
// invalid handle.
BOOL CloseHandle(HANDLE h);
#endif  // !_WIN32
