// Resolving the socket class's functions of the mail and socket library.
#include "siblings/mail.h"

#include <atomic>
#include <mutex>

// Resolves the socket functions into one static table on first use; a failed attempt leaves ready
// false, so the next call tries again.
const SocketLibrary* SocketLibraryFunctions() {
  static SocketLibrary table;
  static std::atomic<bool> ready{false};
  static std::mutex lock;
  if (ready.load(std::memory_order_acquire)) return &table;
  std::lock_guard<std::mutex> guard(lock);
  // Another thread may have filled the table during the wait; the mutex already orders this read.
  if (ready.load(std::memory_order_relaxed)) return &table;
  const char* dll = "Yzsmtp.dll";
  // Initializers are positional, so they must keep SocketLibrary's member order.
  SocketLibrary t{
      YZ_SIBLING_FUNCTION(dll, YzSocketCreate),       YZ_SIBLING_FUNCTION(dll, YzSocketDestroy),
      YZ_SIBLING_FUNCTION(dll, YzSocketConnect),      YZ_SIBLING_FUNCTION(dll, YzSocketClose),
      YZ_SIBLING_FUNCTION(dll, YzSocketReadString),   YZ_SIBLING_FUNCTION(dll, YzSocketWriteString),
      YZ_SIBLING_FUNCTION(dll, YzSocketRead),         YZ_SIBLING_FUNCTION(dll, YzSocketFree),
      YZ_SIBLING_FUNCTION(dll, YzSocketOpenLog),      YZ_SIBLING_FUNCTION(dll, YzSocketCloseLog),
      YZ_SIBLING_FUNCTION(dll, YzSocketSetTls),       YZ_SIBLING_FUNCTION(dll, YzSocketFtpConnect),
      YZ_SIBLING_FUNCTION(dll, YzSocketFtpConnect2),  YZ_SIBLING_FUNCTION(dll, YzSocketFtpCommand),
      YZ_SIBLING_FUNCTION(dll, YzSocketGetReply),     YZ_SIBLING_FUNCTION(dll, YzSocketRetrieveFile),
      YZ_SIBLING_FUNCTION(dll, YzSocketSendFile),     YZ_SIBLING_FUNCTION(dll, YzSocketReConnect),
      YZ_SIBLING_FUNCTION(dll, YzSocketFtpClose),     YZ_SIBLING_FUNCTION(dll, YzSocketReadAllTo),
  };
  // Reads the struct as an array of pointers, so each member must stay a pointer.
  const void* const* f = reinterpret_cast<const void* const*>(&t);
  for (size_t i = 0; i < sizeof t / sizeof(void*); ++i)
    if (!f[i]) return nullptr;
  table = t;
  // Stored after the copy, so a reader that sees true without the lock also sees the whole table.
  ready.store(true, std::memory_order_release);
  return &table;
}
