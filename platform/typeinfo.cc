// ITypeInfo over an interface table: the description of a dual interface's members.
#include <cstdlib>
#include <new>
#include <string>

#include "platform/codepage.h"
#include "platform/dispatch.h"

namespace {

// Converts in two passes: the first only measures, the second fills the allocated string. Empty or
// unconvertible text gives a zero-length BSTR, and null comes back only when the allocation fails.
// The caller owns the result.
BSTR Utf8ToBstr(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n > 0 ? n : 0));
  if (b && n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), b, n);
  return b;
}

// Scans in table order, so when several members share a DISPID the first one answers for all of
// them in GetNames and GetDocumentation.
const MemberInfo* FindFirst(const InterfaceInfo& info, DISPID id) {
  for (int i = 0; i < info.memberCount; ++i)
    if (info.members[i].dispid == id) return &info.members[i];
  return nullptr;
}

// Answers each query straight from the InterfaceInfo table and keeps no state of its own beyond
// the reference count. Descriptions are allocated with calloc and handed to the caller, who
// returns them through the matching Release method; strings are handed out as BSTRs the caller
// frees.
class TableTypeInfo final : public SingleInterfaceObject<ITypeInfo, IID_ITypeInfo> {
 public:
  explicit TableTypeInfo(const InterfaceInfo& info) : info_(info) {}

  STDMETHOD(GetTypeAttr)(TYPEATTR** out) override {
    if (!out) return E_INVALIDARG;
    // calloc leaves the fields not set below at zero, so cVars and cImplTypes report no variables
    // and no implemented interfaces.
    auto* a = static_cast<TYPEATTR*>(calloc(1, sizeof(TYPEATTR)));
    if (!a) return E_OUTOFMEMORY;
    a->guid = *info_.iid;
    a->lcid = 0;
    a->memidConstructor = -1;
    a->memidDestructor = -1;
    a->typekind = TKIND_DISPATCH;
    a->cFuncs = static_cast<WORD>(info_.memberCount);
    // The 7 slots ahead of the members are the three of IUnknown and the four of IDispatch. With
    // 10 members and 8-byte pointers the table is 17 * 8 = 136 bytes.
    a->cbSizeVft = static_cast<WORD>((7 + info_.memberCount) * sizeof(void*));
    a->cbAlignment = sizeof(void*);
    a->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION;
    a->wMajorVerNum = 1;
    *out = a;
    return S_OK;
  }

  // index is the position in the member table, not a DISPID, so callers can walk from 0 to cFuncs
  // - 1 and reach members that share an id.
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** out) override {
    if (!out) return E_INVALIDARG;
    if (index >= static_cast<UINT>(info_.memberCount)) return TYPE_E_ELEMENTNOTFOUND;
    const MemberInfo& m = info_.members[index];
    int inputs = InputCount(m);
    // One block: the FUNCDESC, its parameter descriptions and their default values.
    size_t size = sizeof(FUNCDESC) + inputs * (sizeof(ELEMDESC) + sizeof(PARAMDESCEX));
    // A single allocation lets ReleaseFuncDesc give everything back with one free; the inner
    // pointers set below must never be freed separately.
    auto* block = static_cast<char*>(calloc(1, size));
    if (!block) return E_OUTOFMEMORY;
    auto* f = reinterpret_cast<FUNCDESC*>(block);
    auto* elems = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
    // The defaults start after the last ELEMDESC, one slot for each input, so defs[i] belongs to
    // elems[i] even though only optional parameters use theirs.
    auto* defs = reinterpret_cast<PARAMDESCEX*>(block + sizeof(FUNCDESC) + inputs * sizeof(ELEMDESC));
    f->memid = m.dispid;
    f->lprgelemdescParam = inputs ? elems : nullptr;
    f->funckind = FUNC_DISPATCH;
    f->invkind = m.invkind;
    f->callconv = CC_STDCALL;
    f->cParams = static_cast<SHORT>(inputs);
    // The byte offset of the member's slot: index 0 follows the 7 inherited slots, at 56 with
    // 8-byte pointers. This holds only while the table lists members in vtable order.
    f->oVft = static_cast<SHORT>((7 + index) * sizeof(void*));
    f->elemdescFunc.tdesc.vt = VT_VOID;
    // A parameter left over after the inputs is the return value, and its type becomes the
    // function's result type; without one the result stays VT_VOID.
    if (inputs < m.paramCount) f->elemdescFunc.tdesc.vt = m.params[inputs].vt;
    for (int i = 0; i < inputs; ++i) {
      const ParamInfo& p = m.params[i];
      ELEMDESC& e = elems[i];
      e.tdesc.vt = p.vt;
      switch (p.kind) {
        case ParamKind::In: e.paramdesc.wParamFlags = PARAMFLAG_FIN; break;
        // An optional parameter also carries its default: pparamdescex points into the same block,
        // so it is valid only until ReleaseFuncDesc.
        case ParamKind::Opt:
          e.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
          e.paramdesc.pparamdescex = &defs[i];
          defs[i].cBytes = sizeof(PARAMDESCEX);
          if (p.vt == VT_BSTR) {
            defs[i].varDefaultValue.vt = VT_BSTR;  // the empty string, held as a null BSTR
          } else {
            // Defaults of every type but VT_BSTR are described as a VT_I4, whatever the
            // parameter's own type is.
            defs[i].varDefaultValue.vt = VT_I4;
            defs[i].varDefaultValue.lVal = p.defaultLong;
          }
          break;
        // The table's own vt is replaced here and for Out: both are described as a VARIANT passed
        // by reference and differ only in the direction flags.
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

  // Fills names with the member's name first and then its inputs in declaration order, stopping at
  // max. A member with three inputs and max 2 yields its name and the first input, with *count 2
  // and S_OK; the names left out are not reported.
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
    // -1 stands for the interface itself rather than one of its members.
    if (memid == -1) {
      n = info_.name;
      d = info_.help;
    } else {
      const MemberInfo* m = FindFirst(info_, memid);
      if (!m) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
      d = MemberHelp(info_, *m);
    }
    // Each output is optional, and a null pointer skips it.
    if (name) *name = Utf8ToBstr(n);
    if (doc) *doc = Utf8ToBstr(d);
    if (context) *context = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }

  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* p) override { free(p); }
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* p) override { free(p); }
  // GetVarDesc never hands out a description, so there is nothing to free.
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC*) override {}

  STDMETHOD(GetTypeComp)(ITypeComp**) override { return E_NOTIMPL; }
  STDMETHOD(GetVarDesc)(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
  STDMETHOD(GetRefTypeOfImplType)(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  STDMETHOD(GetImplTypeFlags)(UINT, INT*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(GetDllEntry)(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetRefTypeInfo)(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(AddressOfMember)(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
  STDMETHOD(CreateInstance)(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHOD(GetMops)(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetContainingTypeLib)(ITypeLib**, UINT*) override { return E_NOTIMPL; }

 private:
  // Private, so the object cannot be put on the stack or deleted from outside; it ends through the
  // base class's Release.
  ~TableTypeInfo() override = default;
  // A reference, not a copy: the table must outlive every reference to this object.
  const InterfaceInfo& info_;
};

}  // namespace

// The new object starts with a count of 1, which belongs to the caller. When memory runs out *out
// is null.
HRESULT CreateTableTypeInfo(const InterfaceInfo& info, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) TableTypeInfo(info);
  return *out ? S_OK : E_OUTOFMEMORY;
}
