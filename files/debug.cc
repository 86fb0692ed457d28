// Debug and DebugClear: appending diagnostics to the debug viewer (the debug console file
// here, the system's debug output and the console on Windows).
#include "files/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "core/sjis.h"
#include "platform/debug_console.h"
#include "platform/owned.h"

namespace {

// Nesting deeper than this (arrays of variants holding arrays) is shown as invalid, so
// that no input can exhaust the stack.
constexpr int kMaxNesting = 32;

void AppendText(HANDLE fd, const std::string& text) {
  // One write per piece: appends of concurrent callers never interleave inside it (a
  // piece of 1 GiB and more goes in parts of 1 GiB).
  constexpr size_t kPart = size_t{1} << 30;
  for (size_t done = 0; done < text.size();) {
    const size_t n = text.size() - done < kPart ? text.size() - done : kPart;
    if (!WriteDebugViewer(fd, text.data() + done, static_cast<DWORD>(n))) return;
    done += n;
  }
}

void AppendDump(HANDLE fd, const unsigned char* data, size_t size) {
  // Each line by itself, as the viewer receives them.
  std::string all = HexDump(data, size);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find("\r\n", start);
    end = end == std::string::npos ? all.size() : end + 2;
    AppendText(fd, all.substr(start, end - start));
    start = end;
  }
}

void Append(HANDLE fd, const VARIANT& value, LONG opt, UINT codepage, int depth);

void AppendArray(HANDLE fd, SAFEARRAY* psa, VARTYPE element, LONG opt, UINT codepage, int depth) {
  LONG lo, hi;
  void* data;
  if (!psa || SafeArrayGetDim(psa) != 1 || depth >= kMaxNesting) {
    AppendText(fd, "  invalid array\r\n");
    return;
  }
  if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi)) ||
      FAILED(SafeArrayAccessData(psa, &data)))
    return;
  size_t count = hi >= lo ? static_cast<size_t>(static_cast<int64_t>(hi) - lo + 1) : 0;
  if (element == VT_UI1) {
    AppendDump(fd, static_cast<const unsigned char*>(data), count);
  } else {
    ULONG size = SafeArrayGetElemsize(psa);
    for (size_t i = 0; i < count; ++i) {
      const char* at = static_cast<const char*>(data) + i * size;
      VARIANT e;
      VariantInit(&e);
      if (element == VT_VARIANT) {
        Append(fd, *reinterpret_cast<const VARIANT*>(at), opt, codepage, depth + 1);
        continue;
      }
      // Elements of other types are taken as variants of that type (no copy made).
      e.vt = element;
      if (size > sizeof e.llVal) break;
      memcpy(&e.llVal, at, size);
      Append(fd, e, opt, codepage, depth + 1);
    }
  }
  SafeArrayUnaccessData(psa);
}

void Append(HANDLE fd, const VARIANT& value, LONG opt, UINT codepage, int depth) {
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  char number[512];
  std::string text;
  switch (v->vt) {
    case VT_I2:
      snprintf(number, sizeof number, "%d\r\n", v->iVal);
      text = number;
      break;
    case VT_I4:
      snprintf(number, sizeof number, "%d\r\n", static_cast<int>(v->lVal));
      text = number;
      break;
    case VT_R4:
    case VT_R8:
      snprintf(number, sizeof number, "%f\r\n", v->vt == VT_R4 ? static_cast<double>(v->fltVal) : v->dblVal);
      text = number;
      break;
    case VT_BSTR: {
      char* s = BstrToHeapNarrow(v->bstrVal, codepage);
      if (!s) return;
      text = s;
      free(s);
      if (opt == 1) {
        AppendDump(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return;
      }
      text += "\r\n";
      AppendText(fd, text);
      return;
    }
    default:
      if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF)) AppendArray(fd, v->parray, v->vt & VT_TYPEMASK, opt, codepage, depth);
      return;
  }
  if (opt == 1) AppendDump(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  else AppendText(fd, text);
}

}  // namespace

std::string HexDump(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t line = 0; line < size; line += 16) {
    size_t n = size - line < 16 ? size - line : 16;
    char head[8];
    snprintf(head, sizeof head, "%05X ", static_cast<unsigned>(line % 0x100000));
    out += head;
    for (size_t i = 0; i < n; ++i) {
      out += kDigits[data[line + i] >> 4];
      out += kDigits[data[line + i] & 15];
      out += ' ';
    }
    out.append(55 - (6 + 3 * n), ' ');
    std::string chars;
    for (size_t i = 0; i < n; ++i) chars += data[line + i] > 31 ? static_cast<char>(data[line + i]) : '.';
    unsigned char last = data[line + n - 1];
    if (last >= 0x80) {
      unsigned char before = n >= 2 ? data[line + n - 2] : 0;
      if (before < 0x80) {
        chars[n - 1] = '.';
      } else if (!IsSjisLead(before)) {
        chars[n - 1] = '.';
        chars[n - 2] = '.';
      }
    }
    out += chars;
    out += "\r\n";
  }
  return out;
}

// Appends the text of vstr to the debug viewer when there is one (see debug.h).
HRESULT Yorozu::Debug(VARIANT vstr, LONG opt) {
  UniqueHandle console(OpenDebugViewer(false));
  if (console.valid()) Append(console.get(), vstr, opt, CodePageValue(), 0);
  return S_OK;
}

HRESULT Yorozu::DebugClear(LONG* pVal) {
  UniqueHandle emptied(OpenDebugViewer(true));  // emptied on opening, closed at once
  return S_OK;
}
