// Printing values plainly and as JSON.
#include "programs/yorozu/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/codepage.h"

namespace {

// Copies the units of s[0..n) below 0x80 into d as bytes, up to the first other one;
// returns how many. Sixteen at a time.
size_t NarrowAscii(const OLECHAR* s, size_t n, char* d) {
  // Shared by both loops: the vector loop leaves it at a multiple of 16, and the one below handles
  // the tail or finds the exact unit to stop at.
  size_t i = 0;
#if defined(__SSE2__)
  // Covers the bits above the low seven; a unit with one of them set is 0x80 or more.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; n - i >= 16; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    // The two halves are ORed, so one test covers 16 units; 0xFFFF means that no high bit was set
    // in any of them.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xFFFF)
      break;
    // Packing saturates values above 255, but units here are below 0x80, so each comes out
    // unchanged.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
  }
#endif
  while (i < n && s[i] < 0x80) {
    d[i] = static_cast<char>(s[i]);
    ++i;
  }
  return i;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+3042 takes this branch: 0xE0 | 3, 0x80 | 1 and 0x80 | 2 give E3 81 82.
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

std::string JsonString(const OLECHAR* s, size_t n) {
  std::string out = "\"";
  char esc[8];
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600.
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

// Follows one level of reference and copies nothing, so the result is valid only as long as the
// argument.
const VARIANT& Deref(const VARIANT& v) {
  return (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) ? *v.pvarVal : v;
}

std::string Number(double d) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(d)) return "null";
  char buf[40];
  snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

}  // namespace

std::string BstrToUtf8(const OLECHAR* s, size_t n) {
  std::string out;
  // The converter takes its sizes as int, so n * 3 has to fit; longer input gives an empty string.
  if (n == 0 || n > 0x7FFFFFFF / 3) return out;
  out.resize(n * 3);
  int m = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), out.data(), static_cast<int>(n * 3), nullptr, nullptr);
  out.resize(m > 0 ? static_cast<size_t>(m) : 0);
  return out;
}

// Describes the value behind a reference, so "vt" is the inner type. A type without a case below
// yields "vt" alone.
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
    // A null BSTR has length 0 and prints as "".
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
      // Recurses, so each element carries its own "vt" and an array inside an array is written out
      // too.
      for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + JsonValue(e[i]);
      return out + "]}";
    }
  }
  return vt + "}";
}

// The descriptor stays the caller's: the sink flushes but does not close it.
OutputSink::OutputSink(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

OutputSink::~OutputSink() { Flush(); }

void OutputSink::Reserve(size_t n) {
  constexpr size_t kFlushAt = 1 << 20;
  // With 900000 bytes held and 200000 wanted, the sum passes 1048576, so the buffer is emptied
  // first. Afterwards n bytes are free behind used_.
  if (used_ + n > kFlushAt && used_ > 0) Flush();
  if (buffer_.size() < used_ + n) buffer_.resize(std::max(used_ + n, kFlushAt));
}

void OutputSink::Write(const void* data, size_t n) {
  if (n == 0) return;
  last_ = static_cast<const unsigned char*>(data)[n - 1];
  if (n >= (1 << 20)) {  // large blocks go out directly, after what is buffered
    // What is buffered must leave first, or the large block would overtake it.
    Flush();
    WriteOut(static_cast<const char*>(data), n);
    return;
  }
  Reserve(n);
  memcpy(buffer_.data() + used_, data, n);
  used_ += n;
}

void OutputSink::Text(const char* s) { Write(s, strlen(s)); }

void OutputSink::Utf16(const OLECHAR* s, size_t units) {
  // At most 3 bytes a unit (a surrogate pair gives 4 for 2); converted in slices so that
  // a huge string needs no huge buffer. ASCII is narrowed here; from the first other
  // unit on, the slice goes to the converter.
  constexpr size_t kSlice = 1 << 18;
  while (units > 0) {
    size_t take = std::min(units, kSlice);
    if (take < units && s[take - 1] >= 0xD800 && s[take - 1] <= 0xDBFF) --take;  // keep pairs
    // May resize and so move the buffer, which is why d is taken only afterwards.
    Reserve(take * 3);
    char* d = buffer_.data() + used_;
    const size_t ascii = NarrowAscii(s, take, d);
    size_t n = ascii;
    if (ascii < take) {
      const int m = WideCharToMultiByte(CP_UTF8, 0, s + ascii, static_cast<int>(take - ascii), d + ascii,
                                        static_cast<int>((take - ascii) * 3), nullptr, nullptr);
      // If the conversion fails, the ASCII part before it is still kept.
      if (m > 0) n += static_cast<size_t>(m);
    }
    if (n > 0) {
      used_ += n;
      last_ = static_cast<unsigned char>(buffer_[used_ - 1]);
    }
    s += take;
    units -= take;
  }
}

void OutputSink::WriteOut(const char* p, size_t n) {
  while (n > 0 && !failed_) {
    ssize_t w = write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (w <= 0) {
      failed_ = true;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

bool OutputSink::Flush() {
  WriteOut(buffer_.data(), used_);
  // The buffer is dropped even after an error. failed_ is not reset, so later output is discarded
  // and each later Flush returns false.
  used_ = 0;
  return !failed_;
}

namespace {

void PrintNumber(OutputSink& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintNumber(OutputSink& out, const char* format, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, which can exceed the buffer; 63 characters is the most
  // it stored.
  if (n > 0) out.Write(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

// Text goes to out and raw bytes to bytes, which may be the same sink. element is true inside an
// array, where a byte array needs a line end of its own.
void PrintValue(const VARIANT& in, OutputSink& out, OutputSink& bytes, bool element) {
  const VARIANT& v = Deref(in);
  switch (v.vt) {
    // Prints nothing at all, not even a line end, inside an array as well.
    case VT_EMPTY: return;
    case VT_NULL: out.Text("null\n"); return;
    case VT_I4: case VT_INT: PrintNumber(out, "%" PRId32 "\n", v.lVal); return;
    case VT_I2: PrintNumber(out, "%d\n", v.iVal); return;
    case VT_UI1: PrintNumber(out, "%u\n", v.bVal); return;
    case VT_UI4: case VT_UINT: PrintNumber(out, "%" PRIu32 "\n", v.ulVal); return;
    case VT_I8: PrintNumber(out, "%" PRId64 "\n", v.llVal); return;
    case VT_ERROR: PrintNumber(out, "%" PRId32 "\n", v.scode); return;
    case VT_R8: case VT_DATE: PrintNumber(out, "%.17g\n", v.dblVal); return;
    // Nine significant digits are enough to restore a float exactly, as 17 are for a double.
    case VT_R4: PrintNumber(out, "%.9g\n", static_cast<double>(v.fltVal)); return;
    case VT_BOOL: out.Text(v.boolVal ? "true\n" : "false\n"); return;
    case VT_BSTR:
      out.Utf16(v.bstrVal, SysStringLen(v.bstrVal));
      out.Write("\n", 1);
      return;
    default: break;
  }
  if ((v.vt & VT_ARRAY) && v.parray && SafeArrayGetDim(v.parray) == 1) {
    size_t n = v.parray->rgsabound[0].cElements;
    if (v.vt == (VT_ARRAY | VT_UI1)) {
      bytes.Write(v.parray->pvData, n);
      // An element of an array ends with a line end, as strings do; so does the end of
      // raw bytes on a terminal, so that the prompt starts on a line of its own.
      if (element || (bytes.IsTerminal() && n > 0 && bytes.LastByte() != '\n')) bytes.Write("\n", 1);
      return;
    }
    if (v.vt == (VT_ARRAY | VT_VARIANT)) {
      auto* e = static_cast<const VARIANT*>(v.parray->pvData);
      for (size_t i = 0; i < n; ++i) PrintValue(e[i], out, bytes, true);
      return;
    }
  }
  // Reached by types without a case and by arrays that are null, not one-dimensional or of another
  // element type.
  PrintNumber(out, "(a value of variant type %u)\n", v.vt);
}

}  // namespace

void PrintPlain(const VARIANT& v, OutputSink& out, OutputSink& bytes) { PrintValue(v, out, bytes, false); }
