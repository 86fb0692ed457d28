// Standard interface identifiers and the in-process free-threaded marshaler.
#include <new>

#include "platform/unknwn.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const CLSID CLSID_InProcFreeMarshaler = {0x0000033A, 0x0000, 0x0000,
                                         {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// Aggregated by its outer object: the inner IUnknown counts its own references, the
// IMarshal face delegates identity and counting to the outer object.
class FreeThreadedMarshaler final : public IMarshal {
 public:
  explicit FreeThreadedMarshaler(IUnknown* outer) : outer_(outer), inner_(this) {}

  IUnknown* InnerUnknown() { return &inner_; }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return outer_->QueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return outer_->AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return outer_->Release(); }

  STDMETHOD(GetUnmarshalClass)(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override {
    if (!pCid) return E_POINTER;
    *pCid = CLSID_InProcFreeMarshaler;
    return S_OK;
  }
  STDMETHOD(GetMarshalSizeMax)(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override {
    if (!pSize) return E_POINTER;
    *pSize = sizeof(void*) + sizeof(GUID);
    return S_OK;
  }
  // Everything here lives in one process: there is no stream to marshal through.
  STDMETHOD(MarshalInterface)(IStream*, REFIID, void*, DWORD, void*, DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHOD(UnmarshalInterface)(IStream*, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHOD(ReleaseMarshalData)(IStream*) override { return S_OK; }
  STDMETHOD(DisconnectObject)(DWORD) override { return S_OK; }

 // The inner IUnknown's other interface: the IMarshal face, counted by the outer object.
  HRESULT QueryInner(REFIID riid, void** ppv) {
    if (!(riid == IID_IMarshal)) return E_NOINTERFACE;
    *ppv = static_cast<IMarshal*>(this);
    AddRef();
    return S_OK;
  }

 private:
  IUnknown* outer_;
  InnerIUnknown<FreeThreadedMarshaler> inner_;
};

}  // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** ppunkMarshal) {
  if (!ppunkMarshal) return E_INVALIDARG;
  *ppunkMarshal = nullptr;
  if (!outer) return E_INVALIDARG;
  auto* m = new (std::nothrow) FreeThreadedMarshaler(outer);
  if (!m) return E_OUTOFMEMORY;
  *ppunkMarshal = m->InnerUnknown();
  return S_OK;
}
