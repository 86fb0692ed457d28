// sprintf: one value formatted by a C printf format that the format checker
// (text/printf_format.h) accepts for its type. Inside class Yorozu the name sprintf is a
// method, so the C library is called as ::snprintf.
#include <cstdint>
#include <cstdio>

#include "core/boundary.h"
#include "core/objects.h"
#include "text/printf_format.h"

namespace {

constexpr size_t kSprintfBuffer = 4096;

// The one value of sprintf, taken from its variant.
struct SprintfValue {
  ValueKind kind = ValueKind::Integer;
  LONG integer = 0;
  double real = 0;
  BSTR string = nullptr;
};

// False for the types sprintf does not accept (and for by-reference variants that
// point nowhere).
bool TakeValue(const VARIANT& args, SprintfValue* value) {
  const VARIANT* v = &args;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    v = v->pvarVal;  // one level
    if (!v) return false;
  }
  if (v->vt & VT_ARRAY) return false;
  bool byref = (v->vt & VT_BYREF) != 0;
  if (byref && !v->byref) return false;
  switch (v->vt & ~VT_BYREF) {
    case VT_I2:
      value->integer = byref ? *v->piVal : v->iVal;
      return true;
    case VT_I4:
      value->integer = byref ? *v->plVal : v->lVal;
      return true;
    case VT_R4:
      value->kind = ValueKind::Double;
      value->real = byref ? *static_cast<const float*>(v->byref) : v->fltVal;
      return true;
    case VT_R8:
      value->kind = ValueKind::Double;
      value->real = byref ? *v->pdblVal : v->dblVal;
      return true;
    case VT_BSTR:
      value->kind = ValueKind::String;
      value->string = byref ? *v->pbstrVal : v->bstrVal;
      return true;
    default:
      return false;
  }
}

// Formats with the C library, passing the value as the C type its conversion reads.
// The value is a 32-bit automation long whatever the size prefix: a wider C type gets
// it sign-extended for d and i, and as the unsigned 32-bit number for o, u, x and X
// (so "%lx" of -1 is "ffffffff", as with a 32-bit long).
void FormatValue(char* buf, const char* format, const FormatCheck& check, const SprintfValue& value,
                 const char* string) {
  int n = 0;
  const bool isSigned = check.conversion == 'd' || check.conversion == 'i';
  const long long wide = isSigned ? static_cast<long long>(value.integer)
                                  : static_cast<long long>(static_cast<uint32_t>(value.integer));
  switch (value.kind) {
    case ValueKind::Integer:
      if (check.size == SizePrefix::Long)
        n = ::snprintf(buf, kSprintfBuffer, format, static_cast<long>(wide));
      else if (check.size == SizePrefix::LongLong)
        n = ::snprintf(buf, kSprintfBuffer, format, wide);
      else
        n = ::snprintf(buf, kSprintfBuffer, format, static_cast<int>(value.integer));
      break;
    case ValueKind::Double:
      n = ::snprintf(buf, kSprintfBuffer, format, value.real);
      break;
    case ValueKind::String:
      n = ::snprintf(buf, kSprintfBuffer, format, string);
      break;
  }
  if (n < 0) buf[0] = 0;
}

}  // namespace

HRESULT Yorozu::sprintf(BSTR format, VARIANT args, BSTR* pVal) {
  NarrowArg fmt(format, CodePageValue());
  if (fmt.size() == 0) {
    *pVal = NarrowToBstr("", CodePageValue());
    return S_OK;
  }
  SprintfValue value;
  if (!TakeValue(args, &value)) return E_FAIL;
  FormatCheck check = CheckFormat(fmt.text(), value.kind);
  if (!check.ok) return E_FAIL;
  NarrowArg string(value.kind == ValueKind::String ? value.string : nullptr, CodePageValue());
  char buf[kSprintfBuffer];
  FormatValue(buf, fmt.text(), check, value, string.get() ? string.get() : "(null)");
  *pVal = NarrowToBstr(buf, CodePageValue());
  return S_OK;
}

