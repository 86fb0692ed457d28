// The socket class instance that each socket and FTP object owns (its connection),
// made and destroyed with the object through CreateConnection/DestroyConnection.
#pragma once

#include "siblings/mail.h"

// The library and the instance of an object's connection, or false (both null) when
// the mail and socket library is missing: the method returns kMailLibraryMissingStatus.
inline bool ConnectionOf(void* connection, const SocketLibrary** lib, YzSocket** s) {
  *lib = SocketLibraryFunctions();
  *s = static_cast<YzSocket*>(connection);
  return *lib && *s;
}
