// Methods whose subsystem has not defined them yet answer E_NOTIMPL and do nothing
// else. These definitions are weak: the subsystem's own definition replaces each one.
#include "core/objects.h"

#define YZ_PENDING_YOROZU(dispid, kind, name, cxx, params) \
  [[gnu::weak]] HRESULT Yorozu::cxx YZ_PARAM_DECLS(params) { return E_NOTIMPL; }
#define YZ_PENDING_SOCKET(dispid, kind, name, cxx, params) \
  [[gnu::weak]] HRESULT Socket::cxx YZ_PARAM_DECLS(params) { return E_NOTIMPL; }
#define YZ_PENDING_FTP(dispid, kind, name, cxx, params) \
  [[gnu::weak]] HRESULT FTP::cxx YZ_PARAM_DECLS(params) { return E_NOTIMPL; }

YOROZU_MEMBERS(YZ_PENDING_YOROZU)
SOCKET_MEMBERS(YZ_PENDING_SOCKET)
FTP_MEMBERS(YZ_PENDING_FTP)

[[gnu::weak]] void* CreateConnection() { return nullptr; }
[[gnu::weak]] void DestroyConnection(void*) {}
