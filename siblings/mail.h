// The component's binding to the mail and socket library Yzsmtp.dll, resolved beside
// libyorozu.so on first use.
//
// The socket class YzSocket: one instance per socket or FTP object.
//   const SocketLibrary* lib = SocketLibraryFunctions();
//   if (!lib) -> the method's error path (kMailLibraryMissingStatus)
//   YzSocket* s = lib->create(); ... lib->destroy(s);
#pragma once

#include "libs/yzsmtp/yzsmtp.h"

struct SocketLibrary {
  YzSocketCreateFunction create;
  YzSocketDestroyFunction destroy;
  YzSocketConnectFunction connect;
  YzSocketCloseFunction close;
  YzSocketReadStringFunction readString;
  YzSocketWriteStringFunction writeString;
  YzSocketReadFunction read;
  YzSocketFreeFunction free;
  YzSocketOpenLogFunction openLog;
  YzSocketCloseLogFunction closeLog;
  YzSocketSetTlsFunction setTls;
  YzSocketFtpConnectFunction ftpConnect;
  YzSocketFtpConnect2Function ftpConnect2;
  YzSocketFtpCommandFunction ftpCommand;
  YzSocketGetReplyFunction getReply;
  YzSocketRetrieveFileFunction retrieveFile;
  YzSocketSendFileFunction sendFile;
  YzSocketReConnectFunction reConnect;
  YzSocketFtpCloseFunction ftpClose;
};

// What the socket and FTP methods return when the library or one of its functions is
// missing.
constexpr int32_t kMailLibraryMissingStatus = -9;

// The socket class's functions, all resolved; null when the library cannot be loaded
// or lacks one of them (a later call tries again). The table lives for the process.
const SocketLibrary* SocketLibraryFunctions();
