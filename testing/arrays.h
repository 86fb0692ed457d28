// Test support: building the arrays scripts pass, as owned script::Values.
//
//   Value a = VariantArray({Long(1), Text("a")});          // VT_ARRAY|VT_VARIANT
//   Value s = StringArray({"b", "a"});                     // of VT_BSTR variants
//   Value t = BstrArray({"z", "y"});                       // VT_ARRAY|VT_BSTR
//
// Texts are UTF-8 unless a code page is given; arrays are one-dimensional from 0.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "testing/script.h"

namespace script {

// The BSTR of text in the code page (CP_UTF8 by default); the caller frees it.
inline BSTR BstrIn(const std::string& text, UINT codepage = CP_UTF8) {
  if (codepage == CP_UTF8) return Utf8Bstr(text);
  int n = text.empty() ? 0 : MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (n) MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), b, n);
  return b;
}

// An array of variants, each a copy of the item.
inline Value VariantArray(std::initializer_list<Value> items) {
  Value r;
  r.v.vt = VT_ARRAY | VT_VARIANT;
  r.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  auto* e = static_cast<VARIANT*>(r.v.parray->pvData);
  size_t i = 0;
  for (const Value& it : items) VariantCopy(&e[i++], &it.v);
  return r;
}

// An array of variants holding the texts as strings.
inline Value StringArray(const std::vector<std::string>& texts, UINT codepage = CP_UTF8) {
  Value r;
  r.v.vt = VT_ARRAY | VT_VARIANT;
  r.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(texts.size()));
  auto* e = static_cast<VARIANT*>(r.v.parray->pvData);
  for (size_t i = 0; i < texts.size(); ++i) {
    e[i].vt = VT_BSTR;
    e[i].bstrVal = BstrIn(texts[i], codepage);
  }
  return r;
}

// An array of BSTRs (not variants) holding the texts.
inline Value BstrArray(const std::vector<std::string>& texts, UINT codepage = CP_UTF8) {
  Value r;
  r.v.vt = VT_ARRAY | VT_BSTR;
  r.v.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  auto* e = static_cast<BSTR*>(r.v.parray->pvData);
  for (size_t i = 0; i < texts.size(); ++i) e[i] = BstrIn(texts[i], codepage);
  return r;
}

}  // namespace script
