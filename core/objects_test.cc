// Class objects, object identity, aggregation, the marshaler and the module count.
#include <gtest/gtest.h>

#include <atomic>

#include "core/module.h"
#include "core/typelib.h"

namespace {

// Drives the component through its exported functions and raw COM pointers, balancing reference
// counts by hand. Query turns a refused QueryInterface into null; a non-null result carries a
// reference that the test has to give back. The tests share one module count, and two of them
// expect DllCanUnloadNow to answer S_OK, so an object leaked by an earlier test would make them
// fail.
template <class T>
T* Query(IUnknown* u, REFIID iid) {
  void* p = nullptr;
  return SUCCEEDED(u->QueryInterface(iid, &p)) ? static_cast<T*>(p) : nullptr;
}

TEST(ClassObjects, CachedPerClass) {
  // Starts non-null, so the null check below proves that the refused call cleared it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(CLSID_Yorozu, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(DllGetClassObject(IID_IDispatch, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  IClassFactory *a = nullptr, *b = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_Socket, IID_IClassFactory, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(DllGetClassObject(CLSID_Socket, IID_IClassFactory, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
}

TEST(Objects, InterfacesIdentityAndModuleCount) {
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  for (const CLSID* clsid : {&CLSID_Yorozu, &CLSID_Socket, &CLSID_FTP}) {
    IClassFactory* f = nullptr;
    ASSERT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    IUnknown* u = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    const IID& own = *clsid == CLSID_Yorozu ? IID_IYorozu : *clsid == CLSID_Socket ? IID_ISocket : IID_IFTP;
    IDispatch* d = Query<IDispatch>(u, IID_IDispatch);
    IDispatch* i = Query<IDispatch>(u, own);
    IUnknown* m = Query<IUnknown>(u, IID_IMarshal);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Query<IUnknown>(m, IID_IUnknown), u);  // the marshaler answers for the object
    // Creation, three interface queries and the identity query made five references; this release,
    // the three in the loop and the last one bring the count to 0.
    u->Release();
    EXPECT_EQ(Query<IUnknown>(u, IID_IClassFactory), nullptr);
    for (IUnknown* x : {static_cast<IUnknown*>(d), static_cast<IUnknown*>(i), m}) x->Release();
    EXPECT_EQ(u->Release(), 0u);
    // The factory f is still held here, so a class object alone does not keep the module loaded; a
    // server lock does.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    f->Release();
  }
}

TEST(Objects, VtableCallsReachTheMethods) {
  IYorozu* y = nullptr;
  ASSERT_EQ(CreateComponentObject(CLSID_Yorozu, nullptr, IID_IYorozu, reinterpret_cast<void**>(&y)), S_OK);
  LONG cp = 0;
  EXPECT_EQ(y->put_CodePage(65001), S_OK);
  EXPECT_EQ(y->get_CodePage(&cp), S_OK);
  EXPECT_EQ(cp, 65001);
  // Any value but 0 works here: it shows that the call wrote the result, which is 0 before the
  // first Execute2.
  LONG result = -7;
  EXPECT_EQ(y->get_Result(&result), S_OK);
  EXPECT_EQ(result, 0);
  y->Release();
}

// The forwarding of every vtable entry refuses a null result pointer and hands the
// method an empty result, whatever the caller's variable held.
TEST(Objects, VtableResultsAreCheckedAndEmptied) {
  IYorozu* y = nullptr;
  ASSERT_EQ(CreateComponentObject(CLSID_Yorozu, nullptr, IID_IYorozu, reinterpret_cast<void**>(&y)), S_OK);
  BSTR empty = SysAllocString(OLESTR(""));
  EXPECT_EQ(y->get_CodePage(nullptr), E_POINTER);
  EXPECT_EQ(y->Space(nullptr), E_POINTER);
  EXPECT_EQ(y->IsNum(empty, nullptr), E_POINTER);
  EXPECT_EQ(y->Kconv(VARIANT{}, 1, 0, nullptr), E_POINTER);
  EXPECT_EQ(y->BinaryConcat(VARIANT{}, VARIANT{}, nullptr), E_POINTER);
  VARIANT v;
  v.vt = VT_I4;  // a stale value the result must not keep
  v.lVal = 7;
  EXPECT_EQ(y->ReadDir(empty, &v), S_OK);
  EXPECT_NE(v.vt, VT_I4);
  VariantClear(&v);
  SysFreeString(empty);
  y->Release();
}

// An outer object that aggregates a component object and delegates to it.
class Outer final : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    // Only IUnknown is answered here, which keeps the outer object's identity; other interfaces
    // come from the inner object.
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Never deletes, since the test keeps the object on its stack; refs starts at 1 for that owner.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  IUnknown* inner = nullptr;
  std::atomic<ULONG> refs{1};
};

TEST(Objects, Aggregation) {
  Outer outer;
  void* p = nullptr;
  // With an outer object, creation must ask for IUnknown: that pointer is the inner object's own,
  // the one the outer uses to control its lifetime.
  EXPECT_EQ(CreateComponentObject(CLSID_Yorozu, &outer, IID_IDispatch, &p), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CreateComponentObject(CLSID_Yorozu, &outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  IDispatch* d = Query<IDispatch>(outer.inner, IID_IDispatch);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(outer.refs, 2u);  // the inner object's interfaces count on the outer object
  EXPECT_EQ(Query<IUnknown>(d, IID_IUnknown), &outer);
  // The identity query above raised refs to 3; setting 2 writes that reference off, leaving the
  // owner's and d's.
  outer.refs = 2;
  d->Release();
  // Counts the inner object's own references, not the outer's, so 0 means it is destroyed.
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
