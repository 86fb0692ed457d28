// Command-line words to VARIANTs.
#include "programs/yorozu/arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/codepage.h"

Argument::Argument() { VariantInit(&value); }

Argument::~Argument() {
  VariantClear(&value);
  if (target) VariantClear(target.get());
}

BSTR Utf8ToBstr(const std::string& text) {
  if (text.size() > 0x7FFFFFF0u) return nullptr;
  int n = text.empty() ? 0
                       : MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (b && n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), b, n);
  return b;
}

namespace {

bool ParseInteger(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 0);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ReadAll(const std::string& path, std::string* out) {
  if (path == "-") {
    std::ostringstream s;
    s << std::cin.rdbuf();
    *out = s.str();
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool MakeBytes(const std::string& bytes, VARIANT* v) {
  if (bytes.size() > 0xFFFFFFFFu) return false;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!psa) return false;
  if (!bytes.empty()) memcpy(psa->pvData, bytes.data(), bytes.size());
  v->vt = VT_ARRAY | VT_UI1;
  v->parray = psa;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A plain form (no ref:, no array) into v.
bool ParsePlain(const std::string& w, VARIANT* v, std::string* error, bool inArray) {
  auto starts = [&](const char* p) { return w.compare(0, strlen(p), p) == 0; };
  long long n;
  if (starts("s:")) {
    v->vt = VT_BSTR;
    v->bstrVal = Utf8ToBstr(w.substr(2));
  } else if (starts("i:") || starts("h:")) {
    bool shortForm = w[0] == 'h';
    long long lo = shortForm ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int32_t>::min();
    long long hi = shortForm ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int32_t>::max();
    if (!ParseInteger(w.substr(2), lo, hi, &n)) {
      *error = "not a " + std::string(shortForm ? "16" : "32") + "-bit integer: " + w;
      return false;
    }
    if (shortForm) {
      v->vt = VT_I2;
      v->iVal = static_cast<SHORT>(n);
    } else {
      v->vt = VT_I4;
      v->lVal = static_cast<LONG>(n);
    }
  } else if (starts("f:")) {
    errno = 0;
    char* end = nullptr;
    std::string t = w.substr(2);
    double d = strtod(t.c_str(), &end);
    if (t.empty() || *end || errno) {
      *error = "not a number: " + w;
      return false;
    }
    v->vt = VT_R8;
    v->dblVal = d;
  } else if (w == "b:true" || w == "b:false") {
    v->vt = VT_BOOL;
    v->boolVal = w == "b:true" ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (starts("b:")) {
    *error = "b: takes true or false: " + w;
    return false;
  } else if (starts("@")) {
    std::string bytes;
    if (!ReadAll(w.substr(1), &bytes)) {
      *error = "cannot read " + w.substr(1);
      return false;
    }
    if (!MakeBytes(bytes, v)) {
      *error = "out of memory reading " + w.substr(1);
      return false;
    }
  } else if (starts("x:")) {
    std::string hex = w.substr(2), bytes;
    if (hex.size() % 2) {
      *error = "odd number of hexadecimal digits: " + w;
      return false;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
      int a = HexDigit(hex[i]), b = HexDigit(hex[i + 1]);
      if (a < 0 || b < 0) {
        *error = "not hexadecimal: " + w;
        return false;
      }
      bytes.push_back(static_cast<char>(a * 16 + b));
    }
    MakeBytes(bytes, v);
  } else if (w == "empty") {
    v->vt = VT_EMPTY;
  } else if (w == "null") {
    v->vt = VT_NULL;
  } else if (w == "~") {
    v->vt = VT_ERROR;
    v->scode = DISP_E_PARAMNOTFOUND;
  } else if (!w.empty() && w[0] == '[') {
    *error = inArray ? "arrays do not nest: " + w : "an array ends with ]: " + w;
    return false;
  } else {
    v->vt = VT_BSTR;
    v->bstrVal = Utf8ToBstr(w);
  }
  return true;
}

bool ParseValue(const std::string& w, VARIANT* v, std::string* error) {
  if (w.size() >= 2 && w.front() == '[' && w.back() == ']') {
    std::vector<std::string> items;
    std::string inner = w.substr(1, w.size() - 2);
    if (!inner.empty()) {
      size_t start = 0;
      for (;;) {
        size_t comma = inner.find(',', start);
        items.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    if (!psa) {
      *error = "out of memory";
      return false;
    }
    auto* elems = static_cast<VARIANT*>(psa->pvData);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!ParsePlain(items[i], &elems[i], error, true)) {
        SafeArrayDestroy(psa);
        return false;
      }
    }
    v->vt = VT_ARRAY | VT_VARIANT;
    v->parray = psa;
    return true;
  }
  return ParsePlain(w, v, error, false);
}

}  // namespace

bool ParseArgument(const std::string& word, Argument* arg, std::string* error) {
  if (word.compare(0, 4, "ref:") == 0) {
    arg->target = std::make_unique<VARIANT>();
    VariantInit(arg->target.get());
    std::string rest = word.substr(4);
    if (!rest.empty() && !ParseValue(rest, arg->target.get(), error)) return false;
    arg->value.vt = VT_BYREF | VT_VARIANT;
    arg->value.pvarVal = arg->target.get();
    return true;
  }
  return ParseValue(word, &arg->value, error);
}
