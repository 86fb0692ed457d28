// Late binding over interface tables: names to DISPIDs, and Invoke in three stages:
// picking the member, binding the arguments to its parameters, storing its result.
#include "platform/dispatch.h"

#include "platform/oleauto.h"

namespace {

constexpr int kMaxParams = 16;

bool NameEquals(const OLECHAR* a, const char* b) {
  if (!a) return false;
  for (;; ++a, ++b) {
    OLECHAR x = *a;
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<OLECHAR>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool IsMissing(const VARIANT* v) {
  return !v || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

// The member a call means: a put for property puts, else the method or the property
// get. DISP_E_MEMBERNOTFOUND when the DISPID names none of that kind (or none at all).
bool Fits(const MemberInfo& c, WORD flags) {
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return c.invkind == INVOKE_PROPERTYPUT;
  if (c.invkind == INVOKE_FUNC) return flags & DISPATCH_METHOD;
  if (c.invkind == INVOKE_PROPERTYGET) return flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  return false;
}

HRESULT SelectMember(const InterfaceInfo& info, DISPID id, WORD flags, const MemberInfo** out) {
  // The lists run in DISPID order from 1: the entry at id's place first.
  if (id >= 1 && id <= info.memberCount && info.members[id - 1].dispid == id && Fits(info.members[id - 1], flags)) {
    *out = &info.members[id - 1];
    return S_OK;
  }
  for (int i = 0; i < info.memberCount; ++i) {
    const MemberInfo& c = info.members[i];
    if (c.dispid == id && Fits(c, flags)) {
      *out = &c;
      return S_OK;
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}

// The arguments of one call, bound to the member's parameters: args holds what the
// member's vtable entry receives. Owns the coerced values, the copies of [in,out]
// arguments given by value, and the [out,retval] value until it is stored.
class Frame {
 public:
  // Only the member's own slots are set up and cleared: a call costs what its
  // parameters need, not the frame's full size (the entries read no slot beyond them).
  explicit Frame(const MemberInfo& m) : m_(m) {
    for (int i = 0; i < m_.paramCount; ++i) {
      args[i].vt = VT_EMPTY;
      temps_[i].vt = VT_EMPTY;
    }
    retVar_.vt = VT_EMPTY;
  }
  ~Frame() {
    ReleaseArguments();
    if (retBstr_) SysFreeString(retBstr_);
    if (retVar_.vt != VT_EMPTY) VariantClear(&retVar_);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Binds params to the parameters: positional ones in DISPPARAMS order (last first),
  // named ones by parameter index, coercion with VariantChangeType, missing optional
  // ones filled with their defaults. On failure, *argErr (when given) names the
  // argument at fault where there is one.
  HRESULT Bind(const DISPPARAMS& params, UINT* argErr);
  // Frees what binding made, once the member has run: its results are unaffected.
  void ReleaseArguments();
  // Moves the member's [out,retval] value into *result (when it has one and result is
  // given).
  void StoreResult(VARIANT* result);

  VARIANT args[kMaxParams];

 private:
  const MemberInfo& m_;
  VARIANT temps_[kMaxParams];  // values of [in,out]/[out] arguments not given by reference
  bool owned_[kMaxParams] = {};
  BSTR retBstr_ = nullptr;
  LONG retLong_ = 0;
  VARIANT retVar_;
};

HRESULT Frame::Bind(const DISPPARAMS& params, UINT* argErr) {
  const int inputs = InputCount(m_);
  const UINT named = params.cNamedArgs;
  const UINT positional = params.cArgs - named;
  if (positional > static_cast<UINT>(inputs)) return DISP_E_BADPARAMCOUNT;

  // Where each input comes from: its index in rgvarg, or -1 when not given.
  int source[kMaxParams];
  for (int i = 0; i < kMaxParams; ++i) source[i] = -1;
  for (UINT i = 0; i < positional; ++i) source[i] = static_cast<int>(params.cArgs - 1 - i);
  for (UINT j = 0; j < named; ++j) {
    DISPID k = params.rgdispidNamedArgs[j];
    if (k == DISPID_PROPERTYPUT && m_.invkind == INVOKE_PROPERTYPUT) k = inputs - 1;
    if (k < 0 || k >= inputs || source[k] != -1) {
      if (argErr) *argErr = j;
      return DISP_E_PARAMNOTFOUND;
    }
    source[k] = static_cast<int>(j);
  }

  HRESULT hr = S_OK;
  for (int i = 0; i < m_.paramCount && SUCCEEDED(hr); ++i) {
    const ParamInfo& p = m_.params[i];
    VARIANT* src = (i < inputs && source[i] >= 0) ? &params.rgvarg[source[i]] : nullptr;
    switch (p.kind) {
      case ParamKind::RetVal:
        args[i].vt = VT_BYREF | p.vt;
        if (p.vt == VT_BSTR) args[i].pbstrVal = &retBstr_;
        else if (p.vt == VT_I4) args[i].plVal = &retLong_;
        else args[i].pvarVal = &retVar_;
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
            args[i].bstrVal = SysAllocString(OLESTR(""));
            owned_[i] = true;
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
        owned_[i] = true;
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
          if (p.kind == ParamKind::InOut && !IsMissing(src)) hr = VariantCopyInd(&temps_[i], src);
          args[i].pvarVal = &temps_[i];
        }
        if (p.kind == ParamKind::Out) VariantClear(args[i].pvarVal);
        break;
    }
  }
  return hr;
}

void Frame::ReleaseArguments() {
  for (int i = 0; i < m_.paramCount; ++i) {
    if (owned_[i]) VariantClear(&args[i]);
    owned_[i] = false;
    if (temps_[i].vt != VT_EMPTY) VariantClear(&temps_[i]);
  }
}

void Frame::StoreResult(VARIANT* result) {
  const bool hasRet = m_.paramCount > 0 && m_.params[m_.paramCount - 1].kind == ParamKind::RetVal;
  if (!hasRet || !result) return;
  const VARTYPE vt = m_.params[m_.paramCount - 1].vt;
  if (vt == VT_BSTR) {
    result->vt = VT_BSTR;
    result->bstrVal = retBstr_;
    retBstr_ = nullptr;
  } else if (vt == VT_I4) {
    result->vt = VT_I4;
    result->lVal = retLong_;
  } else {
    *result = retVar_;
    VariantInit(&retVar_);
  }
}

// The common call: every parameter given by position, each already of its type, and
// at most a string or long result. Its arguments pass as they are (nothing to coerce,
// copy or free), so no frame is set up. False (nothing done) for any other call.
constexpr int kDirectParams = 4;
bool CallDirect(const MemberInfo& m, void* iface, const DISPPARAMS& params, VARIANT* result, HRESULT* hr) {
  const int n = m.paramCount;
  if (params.cNamedArgs || n > kDirectParams) return false;
  const bool hasRet = n > 0 && m.params[n - 1].kind == ParamKind::RetVal;
  const int inputs = hasRet ? n - 1 : n;
  if (params.cArgs != static_cast<UINT>(inputs)) return false;
  if (hasRet && m.params[n - 1].vt != VT_BSTR && m.params[n - 1].vt != VT_I4) return false;
  VARIANT args[kDirectParams];
  for (int i = 0; i < inputs; ++i) {
    const ParamInfo& p = m.params[i];
    const VARIANT& src = params.rgvarg[inputs - 1 - i];
    if ((p.kind != ParamKind::In && p.kind != ParamKind::Opt) || IsMissing(&src) ||
        (p.vt != VT_VARIANT && src.vt != p.vt))
      return false;
    args[i] = src;
  }
  BSTR retBstr = nullptr;
  LONG retLong = 0;
  if (hasRet) {
    const VARTYPE vt = m.params[n - 1].vt;
    args[n - 1].vt = VT_BYREF | vt;
    if (vt == VT_BSTR) args[n - 1].pbstrVal = &retBstr;
    else args[n - 1].plVal = &retLong;
  }
  *hr = m.call(iface, args);
  if (!hasRet) return true;
  if (SUCCEEDED(*hr) && result) {
    if (m.params[n - 1].vt == VT_BSTR) {
      result->vt = VT_BSTR;
      result->bstrVal = retBstr;
      retBstr = nullptr;
    } else {
      result->vt = VT_I4;
      result->lVal = retLong;
    }
  }
  if (retBstr) SysFreeString(retBstr);
  return true;
}

// Every other call, through a frame (kept out of DispInvoke, so that the direct call
// does not set up the frame's stack).
[[gnu::noinline]] HRESULT CallWithFrame(const MemberInfo& m, void* iface, const DISPPARAMS& params, VARIANT* result,
                                        UINT* argErr) {
  Frame frame(m);
  HRESULT hr = frame.Bind(params, argErr);
  if (FAILED(hr)) return hr;
  hr = m.call(iface, frame.args);
  frame.ReleaseArguments();
  if (SUCCEEDED(hr)) frame.StoreResult(result);
  return hr;
}

}  // namespace

int InputCount(const MemberInfo& m) {
  int n = m.paramCount;
  if (n > 0 && m.params[n - 1].kind == ParamKind::RetVal) --n;
  return n;
}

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

  const MemberInfo* m = nullptr;
  HRESULT hr = SelectMember(info, id, flags, &m);
  if (FAILED(hr)) return hr;
  if (m->paramCount > kMaxParams) return E_UNEXPECTED;
  if (CallDirect(*m, iface, *params, result, &hr)) return hr;
  (void)excep;
  return CallWithFrame(*m, iface, *params, result, argErr);
}
