// com_client: the registered component under a real COM host, as a client program sees
// it. For each class: CoCreateInstance by the ProgID's CLSID through the registered
// InprocServer32; the dual interface through QueryInterface and its vtable (CodePage,
// Result); IDispatch's GetIDsOfNames, Invoke and GetTypeInfo (the registered type
// library's ITypeInfo); and the module's count: DllCanUnloadNow answers S_FALSE while an
// object or a server lock lives and S_OK once none does. One line per check, "ok ..." or
// "FAILED ...", then "N passed, N failed"; the exit status is 1 when one failed.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "core/typelib.h"

namespace {

int passed = 0, failed = 0;

void Check(bool ok, const std::string& what, HRESULT hr = S_OK) {
  if (ok) {
    ++passed;
    std::printf("ok %s\n", what.c_str());
  } else {
    ++failed;
    std::printf("FAILED %s (hr 0x%08lX)\n", what.c_str(), static_cast<unsigned long>(hr));
  }
}

using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

// The component's DllCanUnloadNow, from the module COM loaded.
HRESULT CanUnload() {
  HMODULE module = GetModuleHandleA("yorozu.dll");
  if (!module) return E_UNEXPECTED;
  auto fn = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return fn ? fn() : E_UNEXPECTED;
}

// A property read late bound, by name.
HRESULT GetProperty(IDispatch* d, const wchar_t* name, VARIANT* out) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VariantInit(out);
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
}

void CheckClass(const wchar_t* progid, const char* label, REFIID iid, const wchar_t* property,
                LONG expected) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progid, &clsid);
  Check(SUCCEEDED(hr), std::string(label) + ": CLSIDFromProgID", hr);
  if (FAILED(hr)) return;
  IDispatch* d = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d));
  Check(SUCCEEDED(hr) && d, std::string(label) + ": CoCreateInstance", hr);
  if (FAILED(hr) || !d) return;
  Check(CanUnload() == S_FALSE, std::string(label) + ": DllCanUnloadNow S_FALSE while the object lives");

  IUnknown* dual = nullptr;
  hr = d->QueryInterface(iid, reinterpret_cast<void**>(&dual));
  Check(SUCCEEDED(hr), std::string(label) + ": QueryInterface of its dual interface", hr);
  if (dual) dual->Release();
  IUnknown* marshal = nullptr;
  hr = d->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal));
  Check(SUCCEEDED(hr), std::string(label) + ": the free-threaded marshaler", hr);
  if (marshal) marshal->Release();

  if (property) {
    VARIANT v;
    hr = GetProperty(d, property, &v);
    Check(SUCCEEDED(hr) && v.vt == VT_I4 && v.lVal == expected,
          std::string(label) + ": Invoke of a property, late bound", hr);
    VariantClear(&v);
  }
  ITypeInfo* info = nullptr;
  hr = d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
  bool named = false, registered = false;
  if (SUCCEEDED(hr) && info) {
    BSTR name = nullptr;
    if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)) && name)
      named = lstrcmpW(name, iid == IID_IYorozu ? L"IYorozu" : iid == IID_ISocket ? L"ISocket" : L"IFTP") == 0;
    SysFreeString(name);
    // The registered library's own, as an early-bound tool finds it.
    ITypeLib* lib = nullptr;
    UINT index = 0;
    if (SUCCEEDED(info->GetContainingTypeLib(&lib, &index)) && lib) {
      TLIBATTR* attr = nullptr;
      if (SUCCEEDED(lib->GetLibAttr(&attr))) {
        registered = attr->guid == LIBID_YOROZULib;
        lib->ReleaseTLibAttr(attr);
      }
      lib->Release();
    }
    info->Release();
  }
  Check(named, std::string(label) + ": GetTypeInfo names its interface", hr);
  Check(registered, std::string(label) + ": GetTypeInfo is the registered YOROZULib's");
  d->Release();
  Check(CanUnload() == S_OK, std::string(label) + ": DllCanUnloadNow S_OK once it is released");
}

}  // namespace

int main() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return 1;
  CheckClass(L"Yorozu", "Yorozu", IID_IYorozu, L"CodePage", static_cast<LONG>(GetACP()));
  CheckClass(L"Yorozu.1", "Yorozu.1", IID_IYorozu, L"Result", 0);
  CheckClass(L"Yorozu.Socket", "Yorozu.Socket", IID_ISocket, L"Result", 0);
  CheckClass(L"Yorozu.FTP", "Yorozu.FTP", IID_IFTP, nullptr, 0);

  // The main object through its vtable: what an early-bound client compiles against.
  CLSID clsid;
  IYorozu* y = nullptr;
  if (SUCCEEDED(CLSIDFromProgID(L"Yorozu", &clsid)))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IYorozu, reinterpret_cast<void**>(&y));
  if (y) {
    LONG cp = 0;
    HRESULT put = y->put_CodePage(65001);
    HRESULT get = y->get_CodePage(&cp);
    Check(SUCCEEDED(put) && SUCCEEDED(get) && cp == 65001, "IYorozu: put_CodePage and get_CodePage through the vtable", get);
    y->Release();
  } else {
    Check(false, "IYorozu: CoCreateInstance of the dual interface", hr);
  }

  // A server lock keeps the module as an object does.
  IClassFactory* factory = nullptr;
  hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  Check(SUCCEEDED(hr) && factory, "CoGetClassObject", hr);
  if (factory) {
    factory->LockServer(TRUE);
    Check(CanUnload() == S_FALSE, "DllCanUnloadNow S_FALSE under a server lock");
    factory->LockServer(FALSE);
    Check(CanUnload() == S_OK, "DllCanUnloadNow S_OK once it is unlocked");
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);  // any IUnknown will do as an outer object
    IUnknown* inner = nullptr;
    hr = factory->CreateInstance(outer, IID_IDispatch, reinterpret_cast<void**>(&inner));
    Check(hr == CLASS_E_NOAGGREGATION && !inner, "aggregation asks for IUnknown (CLASS_E_NOAGGREGATION otherwise)", hr);
    factory->Release();
  }
  CoUninitialize();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
