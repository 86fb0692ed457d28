// Late binding and type information over interface tables.
#include "platform/dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/codepage.h"

namespace {

constexpr int kMaxParams = 16;

bool NameEquals(const char16_t* a, const char* b) {
  if (!a) return false;
  for (;; ++a, ++b) {
    char16_t x = *a;
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

BSTR Utf8ToBstr(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n > 0 ? n : 0));
  if (b && n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), b, n);
  return b;
}

const MemberInfo* FindFirst(const InterfaceInfo& info, DISPID id) {
  for (int i = 0; i < info.memberCount; ++i)
    if (info.members[i].dispid == id) return &info.members[i];
  return nullptr;
}

int InputCount(const MemberInfo& m) {
  int n = m.paramCount;
  if (n > 0 && m.params[n - 1].kind == ParamKind::RetVal) --n;
  return n;
}

bool IsMissing(const VARIANT* v) {
  return !v || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

}  // namespace

std::string MemberHelp(const InterfaceInfo& info, const MemberInfo& m) {
  if (info.helpOverride) {
    if (const char* text = info.helpOverride(m)) return text;
  }
  bool property = m.invkind != INVOKE_FUNC;
  return std::string(property ? info.propertyHelpPrefix : info.methodHelpPrefix) + m.name;
}

HRESULT DispGetIDsOfNames(const InterfaceInfo& info, LPOLESTR* names, UINT count,
                          DISPID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const MemberInfo* found = nullptr;
  for (int i = 0; i < info.memberCount && !found; ++i)
    if (NameEquals(names[0], info.members[i].name)) found = &info.members[i];
  if (!found) return DISP_E_UNKNOWNNAME;
  ids[0] = found->dispid;
  HRESULT hr = S_OK;
  int inputs = InputCount(*found);
  for (UINT i = 1; i < count; ++i) {
    for (int p = 0; p < inputs; ++p)
      if (NameEquals(names[i], found->params[p].name)) ids[i] = p;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispInvoke(const InterfaceInfo& info, void* iface, DISPID id, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  if (result) VariantInit(result);

  // Pick the member: a put for property puts, else the method or the property get.
  const MemberInfo* m = nullptr;
  for (int i = 0; i < info.memberCount && !m; ++i) {
    const MemberInfo& c = info.members[i];
    if (c.dispid != id) continue;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (c.invkind == INVOKE_PROPERTYPUT) m = &c;
    } else if (c.invkind == INVOKE_FUNC) {
      if (flags & DISPATCH_METHOD) m = &c;
    } else if (c.invkind == INVOKE_PROPERTYGET) {
      if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) m = &c;
    }
  }
  if (!m) return DISP_E_MEMBERNOTFOUND;  // no such id, or none of the kind asked for

  const int inputs = InputCount(*m);
  if (m->paramCount > kMaxParams) return E_UNEXPECTED;
  const UINT named = params->cNamedArgs;
  const UINT positional = params->cArgs - named;
  if (positional > static_cast<UINT>(inputs)) return DISP_E_BADPARAMCOUNT;

  // Where each input comes from: its index in rgvarg, or -1 when not given.
  int source[kMaxParams];
  for (int i = 0; i < kMaxParams; ++i) source[i] = -1;
  for (UINT i = 0; i < positional; ++i) source[i] = static_cast<int>(params->cArgs - 1 - i);
  for (UINT j = 0; j < named; ++j) {
    DISPID k = params->rgdispidNamedArgs[j];
    if (k == DISPID_PROPERTYPUT && m->invkind == INVOKE_PROPERTYPUT) k = inputs - 1;
    if (k < 0 || k >= inputs || source[k] != -1) {
      if (argErr) *argErr = j;
      return DISP_E_PARAMNOTFOUND;
    }
    source[k] = static_cast<int>(j);
  }

  VARIANT args[kMaxParams];
  VARIANT temps[kMaxParams];  // values of [in,out]/[out] arguments not given by reference
  bool owned[kMaxParams] = {};
  for (int i = 0; i < kMaxParams; ++i) {
    VariantInit(&args[i]);
    VariantInit(&temps[i]);
  }
  BSTR retBstr = nullptr;
  LONG retLong = 0;
  VARIANT retVar;
  VariantInit(&retVar);

  auto cleanup = [&] {
    for (int i = 0; i < m->paramCount; ++i) {
      if (owned[i]) VariantClear(&args[i]);
      VariantClear(&temps[i]);
    }
  };

  HRESULT hr = S_OK;
  for (int i = 0; i < m->paramCount && SUCCEEDED(hr); ++i) {
    const ParamInfo& p = m->params[i];
    VARIANT* src = (i < inputs && source[i] >= 0) ? &params->rgvarg[source[i]] : nullptr;
    switch (p.kind) {
      case ParamKind::RetVal:
        args[i].vt = VT_BYREF | p.vt;
        if (p.vt == VT_BSTR) args[i].pbstrVal = &retBstr;
        else if (p.vt == VT_I4) args[i].plVal = &retLong;
        else args[i].pvarVal = &retVar;
        break;
      case ParamKind::In:
      case ParamKind::Opt:
        if (IsMissing(src)) {
          if (p.kind == ParamKind::In) {
            hr = src ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
            if (src && argErr) *argErr = static_cast<UINT>(source[i]);
            break;
          }
          if (p.vt == VT_BSTR) {
            args[i].vt = VT_BSTR;
            args[i].bstrVal = SysAllocString(u"");
            owned[i] = true;
            if (!args[i].bstrVal) hr = E_OUTOFMEMORY;
          } else if (p.vt == VT_I4) {
            args[i].vt = VT_I4;
            args[i].lVal = p.defaultLong;
          }
          break;
        }
        if (p.vt == VT_VARIANT || src->vt == p.vt) {
          // Already of the parameter's type: by value, still the caller's (an [in]
          // string is read, never changed or freed, so it needs no copy).
          args[i] = *src;
          break;
        }
        hr = VariantChangeType(&args[i], src, 0, p.vt);
        if (FAILED(hr)) {
          if (argErr) *argErr = static_cast<UINT>(source[i]);
          break;
        }
        owned[i] = true;
        break;
      case ParamKind::InOut:
      case ParamKind::Out:
        if (!src) {
          hr = DISP_E_BADPARAMCOUNT;
          break;
        }
        args[i].vt = VT_BYREF | VT_VARIANT;
        if (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal) {
          args[i].pvarVal = src->pvarVal;
        } else {
          // Passed by value: the member works on a copy whose changes are dropped.
          if (p.kind == ParamKind::InOut && !IsMissing(src)) hr = VariantCopyInd(&temps[i], src);
          args[i].pvarVal = &temps[i];
        }
        if (p.kind == ParamKind::Out) VariantClear(args[i].pvarVal);
        break;
    }
  }
  if (FAILED(hr)) {
    cleanup();
    return hr;
  }

  hr = m->call(iface, args);
  cleanup();

  bool hasRet = m->paramCount > 0 && m->params[m->paramCount - 1].kind == ParamKind::RetVal;
  if (hasRet) {
    VARTYPE vt = m->params[m->paramCount - 1].vt;
    if (SUCCEEDED(hr) && result) {
      if (vt == VT_BSTR) {
        result->vt = VT_BSTR;
        result->bstrVal = retBstr;
        retBstr = nullptr;
      } else if (vt == VT_I4) {
        result->vt = VT_I4;
        result->lVal = retLong;
      } else {
        *result = retVar;
        VariantInit(&retVar);
      }
    }
    SysFreeString(retBstr);
    VariantClear(&retVar);
  }
  (void)excep;
  return hr;
}

// --- Type information ---------------------------------------------------------------

namespace {

class TableTypeInfo final : public SingleInterfaceObject<ITypeInfo, IID_ITypeInfo> {
 public:
  explicit TableTypeInfo(const InterfaceInfo& info) : info_(info) {}

  STDMETHOD(GetTypeAttr)(TYPEATTR** out) override {
    if (!out) return E_INVALIDARG;
    auto* a = static_cast<TYPEATTR*>(calloc(1, sizeof(TYPEATTR)));
    if (!a) return E_OUTOFMEMORY;
    a->guid = *info_.iid;
    a->lcid = 0;
    a->memidConstructor = -1;
    a->memidDestructor = -1;
    a->typekind = TKIND_DISPATCH;
    a->cFuncs = static_cast<WORD>(info_.memberCount);
    a->cbSizeVft = static_cast<WORD>((7 + info_.memberCount) * sizeof(void*));
    a->cbAlignment = sizeof(void*);
    a->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION;
    a->wMajorVerNum = 1;
    *out = a;
    return S_OK;
  }

  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** out) override {
    if (!out) return E_INVALIDARG;
    if (index >= static_cast<UINT>(info_.memberCount)) return TYPE_E_ELEMENTNOTFOUND;
    const MemberInfo& m = info_.members[index];
    int inputs = InputCount(m);
    // One block: the FUNCDESC, its parameter descriptions and their default values.
    size_t size = sizeof(FUNCDESC) + inputs * (sizeof(ELEMDESC) + sizeof(PARAMDESCEX));
    auto* block = static_cast<char*>(calloc(1, size));
    if (!block) return E_OUTOFMEMORY;
    auto* f = reinterpret_cast<FUNCDESC*>(block);
    auto* elems = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
    auto* defs = reinterpret_cast<PARAMDESCEX*>(block + sizeof(FUNCDESC) + inputs * sizeof(ELEMDESC));
    f->memid = m.dispid;
    f->lprgelemdescParam = inputs ? elems : nullptr;
    f->funckind = FUNC_DISPATCH;
    f->invkind = m.invkind;
    f->callconv = CC_STDCALL;
    f->cParams = static_cast<SHORT>(inputs);
    f->oVft = static_cast<SHORT>((7 + index) * sizeof(void*));
    f->elemdescFunc.tdesc.vt = VT_VOID;
    if (inputs < m.paramCount) f->elemdescFunc.tdesc.vt = m.params[inputs].vt;
    for (int i = 0; i < inputs; ++i) {
      const ParamInfo& p = m.params[i];
      ELEMDESC& e = elems[i];
      e.tdesc.vt = p.vt;
      switch (p.kind) {
        case ParamKind::In: e.paramdesc.wParamFlags = PARAMFLAG_FIN; break;
        case ParamKind::Opt:
          e.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
          e.paramdesc.pparamdescex = &defs[i];
          defs[i].cBytes = sizeof(PARAMDESCEX);
          if (p.vt == VT_BSTR) {
            defs[i].varDefaultValue.vt = VT_BSTR;  // the empty string, held as a null BSTR
          } else {
            defs[i].varDefaultValue.vt = VT_I4;
            defs[i].varDefaultValue.lVal = p.defaultLong;
          }
          break;
        case ParamKind::InOut:
          e.tdesc.vt = VT_BYREF | VT_VARIANT;
          e.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
          break;
        case ParamKind::Out:
          e.tdesc.vt = VT_BYREF | VT_VARIANT;
          e.paramdesc.wParamFlags = PARAMFLAG_FOUT;
          break;
        case ParamKind::RetVal: break;
      }
    }
    *out = f;
    return S_OK;
  }

  STDMETHOD(GetNames)(MEMBERID memid, BSTR* names, UINT max, UINT* count) override {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    const MemberInfo* m = FindFirst(info_, memid);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    int inputs = InputCount(*m);
    if (max > 0) names[(*count)++] = Utf8ToBstr(m->name);
    for (int i = 0; i < inputs && *count < max; ++i) names[(*count)++] = Utf8ToBstr(m->params[i].name);
    return S_OK;
  }

  STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    return DispGetIDsOfNames(info_, names, count, ids);
  }

  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                              BSTR* helpFile) override {
    std::string n, d;
    if (memid == -1) {
      n = info_.name;
      d = info_.help;
    } else {
      const MemberInfo* m = FindFirst(info_, memid);
      if (!m) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
      d = MemberHelp(info_, *m);
    }
    if (name) *name = Utf8ToBstr(n);
    if (doc) *doc = Utf8ToBstr(d);
    if (context) *context = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }

  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* p) override { free(p); }
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* p) override { free(p); }
  STDMETHOD_(void, ReleaseVarDesc)(void*) override {}

  STDMETHOD(GetTypeComp)(void**) override { return E_NOTIMPL; }
  STDMETHOD(GetVarDesc)(UINT, void**) override { return TYPE_E_ELEMENTNOTFOUND; }
  STDMETHOD(GetRefTypeOfImplType)(UINT, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetImplTypeFlags)(UINT, INT*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(GetDllEntry)(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetRefTypeInfo)(DWORD, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(AddressOfMember)(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
  STDMETHOD(CreateInstance)(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHOD(GetMops)(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetContainingTypeLib)(void**, UINT*) override { return E_NOTIMPL; }

 private:
  ~TableTypeInfo() override = default;
  const InterfaceInfo& info_;
};

}  // namespace

HRESULT CreateTableTypeInfo(const InterfaceInfo& info, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) TableTypeInfo(info);
  return *out ? S_OK : E_OUTOFMEMORY;
}
