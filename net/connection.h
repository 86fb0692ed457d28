// The socket class instance that each socket and FTP object owns (its connection),
// made and destroyed with the object through CreateConnection/DestroyConnection.
#pragma once

#include "siblings/mail.h"

// One method's use of the object's instance:
//   SocketCall c(connection);
//   if (!c) -> the library is missing: the method returns kMailLibraryMissingStatus
//   c.lib->connect(c.s, ...);
struct SocketCall {
  explicit SocketCall(void* connection)
      : lib(SocketLibraryFunctions()), s(static_cast<YzSocket*>(connection)) {}
  explicit operator bool() const { return lib && s; }
  const SocketLibrary* lib;
  YzSocket* s;
};
