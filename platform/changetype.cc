// VariantChangeType: coercion between the variant types, with the parsing and
// formatting of numbers it needs.
#include "platform/oleauto.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/owned.h"

namespace {

// Windows rounds to the nearest integer, halves to even.
bool DoubleToInt64(double d, int64_t lo, int64_t hi, int64_t* out) {
  // NaN compares false against both bounds, so without this test it would pass the range check and
  // reach the cast.
  if (std::isnan(d)) return false;
  // Rounding comes before the range check: with hi 255, 255.4 becomes 255 and fits, while 255.5
  // becomes 256 and fails. Ties go to even, so 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return false;
  *out = static_cast<int64_t>(r);
  return true;
}

// Parses a number as automation reads text: spaces around, a sign, digits with an
// optional point and exponent, or &H / &O prefixed hexadecimal and octal.
bool ParseNumber(const OLECHAR* s, UINT len, double* out) {
  std::string t;
  t.reserve(len);
  for (UINT i = 0; i < len; ++i) {
    OLECHAR c = s[i];
    if (c == 0) break;
    if (c > 0x7F) {
      if (c == 0x3000) { t.push_back(' '); continue; }  // ideographic space
      if (c >= 0xFF10 && c <= 0xFF19) { t.push_back(static_cast<char>('0' + c - 0xFF10)); continue; }
      return false;
    }
    t.push_back(static_cast<char>(c));
  }
  size_t b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  size_t e = t.find_last_not_of(" \t\r\n");
  t = t.substr(b, e - b + 1);
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    for (size_t i = 2; i < t.size(); ++i) {
      int d;
      char c = t[i];
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      if (d >= base) return false;
      v = v * base + d;
      if (v > 0xFFFFFFFFull) return false;
    }
    // Like automation, a hex literal that fits 16 bits is a 16-bit value, else 32 bits.
    if (v <= 0xFFFF) *out = static_cast<int16_t>(v);
    else *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  for (char c : t)
    if (!(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
      return false;
  errno = 0;
  char* end = nullptr;
  double d = strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return false;
  if (errno == ERANGE && std::isinf(d)) return false;
  *out = d;
  return true;
}

bool EqualsNoCase(const OLECHAR* s, UINT len, const char* word) {
  size_t n = strlen(word);
  if (len != n) return false;
  for (size_t i = 0; i < n; ++i) {
    OLECHAR c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<OLECHAR>(c + 32);
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

BSTR AsciiToBstr(const char* s) {
  size_t n = strlen(s);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (!b) return nullptr;
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(s[i]);
  return b;
}

// The text of an infinity or a NaN as automation shows it, after the C runtime of
// Windows: "1.#INF", "-1.#INF", "-1.#IND" for the indefinite NaN that invalid
// arithmetic gives (sign set, only the quiet bit in the mantissa), "1.#QNAN" and
// "-1.#QNAN" for other quiet NaNs, "1.#SNAN" and "-1.#SNAN" for signalling ones.
void FormatNonFinite(double d, char* out, size_t size) {
  const char* sign = std::signbit(d) ? "-" : "";
  const char* kind = "INF";
  if (std::isnan(d)) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    const uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
    const uint64_t quiet = 0x8000000000000ull;
    if (!(mantissa & quiet)) kind = "SNAN";
    else if (std::signbit(d) && mantissa == quiet) kind = "IND";
    else kind = "QNAN";
  }
  snprintf(out, size, "%s1.#%s", sign, kind);
}

// Text of a double as automation shows it: up to 15 significant digits, no trailing
// zeros, exponent form "1E+20" for very large or small magnitudes.
void FormatDouble(double d, char* out, size_t size) {
  if (d == 0) { snprintf(out, size, "0"); return; }
  if (!std::isfinite(d)) { FormatNonFinite(d, out, size); return; }
  double a = std::fabs(d);
  if (a >= 1e15 || a < 1e-5) {
    snprintf(out, size, "%.14E", d);
    // Trim the mantissa's trailing zeros and the exponent's leading zeros: 1E+20.
    char* e = strchr(out, 'E');
    std::string mant(out, e), exp(e + 1);
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
    char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    snprintf(out, size, "%sE%c%s", mant.c_str(), sign, digits.c_str());
    return;
  }
  snprintf(out, size, "%.15G", d);
  if (strchr(out, '.')) {
    size_t n = strlen(out);
    while (n > 0 && out[n - 1] == '0') out[--n] = 0;
    if (n > 0 && out[n - 1] == '.') out[--n] = 0;
  }
}

// The numeric value of a plain (not byref) variant; false when it has none.
bool NumericValue(const VARIANT& v, double* d, int64_t* i, bool* isInt) {
  *isInt = true;
  // Only one of *i and *d is written, and *isInt tells which. Integers stay in *i so that large
  // 64-bit values keep every digit.
  switch (v.vt) {
    case VT_EMPTY: *i = 0; return true;
    case VT_I1: *i = v.cVal; return true;
    case VT_UI1: *i = v.bVal; return true;
    case VT_I2: *i = v.iVal; return true;
    case VT_UI2: *i = v.uiVal; return true;
    case VT_BOOL: *i = v.boolVal ? -1 : 0; return true;
    case VT_I4: case VT_INT: *i = v.lVal; return true;
    case VT_UI4: case VT_UINT: *i = v.ulVal; return true;
    case VT_I8: *i = v.llVal; return true;
    case VT_UI8:
      // Values above INT64_MAX do not fit *i and go on as a double, which may round them.
      if (v.ullVal > static_cast<uint64_t>(INT64_MAX)) { *isInt = false; *d = static_cast<double>(v.ullVal); return true; }
      *i = static_cast<int64_t>(v.ullVal);
      return true;
    case VT_R4: *isInt = false; *d = v.fltVal; return true;
    case VT_R8: case VT_DATE: *isInt = false; *d = v.dblVal; return true;
    // Currency is stored in ten-thousandths: 12345 is 1.2345.
    case VT_CY: *isInt = false; *d = static_cast<double>(v.cyVal.int64) / 10000.0; return true;
    default: return false;
  }
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  Variant held;  // the source without its reference, cleared on every way out
  VARIANT& in = held.v;
  HRESULT hr = VariantCopyInd(&in, src);
  if (FAILED(hr)) return hr;

  VARIANT out;
  VariantInit(&out);
  if (in.vt == vt) {
    hr = VariantCopy(&out, &in);
    if (FAILED(hr)) return hr;
  } else if ((in.vt & VT_ARRAY) || (vt & VT_ARRAY) || in.vt == VT_ERROR || vt == VT_ERROR ||
             in.vt == VT_DISPATCH || in.vt == VT_UNKNOWN || vt == VT_DISPATCH ||
             vt == VT_UNKNOWN) {
    return DISP_E_TYPEMISMATCH;
  } else if (vt == VT_EMPTY) {
    // anything converts to empty
  } else if (in.vt == VT_NULL) {
    if (vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    out.vt = VT_NULL;
  } else if (vt == VT_NULL) {
    out.vt = VT_NULL;
  } else if (vt == VT_BSTR) {
    char buf[64];
    double d = 0;
    int64_t i = 0;
    bool isInt;
    if (in.vt == VT_BOOL) {
      // Its number unless the caller asks for the words, as oleaut32 converts it.
      if (flags & VARIANT_ALPHABOOL) snprintf(buf, sizeof buf, "%s", in.boolVal ? "True" : "False");
      else snprintf(buf, sizeof buf, "%d", in.boolVal);
    } else if (!NumericValue(in, &d, &i, &isInt)) {
      return DISP_E_TYPEMISMATCH;
    } else if (in.vt == VT_EMPTY) {
      buf[0] = 0;
    } else if (isInt) {
      snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i));
    } else {
      FormatDouble(d, buf, sizeof buf);
    }
    out.bstrVal = AsciiToBstr(buf);
    if (!out.bstrVal) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
  } else {
    double d = 0;
    int64_t i = 0;
    bool isInt = true;
    if (in.vt == VT_BSTR) {
      UINT len = SysStringLen(in.bstrVal);
      if (vt == VT_BOOL && EqualsNoCase(in.bstrVal, len, "true")) {
        i = -1;
      } else if (vt == VT_BOOL && EqualsNoCase(in.bstrVal, len, "false")) {
        i = 0;
      } else {
        if (!ParseNumber(in.bstrVal, len, &d)) return DISP_E_TYPEMISMATCH;
        isInt = false;
      }
    } else if (!NumericValue(in, &d, &i, &isInt)) {
      return DISP_E_TYPEMISMATCH;
    }
    auto toInt = [&](int64_t lo, int64_t hi, int64_t* r) {
      if (isInt) {
        if (i < lo || i > hi) return false;
        *r = i;
        return true;
      }
      return DoubleToInt64(d, lo, hi, r);
    };
    int64_t r = 0;
    out.vt = vt;
    switch (vt) {
      case VT_I1: if (!toInt(-128, 127, &r)) return DISP_E_OVERFLOW; out.cVal = static_cast<char>(r); break;
      case VT_UI1: if (!toInt(0, 255, &r)) return DISP_E_OVERFLOW; out.bVal = static_cast<BYTE>(r); break;
      case VT_I2: if (!toInt(INT16_MIN, INT16_MAX, &r)) return DISP_E_OVERFLOW; out.iVal = static_cast<SHORT>(r); break;
      case VT_UI2: if (!toInt(0, UINT16_MAX, &r)) return DISP_E_OVERFLOW; out.uiVal = static_cast<USHORT>(r); break;
      case VT_I4: case VT_INT:
        if (!toInt(INT32_MIN, INT32_MAX, &r)) return DISP_E_OVERFLOW;
        out.lVal = static_cast<LONG>(r);
        break;
      case VT_UI4: case VT_UINT:
        if (!toInt(0, UINT32_MAX, &r)) return DISP_E_OVERFLOW;
        out.ulVal = static_cast<ULONG>(r);
        break;
      case VT_I8: if (!toInt(INT64_MIN, INT64_MAX, &r)) return DISP_E_OVERFLOW; out.llVal = r; break;
      case VT_UI8:
        if (!toInt(0, INT64_MAX, &r)) return DISP_E_OVERFLOW;
        out.ullVal = static_cast<ULONGLONG>(r);
        break;
      case VT_BOOL: out.boolVal = (isInt ? i != 0 : d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_R4: {
        double x = isInt ? static_cast<double>(i) : d;
        if (std::fabs(x) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(x);
        break;
      }
      case VT_R8: case VT_DATE: out.dblVal = isInt ? static_cast<double>(i) : d; break;
      case VT_CY: {
        double x = (isInt ? static_cast<double>(i) : d) * 10000.0;
        if (!DoubleToInt64(x, INT64_MIN / 2, INT64_MAX / 2, &r)) return DISP_E_OVERFLOW;
        out.cyVal.int64 = r;
        break;
      }
      default: return DISP_E_TYPEMISMATCH;
    }
  }
  if (dest == src) {
    // The source is replaced; when it was a reference, what it referred to stays.
    if (!(dest->vt & VT_BYREF)) VariantClear(dest);
  } else {
    hr = VariantClear(dest);
    if (FAILED(hr)) {
      VariantClear(&out);
      return hr;
    }
  }
  *dest = out;
  return S_OK;
}
