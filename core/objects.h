// The three automation classes: their state and their methods. Each class's methods
// carry the names and parameters of its interface (core/typelib.h); the automation
// object that wraps it (core/factory.cc) forwards every vtable entry to them inside one
// guard, so a method may throw (std::bad_alloc becomes E_OUTOFMEMORY, anything else
// E_FAIL), though methods report ordinary failures in their results.
//
// Every method is defined by the folder of its subsystem (kconv/methods.cc defines
// Yorozu::Kconv, ...). A method not built yet is listed in core/pending.cc, which
// answers it with E_NOTIMPL.
#pragma once

#include "core/object_state.h"
#include "core/typelib.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

#define YZ_DECLARE_METHOD(dispid, kind, name, cxx, params) HRESULT cxx YZ_PARAM_DECLS(params);

// The utility object (ProgID "Yorozu").
class Yorozu {
 public:
  static constexpr int kMaxTempFiles = 32;

  Yorozu();
  ~Yorozu();  // deletes the files made by GetTempFile
  Yorozu(const Yorozu&) = delete;
  Yorozu& operator=(const Yorozu&) = delete;

  YOROZU_MEMBERS(YZ_DECLARE_METHOD)

  // The code page of every BSTR/multibyte conversion of this object.
  UINT CodePageValue() const { return static_cast<UINT>(codePage); }

  // The state of the object, public for the subsystems that define its methods.
  // The CodePage property.
  LONG codePage;
  // The Result property: the status of the last Execute2.
  LONG lastResult = 0;
  // What the feature folders keep between calls (core/object_state.h).
  ObjectStates states;
  // Files made by GetTempFile: owned heap copies of their paths (malloc), in slots
  // 0 .. tempCount-1.
  char* tempFiles[kMaxTempFiles] = {};
  LONG tempCount = 0;
};

// The TCP client object (ProgID "Yorozu.Socket").
class Socket {
 public:
  Socket();
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SOCKET_MEMBERS(YZ_DECLARE_METHOD)

  // The connection of the mail and socket library (a handle of its socket class), or
  // null while that library is not loaded.
  void* connection = nullptr;
  // The Result property: the status of the last Read2 or ReadLine2.
  LONG lastResult = 0;
};

// The FTP client object (ProgID "Yorozu.FTP").
class FTP {
 public:
  FTP();
  ~FTP();
  FTP(const FTP&) = delete;
  FTP& operator=(const FTP&) = delete;

  FTP_MEMBERS(YZ_DECLARE_METHOD)

  void* connection = nullptr;  // as in Socket
};

// Hooks through which the subsystem that owns the socket class makes and destroys the
// objects' connections. Until it is built, core/pending.cc leaves the connection null.
void* CreateConnection();
void DestroyConnection(void* connection);

#pragma GCC visibility pop
