// The automation objects around the three classes, their class factories, and the
// module's exports DllGetClassObject and DllCanUnloadNow.
#include <atomic>
#include <mutex>
#include <new>

#include "core/module.h"
#include "core/objects.h"
#include "platform/owned.h"
#include "platform/registry.h"

namespace {

// Wraps the Yorozu, Socket and FTP implementations in COM objects and hands them out by class id.
// DllGetClassObject looks up the class, makes its factory on first use and returns it; the
// factory's CreateInstance runs CreateObjectOf, which builds, initializes and queries the object.
// Calls then arrive through Invoke or directly at a vtable entry, and both run under
// ExceptionsAsHresult. This counter joins the two ends: live objects and LockServer raise it, and
// DllCanUnloadNow agrees to unloading only at zero.
std::atomic<LONG> moduleCount{0};

// The one guard of every vtable entry: no exception leaves the component.
template <class F>
HRESULT ExceptionsAsHresult(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// IUnknown and IDispatch of an automation object over Impl, aggregatable, with the
// free-threaded marshaler aggregated.
template <class Interface, class Impl>
class AutomationObject : public Interface {
 public:
  // Without an outer object outer_ points to the object's own inner_, so the delegating IUnknown
  // methods below need no case for aggregation.
  AutomationObject(IUnknown* outer, const InterfaceInfo& info)
      : inner_(this), outer_(outer ? outer : &inner_), info_(info) {
    // Runs after the members are built: if one of their constructors throws, the count was not
    // raised, and the destructor that would lower it does not run either.
    ++moduleCount;
  }
  virtual ~AutomationObject() { --moduleCount; }

  // The marshaler is aggregated under outer_, so references taken on its IMarshal count for the
  // whole object. CreateObjectOf calls this after construction, when a failure can still be
  // returned as an HRESULT.
  HRESULT Init() { return CoCreateFreeThreadedMarshaler(outer_, marshaler_.out()); }
  IUnknown* InnerUnknown() { return &inner_; }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return outer_->QueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return outer_->AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return outer_->Release(); }

  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT index, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    // The registered type library's, where the platform has one; else the table's own.
    if (SUCCEEDED(RegisteredTypeInfo(LIBID_YOROZULib, kTypeLibLcid, *info_.iid, out))) return S_OK;
    return CreateTableTypeInfo(info_, out);
  }
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID,
                           DISPID* ids) override {
    if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return DispGetIDsOfNames(info_, names, count, ids);
  }
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr) override {
    if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    Interface* self = this;
    return ExceptionsAsHresult([&] { return DispInvoke(info_, self, id, flags, params, result, excep, argErr); });
  }

 protected:
  template <class F>
  static HRESULT Call(F&& f) noexcept {
    return ExceptionsAsHresult(static_cast<F&&>(f));
  }

 private:
  // The inner IUnknown's other interfaces: this one, IDispatch, the marshaler's.
  friend class InnerIUnknown<AutomationObject>;
  // Reached from inner_, not from the public QueryInterface, which goes to outer_ and would loop
  // if it were called here.
  HRESULT QueryInner(REFIID riid, void** ppv) {
    if (riid == *info_.iid || riid == IID_IDispatch) {
      *ppv = static_cast<Interface*>(this);
      // Counts on outer_, as COM asks for an interface handed out by an aggregated object.
      AddRef();
      return S_OK;
    }
    if (riid == IID_IMarshal && marshaler_) return marshaler_->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
  }

  InnerIUnknown<AutomationObject> inner_;
  // Borrowed, without AddRef: an outer object owns this one, so a counted reference back would
  // keep both alive forever.
  IUnknown* outer_;
  const InterfaceInfo& info_;
  ComPtr<IUnknown> marshaler_;

 protected:
  Impl impl_;  // destroyed first (members go in reverse order), then the marshaler
};

// Each vtable entry: its results made ready (YZ_PREPARE_RESULTS), then the member
// under the guard, then its results checked (YZ_FINISH_RESULTS).
#define YZ_FORWARD(dispid, kind, name, cxx, params)                                  \
  STDMETHOD(cxx) YZ_PARAM_DECLS(params) override {                                   \
    HRESULT ready = YZ_PREPARE_RESULTS(params);                                      \
    if (FAILED(ready)) return ready;                                                 \
    const HRESULT done = Call([&] { return impl_.cxx YZ_PARAM_NAMES(params); });     \
    return YZ_FINISH_RESULTS(done, params);                                          \
  }

class YorozuObject final : public AutomationObject<IYorozu, Yorozu> {
 public:
  explicit YorozuObject(IUnknown* outer) : AutomationObject(outer, kIYorozuInfo) {}
  YOROZU_MEMBERS(YZ_FORWARD)
};

class SocketObject final : public AutomationObject<ISocket, Socket> {
 public:
  explicit SocketObject(IUnknown* outer) : AutomationObject(outer, kISocketInfo) {}
  SOCKET_MEMBERS(YZ_FORWARD)
};

class FtpObject final : public AutomationObject<IFTP, FTP> {
 public:
  explicit FtpObject(IUnknown* outer) : AutomationObject(outer, kIFTPInfo) {}
  FTP_MEMBERS(YZ_FORWARD)
};

template <class Object>
HRESULT CreateObjectOf(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An outer object must ask for IUnknown, because only the inner, non-delegating one lets it
  // control this object's lifetime.
  if (outer && !(riid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  Object* object = nullptr;
  // nothrow covers only the allocation; the guard also turns an exception from the constructors
  // into an HRESULT.
  HRESULT hr = ExceptionsAsHresult([&] {
    object = new (std::nothrow) Object(outer);
    return object ? S_OK : E_OUTOFMEMORY;
  });
  if (FAILED(hr)) return hr;
  IUnknown* inner = object->InnerUnknown();  // holds the creation reference
  hr = object->Init();
  // On success the caller's reference is added to the creation reference, so the Release below
  // leaves the object alive. When Init or this query fails, that same Release destroys it.
  if (SUCCEEDED(hr)) hr = inner->QueryInterface(riid, ppv);
  inner->Release();  // destroys the object when nothing else holds it
  return hr;
}

using CreateFn = HRESULT (*)(IUnknown*, REFIID, void**);

class ClassFactory final : public SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit ClassFactory(CreateFn create) : create_(create) {}

  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    return create_(outer, riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL lock) override {
    // A lock keeps the module loaded even when no object exists; each TRUE must be paired with a
    // FALSE.
    if (lock) ++moduleCount;
    else --moduleCount;
    return S_OK;
  }

 private:
  // Private, so that a factory ends through Release and cannot be deleted or put on the stack from
  // outside.
  ~ClassFactory() override = default;
  CreateFn create_;
};

struct ClassEntry {
  const CLSID* clsid;
  CreateFn create;
  ClassFactory* factory;  // created on the first request, kept until unload
};

// The class-object table; its cached class objects are released when the library is
// unloaded.
struct ClassTable {
  // Guards the factory pointers only. The clsid and create fields are not changed after
  // construction, which is why CreateComponentObject reads them without it.
  std::mutex lock;
  ClassEntry entries[3] = {
      {&CLSID_Yorozu, &CreateObjectOf<YorozuObject>, nullptr},
      {&CLSID_Socket, &CreateObjectOf<SocketObject>, nullptr},
      {&CLSID_FTP, &CreateObjectOf<FtpObject>, nullptr},
  };
  ~ClassTable() {
    for (ClassEntry& e : entries)
      if (e.factory) e.factory->Release();
  }
};

ClassTable& Classes() {
  // Built on the first call, and C++ makes that initialization safe when several threads arrive
  // together.
  static ClassTable table;
  return table;
}

}  // namespace

// Creates the object directly through the table's function, so no class factory is made or cached.
HRESULT CreateComponentObject(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const ClassEntry& e : Classes().entries)
    if (*e.clsid == clsid) return e.create(outer, riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

LONG ModuleCount() { return moduleCount.load(); }

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ClassTable& table = Classes();
  for (ClassEntry& e : table.entries) {
    if (!(*e.clsid == clsid)) continue;
    // Taken before the test for null, so two threads asking at once cannot both create a factory
    // and lose one.
    std::lock_guard<std::mutex> guard(table.lock);
    if (!e.factory) {
      e.factory = new (std::nothrow) ClassFactory(e.create);
      if (!e.factory) return E_OUTOFMEMORY;
    }
    // The caller gets a reference of its own; the table keeps the one that ~ClassTable releases.
    return e.factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT DllCanUnloadNow() { return moduleCount.load() == 0 ? S_OK : S_FALSE; }
