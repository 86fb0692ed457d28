// UTF-16 stages: the code page's platform conversions, and the UTF-8/UTF-16 transcoder.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "kconv/ascii.h"
#include "kconv/converters.h"
#include "platform/codepage.h"

namespace {

using kconv_detail::NarrowAsciiRun;
using kconv_detail::WidenAsciiRun;

char* Fail(size_t* outLength) {
  *outLength = 0;
  return nullptr;
}

// The empty UTF-16 string (two NUL bytes): what a failed platform conversion gives.
char* EmptyResult(char* buffer, size_t* outLength) {
  buffer[0] = buffer[1] = 0;
  *outLength = 0;
  return buffer;
}

// Bytes the code page may need for one UTF-16 unit.
size_t BytesPerUnit(UINT codepage) {
  if (codepage == CP_ACP) codepage = GetACP();
  return (codepage == CP_UTF8 || codepage == 51932 || codepage == 20932) ? 3 : 2;
}

inline unsigned Unit(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8);
}

inline void PutUnit(unsigned char* d, size_t& o, unsigned u) {
  d[o] = static_cast<unsigned char>(u);
  d[o + 1] = static_cast<unsigned char>(u >> 8);
  o += 2;
}

// One character as UTF-8 of 1 to 6 bytes (RFC 2279).
inline void PutUtf8(unsigned char* d, size_t& o, uint32_t c) {
  if (c < 0x80) {
    d[o++] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    d[o] = static_cast<unsigned char>(0xC0 | c >> 6);
    d[o + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    o += 2;
  } else if (c < 0x10000) {
    d[o] = static_cast<unsigned char>(0xE0 | c >> 12);
    d[o + 1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    d[o + 2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    o += 3;
  } else {
    // Only code points below 0x110000 come from UTF-16; the longer forms are never
    // needed here, but the rule for them is kept whole.
    int len = c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    static constexpr unsigned char kLead[7] = {0, 0, 0, 0, 0xF0, 0xF8, 0xFC};
    for (int k = len - 1; k > 0; --k) {
      d[o + k] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    d[o] = static_cast<unsigned char>(kLead[len] | c);
    o += len;
  }
}

}  // namespace

char* SjisToUtf16(const char* bytes, size_t n, size_t* outLength, UINT codepage) {
  // Every byte gives at most one unit (two for a four-byte UTF-8 character).
  if (n > (SIZE_MAX - 2) / 2) return Fail(outLength);
  char* out = new (std::nothrow) char[2 * n + 2];
  if (!out) return Fail(outLength);
  if (n == 0) return EmptyResult(out, outLength);
  if (n >= static_cast<size_t>(INT_MAX)) return EmptyResult(out, outLength);
  // Converted by length, so the input needs no NUL behind it.
  int units = MultiByteToWideChar(codepage, 0, bytes, static_cast<int>(n),
                                  reinterpret_cast<char16_t*>(out), static_cast<int>(n + 1));
  if (units <= 0) return EmptyResult(out, outLength);
  out[2 * units] = out[2 * units + 1] = 0;
  *outLength = 2 * static_cast<size_t>(units);
  return out;
}

char* Utf16ToSjis(const char* bytes, size_t n, size_t* outLength, UINT codepage) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t units = n / 2;
  // Up to the first U+0000, found here so that nothing past n is read.
  for (size_t k = 0; k < units; ++k) {
    if (s[2 * k] == 0 && s[2 * k + 1] == 0) {
      units = k;
      break;
    }
  }
  size_t first = 0;
  if (units > 0 && s[0] == 0xFF && s[1] == 0xFE) first = 1;  // the byte-order mark
  const size_t count = units - first;
  const size_t per = BytesPerUnit(codepage);
  if (count > (SIZE_MAX - 2) / per) return Fail(outLength);
  char* out = new (std::nothrow) char[count * per + 2];
  if (!out) return Fail(outLength);
  out[0] = 0;
  *outLength = 0;
  if (count == 0 || count * per + 1 >= static_cast<size_t>(INT_MAX)) return out;
  // The units may sit at an odd address; the platform reads char16_t.
  const char16_t* src = reinterpret_cast<const char16_t*>(s + 2 * first);
  char16_t* aligned = nullptr;
  if (reinterpret_cast<uintptr_t>(src) % alignof(char16_t) != 0) {
    aligned = new (std::nothrow) char16_t[count];
    if (!aligned) {
      delete[] out;
      return Fail(outLength);
    }
    std::memcpy(aligned, src, 2 * count);
    src = aligned;
  }
  int got = WideCharToMultiByte(codepage, 0, src, static_cast<int>(count), out,
                                static_cast<int>(count * per + 1), nullptr, nullptr);
  delete[] aligned;
  if (got <= 0) got = 0;
  out[got] = 0;
  *outLength = static_cast<size_t>(got);
  return out;
}

bool UtfTranscoder::Allocate(size_t capacity) {
  delete[] out_;
  out_ = new (std::nothrow) char[capacity];
  capacity_ = out_ ? capacity : 0;
  length_ = 0;
  pos_ = 0;
  return out_ != nullptr;
}

// Capacity 3n/2 + 3: a unit gives at most three bytes, a pair of units four, a lone
// high surrogate at the end one; one NUL is added behind the text.
bool UtfTranscoder::Utf16ToUtf8() {
  if (size_ > SIZE_MAX / 2 - 4 || !Allocate(size_ / 2 * 3 + 4)) return false;
  auto* d = reinterpret_cast<unsigned char*>(out_);
  const unsigned char* s = in_;
  const size_t units = size_ / 2;  // a trailing odd byte is dropped
  size_t i = 0, o = 0;
  bool big = false;
  if (units > 0 && s[0] == 0xFE && s[1] == 0xFF) {
    big = true;
    i = 1;
  } else if (units > 0 && s[0] == 0xFF && s[1] == 0xFE) {
    i = 1;
  }
  while (i < units) {
    if (!big && s[2 * i + 1] == 0 && s[2 * i] < 0x80) {
      // Room: at least one byte per remaining unit is left at any point.
      const size_t k = NarrowAsciiRun(s + 2 * i, units - i, d + o);
      i += k;
      o += k;
      continue;
    }
    uint32_t c = Unit(s + 2 * i, big);
    ++i;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t low = i < units ? Unit(s + 2 * i, big) : 0;
      ++i;
      c = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00) : 0;
    }
    PutUtf8(d, o, c);
  }
  d[o] = 0;
  length_ = o;
  pos_ = 2 * units;
  return true;
}

// Capacity 2n+2: a byte gives at most one unit (a four-byte sequence two); two NUL
// bytes are added behind the text.
bool UtfTranscoder::Utf8ToUtf16() {
  if (size_ > SIZE_MAX / 2 - 2 || !Allocate(2 * size_ + 2)) return false;
  auto* d = reinterpret_cast<unsigned char*>(out_);
  const unsigned char* s = in_;
  const size_t n = size_;
  size_t i = 0, o = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      const size_t k = WidenAsciiRun(s + i, n - i, d + o);
      i += k;
      o += 2 * k;
      continue;
    }
    int len;
    uint32_t c;
    if (b < 0xC0 || b >= 0xFE) {
      len = 1;
      c = 0;
    } else if (b < 0xE0) {
      len = 2;
      c = b & 0x1F;
    } else if (b < 0xF0) {
      len = 3;
      c = b & 0x0F;
    } else if (b < 0xF8) {
      len = 4;
      c = b & 0x07;
    } else if (b < 0xFC) {
      len = 5;
      c = b & 0x03;
    } else {
      len = 6;
      c = b & 0x01;
    }
    ++i;
    bool cut = false;
    for (int k = 1; k < len; ++k) {
      if (i >= n) {
        cut = true;
        break;
      }
      const unsigned char t = s[i++];
      if ((t & 0xC0) != 0x80) {
        c = 0;  // the broken sequence and the byte that broke it
        break;
      }
      c = c << 6 | (t & 0x3F);
    }
    if (cut) break;
    if (c < 0x10000) {
      PutUnit(d, o, c);
    } else if (c < 0x110000) {
      PutUnit(d, o, 0xD800 + ((c - 0x10000) >> 10));
      PutUnit(d, o, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  d[o] = d[o + 1] = 0;
  length_ = o;
  pos_ = i;
  return true;
}

char* Utf16ToUtf8(const char* bytes, size_t n, size_t* outLength) {
  UtfTranscoder t(bytes, n);
  if (!t.Utf16ToUtf8()) return Fail(outLength);
  *outLength = t.length();
  return t.Release();
}

char* Utf8ToUtf16(const char* bytes, size_t n, size_t* outLength) {
  UtfTranscoder t(bytes, n);
  if (!t.Utf8ToUtf16()) return Fail(outLength);
  *outLength = t.length();
  return t.Release();
}
