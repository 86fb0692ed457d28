// Resolving the mail and socket library's functions.
#include "siblings/mail.h"

#include <atomic>
#include <mutex>

#include "siblings/loader.h"

const SocketLibrary* SocketLibraryFunctions() {
  static SocketLibrary table;
  static std::atomic<bool> ready{false};
  static std::mutex lock;
  if (ready.load(std::memory_order_acquire)) return &table;
  std::lock_guard<std::mutex> guard(lock);
  if (ready.load(std::memory_order_relaxed)) return &table;
  const char* dll = "Yzsmtp.dll";
  SocketLibrary t{
      SiblingFunctionAs<YzSocketCreateFunction>(dll, "YzSocketCreate"),
      SiblingFunctionAs<YzSocketDestroyFunction>(dll, "YzSocketDestroy"),
      SiblingFunctionAs<YzSocketConnectFunction>(dll, "YzSocketConnect"),
      SiblingFunctionAs<YzSocketCloseFunction>(dll, "YzSocketClose"),
      SiblingFunctionAs<YzSocketReadStringFunction>(dll, "YzSocketReadString"),
      SiblingFunctionAs<YzSocketWriteStringFunction>(dll, "YzSocketWriteString"),
      SiblingFunctionAs<YzSocketReadFunction>(dll, "YzSocketRead"),
      SiblingFunctionAs<YzSocketFreeFunction>(dll, "YzSocketFree"),
      SiblingFunctionAs<YzSocketOpenLogFunction>(dll, "YzSocketOpenLog"),
      SiblingFunctionAs<YzSocketCloseLogFunction>(dll, "YzSocketCloseLog"),
      SiblingFunctionAs<YzSocketSetTlsFunction>(dll, "YzSocketSetTls"),
      SiblingFunctionAs<YzSocketFtpConnectFunction>(dll, "YzSocketFtpConnect"),
      SiblingFunctionAs<YzSocketFtpConnect2Function>(dll, "YzSocketFtpConnect2"),
      SiblingFunctionAs<YzSocketFtpCommandFunction>(dll, "YzSocketFtpCommand"),
      SiblingFunctionAs<YzSocketGetReplyFunction>(dll, "YzSocketGetReply"),
      SiblingFunctionAs<YzSocketRetrieveFileFunction>(dll, "YzSocketRetrieveFile"),
      SiblingFunctionAs<YzSocketSendFileFunction>(dll, "YzSocketSendFile"),
      SiblingFunctionAs<YzSocketReConnectFunction>(dll, "YzSocketReConnect"),
      SiblingFunctionAs<YzSocketFtpCloseFunction>(dll, "YzSocketFtpClose"),
  };
  const void* const* f = reinterpret_cast<const void* const*>(&t);
  for (size_t i = 0; i < sizeof t / sizeof(void*); ++i)
    if (!f[i]) return nullptr;
  table = t;
  ready.store(true, std::memory_order_release);
  return &table;
}
