// The class registry on Windows: HKEY_CLASSES_ROOT through advapi32, the type library
// through oleaut32.
#include "platform/registry.h"

#if defined(_WIN32)

#include <oleauto.h>

#include <string>

namespace {

// Applies registry edits straight to HKEY_CLASSES_ROOT and keeps the first Win32 failure as an
// HRESULT in the Registry's status_. Once that is set, later edits return without touching the
// system. RegistryUpdate runs the caller's edit on a fresh Registry and reports the edit's own
// failure first, then status_. Steps done before a failure are not rolled back.
HRESULT FromWin32(LONG error) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(error)); }

// The module's path as the wide text oleaut32 takes: the ANSI code page's, as
// GetModuleFileNameA gave it.
std::wstring Wide(const std::string& text) {
  // With length -1 the count includes the terminating zero, so "abc" gives 4 and the string is cut
  // back to 3 below.
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

void Registry::CreateKey(const std::string& path) {
  if (FAILED(status_)) return;
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    status_ = FromWin32(rc);
    return;
  }
  RegCloseKey(key);
}

void Registry::SetValue(const std::string& path, const std::string& name, const std::string& value) {
  if (FAILED(status_)) return;
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    // A null name selects the key's default value. The size counts the terminating zero, which
    // REG_SZ data must include.
    rc = RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) status_ = FromWin32(rc);
}

bool Registry::DeleteTree(const std::string& path) {
  if (FAILED(status_)) return false;
  LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  // A missing key leaves status_ alone, so later steps of the edit still run.
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) {
    status_ = FromWin32(rc);
    return false;
  }
  return true;
}

HRESULT RegistryUpdate(const std::function<HRESULT(Registry&)>& edit) {
  Registry reg;
  HRESULT hr = edit(reg);
  return FAILED(hr) ? hr : reg.Status();
}

HRESULT RegisterTypeLibrary(Registry& reg, const std::string& path, const TypeLibRegistration&) {
  if (FAILED(reg.Status())) return reg.Status();
  std::wstring file = Wide(path);
  // The help folder: the module's folder.
  std::wstring folder = file;
  size_t cut = folder.find_last_of(L"\\/");
  folder.resize(cut == std::wstring::npos ? 0 : cut);
  ITypeLib* lib = nullptr;
  // REGKIND_NONE loads without registering, leaving that to RegisterTypeLib, which also takes the
  // help folder. Failures here are returned, not kept in status_, so the edit must pass them on.
  HRESULT hr = LoadTypeLibEx(file.c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(lib, file.data(), folder.empty() ? nullptr : folder.data());
  lib->Release();
  return hr;
}

HRESULT RegisteredTypeInfo(const GUID& libid, LCID lcid, const IID& iid, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadRegTypeLib(libid, 1, 0, lcid, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(iid, out);
  lib->Release();
  return hr;
}

#endif  // _WIN32
