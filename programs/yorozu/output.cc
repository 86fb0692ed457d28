// Printing values plainly and as JSON.
#include "programs/yorozu/output.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

namespace {

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string JsonString(const char16_t* s, size_t n) {
  std::string out = "\"";
  char esc[8];
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      snprintf(esc, sizeof esc, "\\u%04x", c);  // also keeps lone surrogates exact
      out += esc;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

const VARIANT& Deref(const VARIANT& v) {
  return (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) ? *v.pvarVal : v;
}

std::string Number(double d) {
  if (!std::isfinite(d)) return "null";
  char buf[40];
  snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

}  // namespace

std::string BstrToUtf8(const char16_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string JsonValue(const VARIANT& in) {
  const VARIANT& v = Deref(in);
  std::string vt = "{\"vt\":" + std::to_string(v.vt);
  switch (v.vt) {
    case VT_EMPTY: case VT_NULL: return vt + "}";
    case VT_I4: case VT_INT: return vt + ",\"int\":" + std::to_string(v.lVal) + "}";
    case VT_I2: return vt + ",\"int\":" + std::to_string(v.iVal) + "}";
    case VT_UI1: return vt + ",\"int\":" + std::to_string(v.bVal) + "}";
    case VT_UI4: case VT_UINT: return vt + ",\"int\":" + std::to_string(v.ulVal) + "}";
    case VT_I8: return vt + ",\"int\":" + std::to_string(v.llVal) + "}";
    case VT_ERROR: return vt + ",\"int\":" + std::to_string(v.scode) + "}";
    case VT_R8: case VT_DATE: return vt + ",\"num\":" + Number(v.dblVal) + "}";
    case VT_R4: return vt + ",\"num\":" + Number(v.fltVal) + "}";
    case VT_BOOL: return vt + ",\"bool\":" + (v.boolVal ? "true" : "false") + "}";
    case VT_BSTR: return vt + ",\"str\":" + JsonString(v.bstrVal, SysStringLen(v.bstrVal)) + "}";
    default: break;
  }
  if ((v.vt & VT_ARRAY) && v.parray && SafeArrayGetDim(v.parray) == 1) {
    SAFEARRAY* psa = v.parray;
    size_t n = psa->rgsabound[0].cElements;
    if (v.vt == (VT_ARRAY | VT_UI1)) {
      static const char* digits = "0123456789abcdef";
      std::string hex;
      hex.reserve(n * 2);
      auto* b = static_cast<const unsigned char*>(psa->pvData);
      for (size_t i = 0; i < n; ++i) {
        hex.push_back(digits[b[i] >> 4]);
        hex.push_back(digits[b[i] & 15]);
      }
      return vt + ",\"bytes\":\"" + hex + "\"}";
    }
    if (v.vt == (VT_ARRAY | VT_VARIANT)) {
      std::string out = vt + ",\"array\":[";
      auto* e = static_cast<const VARIANT*>(psa->pvData);
      for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + JsonValue(e[i]);
      return out + "]}";
    }
  }
  return vt + "}";
}

void PrintPlain(const VARIANT& in, FILE* out, FILE* bytesOut) {
  const VARIANT& v = Deref(in);
  switch (v.vt) {
    case VT_EMPTY: return;
    case VT_NULL: fputs("null\n", out); return;
    case VT_I4: case VT_INT: fprintf(out, "%" PRId32 "\n", v.lVal); return;
    case VT_I2: fprintf(out, "%d\n", v.iVal); return;
    case VT_UI1: fprintf(out, "%u\n", v.bVal); return;
    case VT_UI4: case VT_UINT: fprintf(out, "%" PRIu32 "\n", v.ulVal); return;
    case VT_I8: fprintf(out, "%" PRId64 "\n", v.llVal); return;
    case VT_ERROR: fprintf(out, "%" PRId32 "\n", v.scode); return;
    case VT_R8: case VT_DATE: fprintf(out, "%.17g\n", v.dblVal); return;
    case VT_R4: fprintf(out, "%.9g\n", v.fltVal); return;
    case VT_BOOL: fputs(v.boolVal ? "true\n" : "false\n", out); return;
    case VT_BSTR: {
      std::string s = BstrToUtf8(v.bstrVal, SysStringLen(v.bstrVal));
      fwrite(s.data(), 1, s.size(), out);
      fputc('\n', out);
      return;
    }
    default: break;
  }
  if ((v.vt & VT_ARRAY) && v.parray && SafeArrayGetDim(v.parray) == 1) {
    size_t n = v.parray->rgsabound[0].cElements;
    if (v.vt == (VT_ARRAY | VT_UI1)) {
      fwrite(v.parray->pvData, 1, n, bytesOut);
      fflush(bytesOut);
      return;
    }
    if (v.vt == (VT_ARRAY | VT_VARIANT)) {
      auto* e = static_cast<const VARIANT*>(v.parray->pvData);
      for (size_t i = 0; i < n; ++i) PrintPlain(e[i], out, bytesOut);
      return;
    }
  }
  fprintf(out, "(a value of variant type %u)\n", v.vt);
}
