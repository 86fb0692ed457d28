// State and lifetime of the three classes, their properties, and the "2" methods that
// forward to their base methods.
#include "core/objects.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/fileapi.h"

Yorozu::Yorozu() : codePage(static_cast<LONG>(GetACP())) {}

Yorozu::~Yorozu() {
  for (LONG i = 0; i < tempCount && i < kMaxTempFiles; ++i) {
    if (tempFiles[i]) DeleteFileA(tempFiles[i]);
    free(tempFiles[i]);
    tempFiles[i] = nullptr;
  }
}

HRESULT Yorozu::get_Result(LONG* pVal) {
  *pVal = lastResult;
  return S_OK;
}

HRESULT Yorozu::get_CodePage(LONG* pVal) {
  *pVal = codePage;
  return S_OK;
}

// Stored without checking that the code page exists; a negative value restores the
// system ANSI code page. The numbers that stand for a system code page, 1 (OEM) and 3
// (the thread's ANSI code page), are stored as the one they stand for here, the system
// ANSI code page (932 unless YOROZU_ACP names another); 2 (Macintosh, 10001) has no
// converter and is refused with E_INVALIDARG, the code page unchanged.
HRESULT Yorozu::put_CodePage(LONG newVal) {
  constexpr LONG kOemCodePage = 1, kMacCodePage = 2, kThreadCodePage = 3;
  if (newVal == kMacCodePage) return E_INVALIDARG;
  codePage = newVal < 0 || newVal == kOemCodePage || newVal == kThreadCodePage ? static_cast<LONG>(GetACP()) : newVal;
  return S_OK;
}

HRESULT Yorozu::Execute2(BSTR cmd, LONG mode, VARIANT* pVal) {
  return Execute(cmd, mode, pVal, &lastResult);
}

Socket::Socket() : connection(CreateConnection()) {}
Socket::~Socket() { DestroyConnection(connection); }

HRESULT Socket::get_Result(LONG* pVal) {
  *pVal = lastResult;
  return S_OK;
}

HRESULT Socket::Read2(LONG mode, VARIANT* pVal) {
  return Read(pVal, mode, &lastResult);
}

HRESULT Socket::ReadLine2(VARIANT* pVal) {
  return ReadLine(pVal, &lastResult);
}

FTP::FTP() : connection(CreateConnection()) {}
FTP::~FTP() { DestroyConnection(connection); }
