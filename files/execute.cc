// Execute: runs a program from a command line and captures what it writes.
#include <string>

#include "core/boundary.h"
#include "core/objects.h"
#include "platform/owned.h"
#include "platform/process.h"

namespace {

// The most output captured. More is read (so the program never blocks) and dropped,
// and the call then answers -3 rather than hand back part of the output.
constexpr size_t kMaxOutput = 64u << 20;

}  // namespace

// cmd: a command line, split by the Windows rules and started without a shell (the
// program found through PATH). mode 0 starts it and returns; 1 and 2 wait without
// limit; 3 and more wait that many milliseconds; a negative mode is no mode: nothing is
// started (-1). An odd mode gives the output (standard output and standard error
// together) as a string, an even one as a byte array. *pVal: 0 done; -1 cannot be
// started; -2 timed out (the program keeps running, its further output is dropped);
// -3 the output array cannot be made, or the output was larger than 64 MiB (psdout is
// then the empty string).
HRESULT Yorozu::Execute(BSTR cmd, LONG mode, VARIANT* psdout, LONG* pVal) {
  if (!psdout) return E_POINTER;
  // The command line is split by the lead bytes of the code page it is converted to.
  const UINT cp = CodePageValue();
  NarrowArg line(cmd, cp);
  VariantClear(psdout);
  psdout->vt = VT_BSTR;
  psdout->bstrVal = SysAllocString(OLESTR(""));
  *pVal = 0;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (mode < 0) {
    *pVal = -1;
    return S_OK;
  }
  if (mode == 0) {
    if (!CreateProcessInCodePage(cp, nullptr, line.text(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
      *pVal = -1;
      return S_OK;
    }
    UniqueHandle process(pi.hProcess), thread(pi.hThread);  // not waited for
    return S_OK;
  }

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle readEnd, writeEnd, errorEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &sa, 0xA0000) ||
      !DuplicateHandle(GetCurrentProcess(), writeEnd.get(), GetCurrentProcess(), errorEnd.out(), 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    *pVal = -1;
    return S_OK;
  }
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd.get();
  si.hStdError = errorEnd.get();
  BOOL started =
      CreateProcessInCodePage(cp, nullptr, line.text(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi);
  // The program holds its own ends now; ours would only keep the pipe open.
  writeEnd.reset();
  errorEnd.reset();
  if (!started) {
    *pVal = -1;
    return S_OK;
  }
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  DWORD wait = (mode == 1 || mode == 2) ? INFINITE : static_cast<DWORD>(mode);
  std::string output;
  // One byte past the cap tells that output was dropped.
  DWORD result = WaitForProcessDraining(process.get(), wait, readEnd.get(), &output, kMaxOutput + 1);
  if (result != WAIT_OBJECT_0) {
    DrainAfterClose(process.get(), readEnd.get());
    *pVal = result == WAIT_TIMEOUT ? -2 : -1;
    return S_OK;
  }
  if (output.size() > kMaxOutput) {
    *pVal = -3;
    return S_OK;
  }
  if (output.empty()) return S_OK;
  if (mode & 1) {
    SysFreeString(psdout->bstrVal);
    psdout->bstrVal = NarrowPieceToBstr(output.data(), output.size(), CodePageValue());
    return S_OK;
  }
  VARIANT bytes;
  HRESULT hr = ByteArrayResult(&bytes, output.data(), output.size());
  if (FAILED(hr)) {
    *pVal = -3;
    return hr;
  }
  VariantClear(psdout);
  *psdout = bytes;
  return S_OK;
}
