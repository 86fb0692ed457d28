// The methods that are not built yet answer E_NOTIMPL and do nothing else. Each has one
// line below, `#define YZ_PENDING_<class>_<method> YZ_NOT_BUILT`; the subsystem that
// builds a method deletes its line (a method defined twice, or neither here nor by its
// subsystem, fails the link).
#include "core/objects.h"

// Each member of the three lists expands to its E_NOTIMPL definition when its line above
// exists, to nothing otherwise: YZ_PENDING_<class>_<method> is either YZ_NOT_BUILT
// ("~, 1", so the second item is 1) or an undefined name (the second item is 0).
#define YZ_NOT_BUILT ~, 1
#define YZ_SECOND(a, b, ...) b
#define YZ_IS_PENDING(probe) YZ_SECOND(probe, 0, ~)
#define YZ_CAT(a, b) YZ_CAT_(a, b)
#define YZ_CAT_(a, b) a##b
#define YZ_WHEN_0(...)
#define YZ_WHEN_1(...) __VA_ARGS__
#define YZ_WHEN(flag) YZ_CAT(YZ_WHEN_, flag)
#define YZ_PENDING(cls, cxx, params) \
  YZ_WHEN(YZ_IS_PENDING(YZ_PENDING_##cls##_##cxx))( \
      HRESULT cls::cxx YZ_PARAM_DECLS(params) { return E_NOTIMPL; })

#define YZ_PENDING_YOROZU(dispid, kind, name, cxx, params) YZ_PENDING(Yorozu, cxx, params)
#define YZ_PENDING_SOCKET(dispid, kind, name, cxx, params) YZ_PENDING(Socket, cxx, params)
#define YZ_PENDING_FTP(dispid, kind, name, cxx, params) YZ_PENDING(FTP, cxx, params)

YOROZU_MEMBERS(YZ_PENDING_YOROZU)
SOCKET_MEMBERS(YZ_PENDING_SOCKET)
FTP_MEMBERS(YZ_PENDING_FTP)
