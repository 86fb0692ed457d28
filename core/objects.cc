// State and lifetime of the three classes, their properties, and the "2" methods that
// forward to their base methods.
#include "core/objects.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/fileapi.h"

Yorozu::Yorozu() : codePage_(static_cast<LONG>(GetACP())) {}

Yorozu::~Yorozu() {
  for (LONG i = 0; i < tempCount_ && i < kMaxTempFiles; ++i) {
    if (tempFiles_[i]) DeleteFileA(tempFiles_[i]);
    free(tempFiles_[i]);
    tempFiles_[i] = nullptr;
  }
}

HRESULT Yorozu::get_Result(LONG* pVal) {
  *pVal = result_;
  return S_OK;
}

HRESULT Yorozu::get_CodePage(LONG* pVal) {
  *pVal = codePage_;
  return S_OK;
}

// Stored without checking that the code page exists; a negative value restores the
// system ANSI code page.
HRESULT Yorozu::put_CodePage(LONG newVal) {
  codePage_ = newVal < 0 ? static_cast<LONG>(GetACP()) : newVal;
  return S_OK;
}

HRESULT Yorozu::Execute2(BSTR cmd, LONG mode, VARIANT* pVal) {
  return Execute(cmd, mode, pVal, &result_);
}

Socket::Socket() : connection_(CreateConnection()) {}
Socket::~Socket() { DestroyConnection(connection_); }

HRESULT Socket::get_Result(LONG* pVal) {
  *pVal = result_;
  return S_OK;
}

HRESULT Socket::Read2(LONG mode, VARIANT* pVal) {
  return Read(pVal, mode, &result_);
}

HRESULT Socket::ReadLine2(VARIANT* pVal) {
  return ReadLine(pVal, &result_);
}

FTP::FTP() : connection_(CreateConnection()) {}
FTP::~FTP() { DestroyConnection(connection_); }
