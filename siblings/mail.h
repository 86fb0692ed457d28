// The component's binding to the mail library Yzsmtp.dll (libs/yzsmtp/yzsmtp.h): its
// Base64 coder, its version text, and the functions that receive mail (POP3, MIME
// decoding, sorting mail files).
#pragma once

#include <cstdint>
#include <type_traits>

#include "libs/yzsmtp/yzsmtp.h"
#include "siblings/loader.h"

// The library's own names of the function types must be the declarations' types.
static_assert(std::is_same_v<YzBase64Function, decltype(&::YzBase64)>);
static_assert(std::is_same_v<YzsmtpVersionFunction, decltype(&::YzsmtpVersion)>);
static_assert(std::is_same_v<YzPOP3Function, decltype(&::YzPOP3)>);
static_assert(std::is_same_v<YzMIMEFunction, decltype(&::YzMIME)>);
static_assert(std::is_same_v<YzSortMailFunction, decltype(&::YzSortMail)>);
static_assert(std::is_same_v<YzFreeArrayFunction, decltype(&::YzFreeArray)>);

// The library's YzBase64, or null when the library or the function is missing.
inline YzBase64Function FindYzBase64() { return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzBase64); }

// The library's YzsmtpVersion, or null when the library or the function is missing.
inline YzsmtpVersionFunction FindYzsmtpVersion() {
  return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzsmtpVersion);
}

// ---- Sending mail ----
static_assert(std::is_same_v<YzSendMailFunction, decltype(&::YzSendMail)>);

// The message a method reports when the library or YzSendMail is missing.
inline constexpr char kMailLibraryMissing[] = "mail library Yzsmtp.dll (libyzsmtp.so) not found";

// The library's YzSendMail, or null when the library or the function is missing.
inline YzSendMailFunction FindYzSendMail() { return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzSendMail); }

// ---- Receiving mail ----

// Each of the library's receiving functions, or null when the library or the function is
// missing.
inline YzPOP3Function FindYzPOP3() { return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzPOP3); }
inline YzMIMEFunction FindYzMIME() { return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzMIME); }
inline YzSortMailFunction FindYzSortMail() { return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzSortMail); }
inline YzFreeArrayFunction FindYzFreeArray() { return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzFreeArray); }

// A string list of the library, cleared, released with YzFreeArray when the holder goes.
class MailList {
 public:
  explicit MailList(YzFreeArrayFunction release) : release_(release) {}
  ~MailList() {
    if (release_) release_(&list_);
  }
  MailList(const MailList&) = delete;
  MailList& operator=(const MailList&) = delete;

  YzMailList* get() { return &list_; }
  // The strings the library put in, never more than the record holds.
  int32_t count() const {
    return list_.count < 0 ? 0 : list_.count > YZ_MAIL_LIST_MAX ? YZ_MAIL_LIST_MAX : list_.count;
  }
  const char* at(int32_t i) const { return list_.strings[i] ? list_.strings[i] : ""; }

 private:
  YzFreeArrayFunction release_;
  YzMailList list_{};
};

// ---- The socket class YzSocket: one instance per socket or FTP object ----------------
//   const SocketLibrary* lib = SocketLibraryFunctions();
//   if (!lib) -> the method's error path (kMailLibraryMissingStatus)
//   YzSocket* s = lib->create(); ... lib->destroy(s);

static_assert(std::is_same_v<YzSocketCreateFunction, decltype(&::YzSocketCreate)>);
static_assert(std::is_same_v<YzSocketDestroyFunction, decltype(&::YzSocketDestroy)>);
static_assert(std::is_same_v<YzSocketConnectFunction, decltype(&::YzSocketConnect)>);
static_assert(std::is_same_v<YzSocketCloseFunction, decltype(&::YzSocketClose)>);
static_assert(std::is_same_v<YzSocketReadStringFunction, decltype(&::YzSocketReadString)>);
static_assert(std::is_same_v<YzSocketWriteStringFunction, decltype(&::YzSocketWriteString)>);
static_assert(std::is_same_v<YzSocketReadFunction, decltype(&::YzSocketRead)>);
static_assert(std::is_same_v<YzSocketFreeFunction, decltype(&::YzSocketFree)>);
static_assert(std::is_same_v<YzSocketReadAllToFunction, decltype(&::YzSocketReadAllTo)>);
static_assert(std::is_same_v<YzSocketOpenLogFunction, decltype(&::YzSocketOpenLog)>);
static_assert(std::is_same_v<YzSocketCloseLogFunction, decltype(&::YzSocketCloseLog)>);
static_assert(std::is_same_v<YzSocketSetTlsFunction, decltype(&::YzSocketSetTls)>);
static_assert(std::is_same_v<YzSocketFtpConnectFunction, decltype(&::YzSocketFtpConnect)>);
static_assert(std::is_same_v<YzSocketFtpConnect2Function, decltype(&::YzSocketFtpConnect2)>);
static_assert(std::is_same_v<YzSocketFtpCommandFunction, decltype(&::YzSocketFtpCommand)>);
static_assert(std::is_same_v<YzSocketGetReplyFunction, decltype(&::YzSocketGetReply)>);
static_assert(std::is_same_v<YzSocketRetrieveFileFunction, decltype(&::YzSocketRetrieveFile)>);
static_assert(std::is_same_v<YzSocketSendFileFunction, decltype(&::YzSocketSendFile)>);
static_assert(std::is_same_v<YzSocketReConnectFunction, decltype(&::YzSocketReConnect)>);
static_assert(std::is_same_v<YzSocketFtpCloseFunction, decltype(&::YzSocketFtpClose)>);

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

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
  YzSocketReadAllToFunction readAllTo;
};

// What the socket and FTP methods return when the library or one of its functions is
// missing.
constexpr int32_t kMailLibraryMissingStatus = -9;

// The socket class's functions, all resolved; null when the library cannot be loaded
// or lacks one of them (a later call tries again). The table lives for the process.
const SocketLibrary* SocketLibraryFunctions();

#pragma GCC visibility pop
