// Object creation on Windows (createobject.h): ProgIDs through ole32 and the system's
// registry, the object created in process.
#include "platform/createobject.h"

#include <string>

namespace {

// COM is set up on the calling thread once (a thread that had it already keeps its own
// apartment). It is never taken down here: that would run at the thread's end, under
// the loader's lock; the apartment ends with the thread.
void EnsureCom() {
  thread_local bool ready = false;
  if (!ready) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ready = true;
  }
}

}  // namespace

HRESULT CLSIDFromProgIDA(const char* progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  int n = MultiByteToWideChar(CP_ACP, 0, progid, -1, nullptr, 0);
  if (n <= 0) return CO_E_CLASSSTRING;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, progid, -1, wide.data(), n);
  EnsureCom();
  HRESULT hr = CLSIDFromProgID(wide.c_str(), clsid);
  return hr == CO_E_CLASSSTRING ? REGDB_E_CLASSNOTREG : hr;
}

HRESULT CreateObject(const char* progid, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgIDA(progid, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(out));
}

std::string CreateObjectFailure(const char* progid) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgIDA(progid, &clsid)))
    return std::string(progid ? progid : "(null)") + " is not registered (HKEY_CLASSES_ROOT)";
  return "";
}
