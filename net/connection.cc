// The objects' socket class instances.
#include "net/connection.h"

#include "core/objects.h"

// Makes and frees the library's socket instances; without the library, creation gives null, and
// destroying null does nothing.
void* CreateConnection() {
  const SocketLibrary* lib = SocketLibraryFunctions();
  return lib ? lib->create() : nullptr;
}

void DestroyConnection(void* connection) {
  const SocketLibrary* lib = SocketLibraryFunctions();
  if (lib && connection) lib->destroy(static_cast<YzSocket*>(connection));
}
