// Object creation through the class registry.
#include "platform/createobject.h"

#include "platform/library.h"
#include "platform/registry.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// The class identifier of progid in one registry; REGDB_E_CLASSNOTREG when absent.
HRESULT ClsidIn(const Registry& reg, const char* progid, CLSID* clsid) {
  std::string id = progid;
  // A version-independent ProgID names its current version.
  if (const std::string* cur = reg.GetValue(id + "\\CurVer", "")) {
    // CurVer is followed only when the version it names has a CLSID in this same registry. If A.B
    // points to A.B.2 and that key has none, the lookup stays with A.B.
    if (reg.GetValue(*cur + "\\CLSID", "")) id = *cur;
  }
  const std::string* text = reg.GetValue(id + "\\CLSID", "");
  if (!text) return REGDB_E_CLASSNOTREG;
  return GuidFromString(text->c_str(), clsid) ? S_OK : CO_E_CLASSSTRING;
}

// The library registered for a class: the user's registry first, then the machine-wide
// one, whose relative paths are taken from its own directory. Empty when neither has it.
// *from, when given, gets the registry file that names it.
HRESULT ServerOf(REFCLSID clsid, std::string* path, std::string* from = nullptr) {
  // Room for the braced text form: 38 characters and the terminating null.
  char text[39];
  GuidToString(clsid, text);
  const std::string key = std::string("CLSID\\") + text + "\\InprocServer32";
  Registry reg;
  HRESULT hr = RegistryLoad(&reg);
  if (FAILED(hr)) return hr;
  // An empty value counts as absent, so the machine-wide registry is still asked. A failed load
  // above ends the lookup instead.
  if (const std::string* p = reg.GetValue(key, ""); p && !p->empty()) {
    *path = *p;
    if (from) *from = RegistryPath();
    return S_OK;
  }
  hr = RegistryLoadSystem(&reg);
  if (FAILED(hr)) return hr;
  const std::string* p = reg.GetValue(key, "");
  if (!p || p->empty()) return REGDB_E_CLASSNOTREG;
  *path = (*p)[0] == '/' ? *p : DirectoryOf(SystemRegistryPath()) + *p;
  if (from) *from = SystemRegistryPath();
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromProgIDA(const char* progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  Registry reg;
  HRESULT hr = RegistryLoad(&reg);
  if (FAILED(hr)) return hr;
  hr = ClsidIn(reg, progid, clsid);
  // Only an unregistered class moves on to the machine-wide registry. A malformed identifier in
  // the user's registry is returned as CO_E_CLASSSTRING and not hidden by a machine-wide entry.
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  hr = RegistryLoadSystem(&reg);
  if (FAILED(hr)) return hr;
  return ClsidIn(reg, progid, clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::string path;
  HRESULT hr = ServerOf(clsid, &path);
  if (FAILED(hr)) return hr;
  // Server libraries stay loaded for the life of the process, as in-process servers do.
  HMODULE module = LoadLibraryA(path.c_str());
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
  // The factory is needed for this one call, so its reference is given back whether or not the
  // object was created; hr keeps the result of CreateInstance.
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

// Repeats the lookup and loading steps of CreateObject and describes the first one that fails. It
// does not ask for the factory or create an object, so a failure there gives an empty string.
// Diagnosing can itself load the library.
std::string CreateObjectFailure(const char* progid) {
  if (!progid) return {};
  CLSID clsid;
  HRESULT hr = CLSIDFromProgIDA(progid, &clsid);
  if (hr == REGDB_E_CLASSNOTREG) {
    const std::string system = SystemRegistryPath();
    return std::string("the class ") + progid + " is not registered in " + RegistryPath() +
           (system.empty() ? "" : " or in " + system);
  }
  // Other lookup failures, such as a malformed identifier, have no explanation here.
  if (FAILED(hr)) return {};
  std::string path, from;
  if (FAILED(ServerOf(clsid, &path, &from))) {
    return std::string("the class ") + progid + " has no library registered (InprocServer32)";
  }
  std::string why = LibraryLoadError(path.c_str());
  // The message below already names the path, so a leading "path: " is cut from the loader's text.
  // For /a/x.so, 7 characters long, the first 9 are compared and erased.
  if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
  if (!why.empty()) {
    return "the library " + path + " registered for " + progid + " in " + from +
           " cannot be loaded: " + why;
  }
  // Reached when the loader reported no error. The module handle is kept, as in CoGetClassObject,
  // and only the entry point is looked up, not called.
  HMODULE module = LoadLibraryA(path.c_str());
  if (module && !GetProcAddress(module, "DllGetClassObject")) {
    return "the library " + path + " registered for " + progid + " in " + from +
           " has no DllGetClassObject";
  }
  return {};
}
