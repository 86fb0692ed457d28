// The third-party libraries that the sibling libraries open at run time, by the file
// names of this system, and how they are opened. Windows resolves a function only in
// the file that exports it, so a library whose functions the caller takes from several
// files (OpenSSL's libssl and libcrypto, GMime with GObject and GLib) is listed as each
// file, separated by '|', in look-up order; here one file finds all through its
// dependencies. The singular names are the first file, for messages.
#pragma once

#include "platform/wintypes.h"

#if defined(_WIN32)
inline constexpr char kOpenSslLibraries[] = "libssl-3-x64.dll|libcrypto-3-x64.dll";
inline constexpr char kCurlLibrary[] = "libcurl-4.dll";
inline constexpr char kCurlLibraries[] = "libcurl-4.dll";
inline constexpr char kGMimeLibrary[] = "libgmime-3.0-0.dll";
inline constexpr char kGMimeLibraries[] = "libgmime-3.0-0.dll|libgobject-2.0-0.dll|libglib-2.0-0.dll";
#else
inline constexpr char kOpenSslLibraries[] = "libssl.so.3";
inline constexpr char kCurlLibrary[] = "libcurl.so.4";
inline constexpr char kCurlLibraries[] = "libcurl.so.4";
inline constexpr char kGMimeLibrary[] = "libgmime-3.0.so.0";
inline constexpr char kGMimeLibraries[] = "libgmime-3.0.so.0";
#endif

// Opens one such file: on Windows first from the folder of the module that holds this
// function (the install folder holds every DLL the component loads; its dependencies are
// found there too), then by the usual search; here through the standard search path.
// Null when it cannot be opened.
HMODULE LoadSystemLibrary(const char* file);
