// Late binding over a table that describes a dual interface.
//
// An interface is described once, as a list of members; every member is
//   M(DISPID, KIND, Name, CxxName, (PARAM, PARAM, ...))
// with KIND one of FUNC, PROPGET, PROPPUT and each PARAM one of
//   (IN, BSTR, name)  (IN, LONG, name)  (IN, VARIANT, name)
//   (OPT, LONG, name, default)  (OPT, BSTR, name, "")
//   (INOUT, VARIANT, name)  (OUT, VARIANT, name)  (RETVAL, BSTR|LONG|VARIANT, name)
// From that one list the interface's pure virtual methods (YZ_DECLARE_MEMBERS), the
// dispatch table (YZ_MEMBER_INFO) and the forwarding of each vtable entry
// (YZ_PARAM_DECLS / YZ_PARAM_NAMES) are generated, so the vtable and the dispatch table
// cannot drift apart.
//
// DispInvoke implements IDispatch::Invoke over such a table: arguments in DISPPARAMS
// order (last first), named arguments by parameter index, coercion with
// VariantChangeType (failure: its HRESULT and *puArgErr = the argument's index), missing
// optional arguments (absent, or VT_ERROR with DISP_E_PARAMNOTFOUND) filled with their
// defaults, [in,out] and [out] VARIANTs passed by reference, and the member's HRESULT
// returned as it is. DispGetIDsOfNames is case-insensitive.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/unknwn.h"

// --- Preprocessor machinery --------------------------------------------------------
#define YZ_PARENS ()
#define YZ_EXPAND(...) YZ_EXPAND4(YZ_EXPAND4(YZ_EXPAND4(YZ_EXPAND4(__VA_ARGS__))))
#define YZ_EXPAND4(...) YZ_EXPAND3(YZ_EXPAND3(YZ_EXPAND3(YZ_EXPAND3(__VA_ARGS__))))
#define YZ_EXPAND3(...) YZ_EXPAND2(YZ_EXPAND2(YZ_EXPAND2(YZ_EXPAND2(__VA_ARGS__))))
#define YZ_EXPAND2(...) YZ_EXPAND1(YZ_EXPAND1(YZ_EXPAND1(YZ_EXPAND1(__VA_ARGS__))))
#define YZ_EXPAND1(...) __VA_ARGS__
// YZ_FOR_EACH(m, a, b, c) -> m(a), m(b), m(c)
#define YZ_FOR_EACH(macro, ...) __VA_OPT__(YZ_EXPAND(YZ_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define YZ_FOR_EACH_STEP(macro, a1, ...) \
  macro(a1) __VA_OPT__(, YZ_FOR_EACH_AGAIN YZ_PARENS(macro, __VA_ARGS__))
#define YZ_FOR_EACH_AGAIN() YZ_FOR_EACH_STEP
#define YZ_UNPAREN(...) __VA_ARGS__

// One parameter tuple as a C++ declaration, as a name, as a ParamInfo.
#define YZ_PDECL(p) YZ_PDECL_ p
#define YZ_PDECL_(kind, ...) YZ_PDECL_##kind(__VA_ARGS__)
#define YZ_PDECL_IN(type, name) type name
#define YZ_PDECL_OPT(type, name, def) type name
#define YZ_PDECL_INOUT(type, name) type* name
#define YZ_PDECL_OUT(type, name) type* name
#define YZ_PDECL_RETVAL(type, name) type* name
#define YZ_PNAME(p) YZ_PNAME_ p
#define YZ_PNAME_(kind, type, name, ...) name
#define YZ_PINFO(p) YZ_PINFO_ p
#define YZ_PINFO_(kind, ...) YZ_PINFO_##kind(__VA_ARGS__)
#define YZ_PINFO_IN(type, name) ::ParamInfo{#name, ::VtOf<type>(), ::ParamKind::In, 0}
#define YZ_PINFO_OPT(type, name, def) ::ParamInfo{#name, ::VtOf<type>(), ::ParamKind::Opt, ::DefaultOf(def)}
#define YZ_PINFO_INOUT(type, name) ::ParamInfo{#name, VT_VARIANT, ::ParamKind::InOut, 0}
#define YZ_PINFO_OUT(type, name) ::ParamInfo{#name, VT_VARIANT, ::ParamKind::Out, 0}
#define YZ_PINFO_RETVAL(type, name) ::ParamInfo{#name, ::VtOf<type>(), ::ParamKind::RetVal, 0}

// (BSTR a, LONG b, VARIANT* c) and (a, b, c) of a member's parameter list.
#define YZ_PARAM_DECLS(params) (YZ_FOR_EACH(YZ_PDECL, YZ_UNPAREN params))
#define YZ_PARAM_NAMES(params) (YZ_FOR_EACH(YZ_PNAME, YZ_UNPAREN params))

// The results of a call made ready before the member runs: E_POINTER for a null result
// pointer, else the result set empty (a null BSTR, 0, VT_EMPTY). The forwarding of each
// vtable entry does this once, so members find their [out,retval] pointer valid and
// empty and need not check it.
inline HRESULT PrepareResult(BSTR* p) {
  if (!p) return E_POINTER;
  *p = nullptr;
  return S_OK;
}
inline HRESULT PrepareResult(LONG* p) {
  if (!p) return E_POINTER;
  *p = 0;
  return S_OK;
}
inline HRESULT PrepareResult(VARIANT* p) {
  if (!p) return E_POINTER;
  VariantInit(p);
  return S_OK;
}
inline HRESULT FirstFailure(std::initializer_list<HRESULT> codes) {
  for (HRESULT hr : codes)
    if (FAILED(hr)) return hr;
  return S_OK;
}
#define YZ_PPREP(p) YZ_PPREP_ p
#define YZ_PPREP_(kind, ...) YZ_PPREP_##kind(__VA_ARGS__)
#define YZ_PPREP_IN(type, name) S_OK
#define YZ_PPREP_OPT(type, name, def) S_OK
#define YZ_PPREP_INOUT(type, name) S_OK
#define YZ_PPREP_OUT(type, name) S_OK
#define YZ_PPREP_RETVAL(type, name) ::PrepareResult(name)
#define YZ_PREPARE_RESULTS(params) ::FirstFailure({YZ_FOR_EACH(YZ_PPREP, YZ_UNPAREN params)})

// The member's HRESULT once it has run: a string result that could not be made (a
// null BSTR, also inside a VT_BSTR variant: NarrowToBstr gives null only when the BSTR
// cannot be had, for want of memory or for more text than a BSTR holds) fails the call
// with E_OUTOFMEMORY and an empty result, so that no method answers such a result as
// an empty string with success.
inline HRESULT FinishResult(HRESULT hr, BSTR* p) { return SUCCEEDED(hr) && !*p ? E_OUTOFMEMORY : hr; }
inline HRESULT FinishResult(HRESULT hr, LONG*) { return hr; }
inline HRESULT FinishResult(HRESULT hr, VARIANT* p) {
  if (FAILED(hr) || p->vt != VT_BSTR || p->bstrVal) return hr;
  VariantInit(p);
  return E_OUTOFMEMORY;
}
struct NoResult {};
inline HRESULT FinishResult(HRESULT hr, NoResult) { return hr; }
template <class... Results>
HRESULT FinishResults(HRESULT hr, Results... results) {
  ((hr = FinishResult(hr, results)), ...);
  return hr;
}
#define YZ_PFIN(p) YZ_PFIN_ p
#define YZ_PFIN_(kind, ...) YZ_PFIN_##kind(__VA_ARGS__)
#define YZ_PFIN_IN(type, name) ::NoResult{}
#define YZ_PFIN_OPT(type, name, def) ::NoResult{}
#define YZ_PFIN_INOUT(type, name) ::NoResult{}
#define YZ_PFIN_OUT(type, name) ::NoResult{}
#define YZ_PFIN_RETVAL(type, name) name
#define YZ_PFIN_LIST(...) __VA_OPT__(, YZ_FOR_EACH(YZ_PFIN, __VA_ARGS__))
#define YZ_FINISH_RESULTS(hr, params) ::FinishResults(hr YZ_PFIN_LIST params)

// Inside an interface's struct: one pure virtual method per member, in list order.
#define YZ_DECLARE_MEMBER(dispid, kind, name, cxx, params) \
  STDMETHOD(cxx) YZ_PARAM_DECLS(params) = 0;

// --- Tables -----------------------------------------------------------------------

enum class ParamKind : uint8_t { In, Opt, InOut, Out, RetVal };

struct ParamInfo {
  const char* name;
  VARTYPE vt;        // VT_BSTR, VT_I4 or VT_VARIANT (for [in,out]/[out]: the referenced type)
  ParamKind kind;
  LONG defaultLong;  // the default of an optional long; an optional BSTR defaults to ""
};

struct MemberInfo {
  DISPID dispid;
  INVOKEKIND invkind;
  const char* name;
  const ParamInfo* params;  // every parameter, the [out,retval] one last when there is one
  int paramCount;
  // Calls the member through the interface's vtable. args holds one VARIANT per
  // parameter in declaration order: coerced values for [in], VT_BYREF to the target
  // for [in,out], [out] and [out,retval].
  HRESULT (*call)(void* iface, VARIANT* args);
};

struct InterfaceInfo {
  const char* name;       // "IYorozu"
  const char* help;       // "IYorozu Interface"
  const IID* iid;
  const MemberInfo* members;
  int memberCount;
  // Help string of a member: prefix + name for methods, for properties the other
  // prefix, unless the table gives an exception (see MemberHelp).
  const char* methodHelpPrefix;
  const char* propertyHelpPrefix;
  const char* (*helpOverride)(const MemberInfo&);  // null, or a text for that member
};

template <class T> constexpr VARTYPE VtOf();
template <> constexpr VARTYPE VtOf<BSTR>() { return VT_BSTR; }
template <> constexpr VARTYPE VtOf<LONG>() { return VT_I4; }
template <> constexpr VARTYPE VtOf<VARIANT>() { return VT_VARIANT; }
// An integer default of any integer type: a literal 0 is also a null pointer constant,
// which a plain LONG overload would leave ambiguous where LONG is not int (Windows).
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
constexpr LONG DefaultOf(T v) { return static_cast<LONG>(v); }
constexpr LONG DefaultOf(const char*) { return 0; }

// Extracts a member's argument of type T from its prepared VARIANT.
template <class T> T ArgOf(VARIANT& v);
template <> inline BSTR ArgOf<BSTR>(VARIANT& v) { return v.bstrVal; }
template <> inline LONG ArgOf<LONG>(VARIANT& v) { return v.lVal; }
template <> inline VARIANT ArgOf<VARIANT>(VARIANT& v) { return v; }
template <> inline VARIANT* ArgOf<VARIANT*>(VARIANT& v) { return v.pvarVal; }
template <> inline BSTR* ArgOf<BSTR*>(VARIANT& v) { return v.pbstrVal; }
template <> inline LONG* ArgOf<LONG*>(VARIANT& v) { return v.plVal; }

template <auto Member> struct MemberCall;
template <class C, class... A, HRESULT (C::*Member)(A...)>
struct MemberCall<Member> {
  static HRESULT Call(void* iface, VARIANT* args) {
    return Invoke(static_cast<C*>(iface), args, std::index_sequence_for<A...>{});
  }
  template <size_t... I>
  static HRESULT Invoke(C* self, VARIANT* args, std::index_sequence<I...>) {
    return (self->*Member)(ArgOf<A>(args[I])...);
  }
};

// One MemberInfo of interface I (used inside a braced list of members).
#define YZ_MEMBER_INFO(iface, dispid, kind, name, cxx, params)                       \
  [] {                                                                               \
    static const ::ParamInfo p[] = {YZ_FOR_EACH(YZ_PINFO, YZ_UNPAREN params)};      \
    return ::MemberInfo{dispid, ::YzKind_##kind, #name, p,                           \
                        static_cast<int>(sizeof p / sizeof p[0]),                    \
                        &::MemberCall<&iface::cxx>::Call};                           \
  }()
constexpr INVOKEKIND YzKind_FUNC = INVOKE_FUNC;
constexpr INVOKEKIND YzKind_PROPGET = INVOKE_PROPERTYGET;
constexpr INVOKEKIND YzKind_PROPPUT = INVOKE_PROPERTYPUT;

// The parameters a caller gives a member: all of them but the [out,retval] one.
int InputCount(const MemberInfo& m);

// The help string of a member, as UTF-8 text.
std::string MemberHelp(const InterfaceInfo& info, const MemberInfo& m);

// IDispatch::GetIDsOfNames over a table: names[0] is the member, further names its
// parameters (their DISPIDs are their 0-based positions). Unknown names give
// DISP_E_UNKNOWNNAME with DISPID_UNKNOWN in their slots.
HRESULT DispGetIDsOfNames(const InterfaceInfo& info, LPOLESTR* names, UINT count,
                          DISPID* ids);

// IDispatch::Invoke over a table, calling the member on iface (the interface pointer
// the table's member pointers belong to).
HRESULT DispInvoke(const InterfaceInfo& info, void* iface, DISPID id, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr);

// A new ITypeInfo (reference count 1) that describes the table: GetTypeAttr,
// GetFuncDesc, GetNames, GetIDsOfNames, GetDocumentation and the Release functions;
// the rest answer E_NOTIMPL.
HRESULT CreateTableTypeInfo(const InterfaceInfo& info, ITypeInfo** out);
