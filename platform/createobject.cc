// Object creation through the class registry.
#include "platform/createobject.h"

#include "platform/library.h"
#include "platform/registry.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

}  // namespace

HRESULT CLSIDFromProgIDA(const char* progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  Registry reg;
  HRESULT hr = RegistryLoad(&reg);
  if (FAILED(hr)) return hr;
  std::string id = progid;
  // A version-independent ProgID names its current version.
  if (const std::string* cur = reg.GetValue(id + "\\CurVer", "")) {
    if (reg.GetValue(*cur + "\\CLSID", "")) id = *cur;
  }
  const std::string* text = reg.GetValue(id + "\\CLSID", "");
  if (!text) return REGDB_E_CLASSNOTREG;
  return GuidFromString(text->c_str(), clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CoGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  Registry reg;
  HRESULT hr = RegistryLoad(&reg);
  if (FAILED(hr)) return hr;
  char text[39];
  GuidToString(clsid, text);
  const std::string* path = reg.GetValue(std::string("CLSID\\") + text + "\\InprocServer32", "");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  // Server libraries stay loaded for the life of the process, as in-process servers do.
  HMODULE module = LoadLibraryA(path->c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CreateObject(const char* progid, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgIDA(progid, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, IID_IDispatch, reinterpret_cast<void**>(out));
}
