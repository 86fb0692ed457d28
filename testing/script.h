// Test support: calling the component late bound, as a script does.
//
//   Script yz("Yorozu");                       // created through its class factory
//   Value r = yz.Call("Kconv", {Bytes("abc"), Long(5)});
//   EXPECT_EQ(r.hr, S_OK); EXPECT_EQ(r.Text(), "abc");
//
// Arguments are given in script order; Call passes them to Invoke last first. Values
// own their variants. Text is UTF-8 on the test side and UTF-16 in BSTRs.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/typelib.h"
#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "platform/owned.h"

namespace script {

inline BSTR Utf8Bstr(const std::string& s) {
  int n = s.empty() ? 0 : MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (n) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), b, n);
  return b;
}

inline std::string Utf8Of(BSTR b) {
  int units = static_cast<int>(SysStringLen(b));
  if (!units) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, b, units, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, b, units, s.data(), n, nullptr, nullptr);
  return s;
}

// An owned VARIANT (platform/owned.h) with the HRESULT of the call that produced it.
struct Value : Variant {
  HRESULT hr = S_OK;
  // The text of a VT_BSTR (UTF-8), "" otherwise.
  std::string Text() const { return v.vt == VT_BSTR ? Utf8Of(v.bstrVal) : std::string(); }
  LONG Long() const { return v.vt == VT_I4 ? v.lVal : 0; }
  // The bytes of a VT_ARRAY|VT_UI1.
  std::string Bytes() const {
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return {};
    return std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements);
  }
  // The texts of a VT_ARRAY|VT_VARIANT of strings.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray) return out;
    auto* e = static_cast<const VARIANT*>(v.parray->pvData);
    for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i)
      out.push_back(e[i].vt == VT_BSTR ? Utf8Of(e[i].bstrVal) : std::string());
    return out;
  }
};

inline Value Text(const std::string& s) {
  Value r;
  r.v.vt = VT_BSTR;
  r.v.bstrVal = Utf8Bstr(s);
  return r;
}
inline Value Long(LONG n) {
  Value r;
  r.v.vt = VT_I4;
  r.v.lVal = n;
  return r;
}
inline Value Bytes(const std::string& b) {
  Value r;
  r.v.vt = VT_ARRAY | VT_UI1;
  r.v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(b.size()));
  if (!b.empty()) memcpy(r.v.parray->pvData, b.data(), b.size());
  return r;
}
inline Value Missing() {
  Value r;
  r.v.vt = VT_ERROR;
  r.v.scode = DISP_E_PARAMNOTFOUND;
  return r;
}

// A by-reference argument: Call passes VT_BYREF|VT_VARIANT to target, which the method
// may change; read it back afterwards.
struct Ref {
  Value target;
};

class Script {
 public:
  // progid: "Yorozu", "Yorozu.Socket" or "Yorozu.FTP".
  explicit Script(const std::string& progid) {
    const CLSID& clsid = progid == "Yorozu.Socket" ? CLSID_Socket
                         : progid == "Yorozu.FTP"  ? CLSID_FTP
                                                   : CLSID_Yorozu;
    CreateComponentObject(clsid, nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp_));
  }
  ~Script() {
    if (disp_) disp_->Release();
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  IDispatch* get() const { return disp_; }

  // Calls a method (or gets a property) with the arguments in script order. refs are
  // by-reference arguments placed at the positions given in refPositions.
  Value Call(const std::string& name, std::initializer_list<Value> args = {},
             std::vector<std::pair<size_t, Ref*>> refs = {}) {
    return Invoke(name, args, refs, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  }
  // Puts a property.
  Value Put(const std::string& name, const Value& value) {
    return Invoke(name, {value}, {}, DISPATCH_PROPERTYPUT);
  }

 private:
  Value Invoke(const std::string& name, std::initializer_list<Value> args,
               std::vector<std::pair<size_t, Ref*>> refs, WORD flags) {
    Value result;
    BSTR n = Utf8Bstr(name);
    DISPID id;
    result.hr = disp_->GetIDsOfNames(IID_NULL, &n, 1, 0, &id);
    SysFreeString(n);
    if (FAILED(result.hr)) return result;
    std::vector<VARIANT> ordered;
    for (const Value& a : args) ordered.push_back(a.v);
    for (auto& [pos, ref] : refs) {
      VARIANT r;
      VariantInit(&r);
      r.vt = VT_BYREF | VT_VARIANT;
      r.pvarVal = &ref->target.v;
      ordered.insert(ordered.begin() + static_cast<long>(std::min(pos, ordered.size())), r);
    }
    std::vector<VARIANT> rgvarg(ordered.rbegin(), ordered.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS p{rgvarg.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                 static_cast<UINT>(rgvarg.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    UINT argErr = 0;
    result.hr = disp_->Invoke(id, IID_NULL, 0, flags, &p, &result.v, nullptr, &argErr);
    return result;
  }
  IDispatch* disp_ = nullptr;
};

}  // namespace script
