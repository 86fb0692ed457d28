// UTF-16 stages: the code page's platform conversions, and the UTF-8/UTF-16 transcoder.
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

#include "kconv/ascii.h"
#include "kconv/buffer.h"
#include "kconv/converters.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/scan.h"

namespace {


std::unique_ptr<char[]> Fail(size_t* outLength) {
  *outLength = 0;
  return nullptr;
}

// The empty UTF-16 string (two NUL bytes): what a failed platform conversion gives.
std::unique_ptr<char[]> EmptyResult(std::unique_ptr<char[]> buffer, size_t* outLength) {
  buffer[0] = buffer[1] = 0;
  *outLength = 0;
  return buffer;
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

// A byte-order mark at the start of units: FE FF (big-endian units follow) or FF FE;
// *first becomes 1 when there is one.
void MarkOf(const unsigned char* s, size_t units, size_t* first, bool* big) {
  if (units > 0 && s[0] == 0xFE && s[1] == 0xFF) {
    *big = true;
    *first = 1;
  } else if (units > 0 && s[0] == 0xFF && s[1] == 0xFE) {
    *first = 1;
  }
}

#if defined(__SSE2__)
// Eight little-endian units at a time, while all of them are kana or kanji (U+0800 to
// U+FFFF, no surrogate: three bytes each), with SSSE3's byte shuffle; the units taken.
__attribute__((target("ssse3"))) size_t EncodeThreeByteRunSsse3(const unsigned char* s, size_t units,
                                                                 unsigned char* d) {
  const __m128i top5 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i lead = _mm_set1_epi16(0xE0), cont = _mm_set1_epi16(0x80);
  // Byte j of 24 is byte j % 3 of unit j / 3: the lead bytes are bytes 0-7 of the
  // first packed vector, the second bytes its bytes 8-15, the third bytes the other's.
  const __m128i firstA = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
  const __m128i firstB = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i restA = _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i restB = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  size_t i = 0;
  for (; units - i >= 8; i += 8, d += 24) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    const __m128i t = _mm_and_si128(u, top5);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(t, zero), _mm_cmpeq_epi16(t, surrogate)))) break;
    const __m128i b0 = _mm_or_si128(_mm_srli_epi16(u, 12), lead);
    const __m128i b1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), low6), cont);
    const __m128i b2 = _mm_or_si128(_mm_and_si128(u, low6), cont);
    const __m128i p01 = _mm_packus_epi16(b0, b1);
    const __m128i p2 = _mm_packus_epi16(b2, zero);
    const __m128i first = _mm_or_si128(_mm_shuffle_epi8(p01, firstA), _mm_shuffle_epi8(p2, firstB));
    const __m128i rest = _mm_or_si128(_mm_shuffle_epi8(p01, restA), _mm_shuffle_epi8(p2, restB));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), rest);
  }
  return i;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// UTF-16 units s[0..units) to UTF-8 at d (room: three bytes a unit); the bytes written.
// One form for each byte order, so that the little-endian loop is the plain one.
template <bool big>
size_t EncodeUtf8Of(const unsigned char* s, size_t units, unsigned char* d) {
  size_t i = 0, o = 0;
  while (i < units) {
    if (!big && s[2 * i + 1] == 0 && s[2 * i] < 0x80) {
      // Room: at least one byte per remaining unit is left at any point.
      const size_t k = NarrowAsciiRun(s + 2 * i, units - i, d + o);
      i += k;
      o += k;
      continue;
    }
    uint32_t c = Unit(s + 2 * i, big);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
#if defined(__SSE2__)
      if (!big && units - i >= 8 && HasSsse3()) {
        const size_t k = EncodeThreeByteRunSsse3(s + 2 * i, units - i, d + o);
        i += k;
        o += 3 * k;
        if (i == units) break;
        c = Unit(s + 2 * i, big);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) continue;
      }
#endif
      // A run of kana and kanji, three bytes each, stored four at a time (the fourth is
      // written over next; the room has a byte to spare).
      do {
        const uint32_t v = (0xE0 | c >> 12) | (0x80 | (c >> 6 & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
        std::memcpy(d + o, &v, 4);
        o += 3;
        if (++i == units) break;
        c = Unit(s + 2 * i, big);
      } while (c >= 0x800 && (c < 0xD800 || c > 0xDFFF));
      continue;
    }
    ++i;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t low = i < units ? Unit(s + 2 * i, big) : 0;
      ++i;
      c = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00) : 0;
    }
    PutUtf8(d, o, c);
  }
  return o;
}

size_t EncodeUtf8(const unsigned char* s, size_t units, bool big, unsigned char* d) {
  return big ? EncodeUtf8Of<true>(s, units, d) : EncodeUtf8Of<false>(s, units, d);
}

// UTF-8 s[0..n) to UTF-16LE at d (room: two bytes a byte); the bytes written. *used
// gets the bytes read: less than n when a sequence cut by the end ended the text.
size_t DecodeUtf8(const unsigned char* s, size_t n, unsigned char* d, size_t* used) {
  size_t i = 0, o = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      const size_t k = WidenAsciiRun(s + i, n - i, d + o);
      i += k;
      o += 2 * k;
      continue;
    }
    // A run of kana and kanji (three bytes each), read four bytes at a time.
    if (n - i >= 4) {
      uint32_t w;
      std::memcpy(&w, s + i, 4);
      if ((w & 0xC0C0F0) == 0x8080E0) {
        do {
          PutUnit(d, o, (w & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F));
          i += 3;
          if (n - i < 4) break;
          std::memcpy(&w, s + i, 4);
        } while ((w & 0xC0C0F0) == 0x8080E0);
        continue;
      }
    }
    if (b >= 0xE0 && b < 0xF0 && n - i >= 3 && (s[i + 1] & 0xC0) == 0x80 &&
        (s[i + 2] & 0xC0) == 0x80) {
      PutUnit(d, o, (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu));
      i += 3;
      continue;
    }
    if (b >= 0xC0 && b < 0xE0 && n - i >= 2 && (s[i + 1] & 0xC0) == 0x80) {
      PutUnit(d, o, (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu));
      i += 2;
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
    const size_t start = i++;
    for (int k = 1; k < len; ++k) {
      if (i >= n) {  // cut by the end: the text ends before the sequence
        *used = start;
        return o;
      }
      const unsigned char t = s[i++];
      if ((t & 0xC0) != 0x80) {
        c = 0;  // the broken sequence and the byte that broke it
        break;
      }
      c = c << 6 | (t & 0x3F);
    }
    if (c < 0x10000) {
      PutUnit(d, o, c);
    } else if (c < 0x110000) {
      PutUnit(d, o, 0xD800 + ((c - 0x10000) >> 10));
      PutUnit(d, o, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  *used = i;
  return o;
}

}  // namespace

std::unique_ptr<char[]> SjisToUtf16(const char* bytes, size_t n, size_t* outLength, UINT codepage) {
  // Every byte gives at most one unit (two for a four-byte UTF-8 character).
  if (n > (SIZE_MAX - 2) / 2) return Fail(outLength);
  std::unique_ptr<char[]> out = kconv_detail::NewBuffer(2 * n + 2);
  if (!out) return Fail(outLength);
  if (n == 0) return EmptyResult(std::move(out), outLength);
  if (n >= static_cast<size_t>(INT_MAX)) return EmptyResult(std::move(out), outLength);
  // Converted by length, so the input needs no NUL behind it.
  int units = MultiByteToWideChar(codepage, 0, bytes, static_cast<int>(n),
                                  reinterpret_cast<OLECHAR*>(out.get()), static_cast<int>(n + 1));
  if (units <= 0) return EmptyResult(std::move(out), outLength);
  out[2 * units] = out[2 * units + 1] = 0;
  *outLength = 2 * static_cast<size_t>(units);
  return out;
}

std::unique_ptr<char[]> Utf16ToSjis(const char* bytes, size_t n, size_t* outLength, UINT codepage) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  // Up to the first U+0000, found here so that nothing past n is read.
  return Utf16UnitsToSjis(bytes, FindZeroUnit(s, n / 2), true, outLength, codepage);
}

std::unique_ptr<char[]> Utf16UnitsToSjis(const char* bytes, size_t units, bool start, size_t* outLength,
                                         UINT codepage) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t first = 0;
  if (start && units > 0 && s[0] == 0xFF && s[1] == 0xFE) first = 1;  // the byte-order mark
  const size_t count = units - first;
  const size_t per = BytesPerUnit(codepage);
  if (count > (SIZE_MAX - 2) / per) return Fail(outLength);
  std::unique_ptr<char[]> out = kconv_detail::NewBuffer(count * per + 2);
  if (!out) return Fail(outLength);
  out[0] = 0;
  *outLength = 0;
  if (count == 0 || count * per + 1 >= static_cast<size_t>(INT_MAX)) return out;
  // The units may sit at an odd address; the platform reads OLECHAR.
  const OLECHAR* src = reinterpret_cast<const OLECHAR*>(s + 2 * first);
  std::unique_ptr<OLECHAR[]> aligned;
  if (reinterpret_cast<uintptr_t>(src) % alignof(OLECHAR) != 0) {
    aligned.reset(new (std::nothrow) OLECHAR[count]);
    if (!aligned) return Fail(outLength);
    std::memcpy(aligned.get(), src, 2 * count);
    src = aligned.get();
  }
  int got = WideCharToMultiByte(codepage, 0, src, static_cast<int>(count), out.get(),
                                static_cast<int>(count * per + 1), nullptr, nullptr);
  if (got <= 0) got = 0;
  out[got] = 0;
  *outLength = static_cast<size_t>(got);
  return out;
}

bool UtfTranscoder::Allocate(size_t capacity) {
  out_.reset();
  out_ = kconv_detail::NewBuffer(capacity);
  capacity_ = out_ ? capacity : 0;
  length_ = 0;
  pos_ = 0;
  return out_ != nullptr;
}

// Capacity 3n/2 + 4: a unit gives at most three bytes, a pair of units four, a lone
// high surrogate at the end one; one NUL is added behind the text.
bool UtfTranscoder::Utf16ToUtf8() {
  if (size_ > SIZE_MAX / 2 - 4 || !Allocate(size_ / 2 * 3 + 4)) return false;
  auto* d = reinterpret_cast<unsigned char*>(out_.get());
  const unsigned char* s = in_;
  const size_t units = size_ / 2;  // a trailing odd byte is dropped
  size_t first = 0;
  bool big = false;
  MarkOf(s, units, &first, &big);
  length_ = EncodeUtf8(s + 2 * first, units - first, big, d);
  d[length_] = 0;
  pos_ = 2 * units;
  return true;
}

// Capacity 2n+2: a byte gives at most one unit (a four-byte sequence two); two NUL
// bytes are added behind the text.
bool UtfTranscoder::Utf8ToUtf16() {
  if (size_ > SIZE_MAX / 2 - 2 || !Allocate(2 * size_ + 2)) return false;
  auto* d = reinterpret_cast<unsigned char*>(out_.get());
  length_ = DecodeUtf8(in_, size_, d, &pos_);
  d[length_] = d[length_ + 1] = 0;
  return true;
}

std::unique_ptr<char[]> Utf16ToUtf8(const char* bytes, size_t n, size_t* outLength) {
  UtfTranscoder t(bytes, n);
  if (!t.Utf16ToUtf8()) return Fail(outLength);
  *outLength = t.length();
  return t.Release();
}

std::unique_ptr<char[]> Utf8ToUtf16(const char* bytes, size_t n, size_t* outLength) {
  UtfTranscoder t(bytes, n);
  if (!t.Utf8ToUtf16()) return Fail(outLength);
  *outLength = t.length();
  return t.Release();
}

// Capacity as Utf16ToUtf8's.
std::unique_ptr<char[]> Utf16UnitsToUtf8(const char* bytes, size_t units, bool start, bool* big,
                                         size_t* outLength) {
  if (units > SIZE_MAX / 4 - 4) return Fail(outLength);
  std::unique_ptr<char[]> out = kconv_detail::NewBuffer(units * 3 + 4);
  if (!out) return Fail(outLength);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t first = 0;
  if (start) MarkOf(s, units, &first, big);
  auto* d = reinterpret_cast<unsigned char*>(out.get());
  const size_t o = EncodeUtf8(s + 2 * first, units - first, *big, d);
  d[o] = 0;
  *outLength = o;
  return out;
}

// Capacity as Utf8ToUtf16's.
std::unique_ptr<char[]> Utf8ToUtf16Piece(const char* bytes, size_t n, size_t* used, size_t* outLength) {
  if (n > SIZE_MAX / 2 - 2) return Fail(outLength);
  std::unique_ptr<char[]> out = kconv_detail::NewBuffer(2 * n + 2);
  if (!out) return Fail(outLength);
  auto* d = reinterpret_cast<unsigned char*>(out.get());
  const size_t o = DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), n, d, used);
  d[o] = d[o + 1] = 0;
  *outLength = o;
  return out;
}

namespace {

// Pieces of the chains run piece by piece: large enough to amortise the calls, small
// enough that the UTF-16 between the stages stays in cache.
constexpr size_t kPiece = 64 * 1024;

// The end of the piece that starts at a: just after the first byte below `limit` at or
// beyond a + kPiece (a byte below the limit never belongs to a longer character), or n.
size_t PieceEnd(const unsigned char* s, size_t n, size_t a, unsigned char limit) {
  if (n - a <= kPiece) return n;
  size_t b = a + kPiece;
  while (b < n && s[b - 1] >= limit) ++b;
  return b;
}

// A buffer of UTF-16 units for one piece, grown when a piece needs more.
class Units {
 public:
  OLECHAR* Get(size_t units) {
    if (units > size_) {
      data_.reset();
      data_.reset(new (std::nothrow) OLECHAR[units]);
      size_ = data_ ? units : 0;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<OLECHAR[]> data_;
  size_t size_ = 0;
};

}  // namespace

std::unique_ptr<char[]> SjisToUtf8(const char* bytes, size_t n, size_t* outLength, UINT codepage) {
  bool big = false;
  return SjisToUtf8Piece(bytes, n, true, &big, outLength, codepage);
}

// Room 3n+4: a byte gives at most one unit, a unit at most three bytes.
std::unique_ptr<char[]> SjisToUtf8Piece(const char* bytes, size_t n, bool start, bool* bigp, size_t* outLength,
                                        UINT codepage) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  if (n > (SIZE_MAX - 4) / 3) return Fail(outLength);
  std::unique_ptr<char[]> out = kconv_detail::NewBuffer(3 * n + 4);
  if (!out) return Fail(outLength);
  auto* d = reinterpret_cast<unsigned char*>(out.get());
  Units units;
  size_t o = 0;
  bool big = *bigp;
  for (size_t a = 0; a < n;) {
    const size_t b = PieceEnd(s, n, a, 0x40);
    const size_t len = b - a;
    OLECHAR* u = units.Get(len + 1);
    if (!u) return Fail(outLength);
    const int got = len < static_cast<size_t>(INT_MAX)
                        ? MultiByteToWideChar(codepage, 0, bytes + a, static_cast<int>(len), u,
                                              static_cast<int>(len + 1))
                        : 0;
    if (got <= 0) {  // the platform refuses the code page: the empty text, as in one piece
      o = 0;
      break;
    }
    const auto* w = reinterpret_cast<const unsigned char*>(u);
    size_t first = 0;
    if (a == 0 && start) MarkOf(w, static_cast<size_t>(got), &first, &big);
    o += EncodeUtf8(w + 2 * first, static_cast<size_t>(got) - first, big, d + o);
    a = b;
  }
  d[o] = 0;
  *outLength = o;
  *bigp = big;
  return out;
}

// Room (bytes a unit) * n + 4: a byte gives at most one unit.
std::unique_ptr<char[]> Utf8ToSjisPiece(const char* bytes, size_t n, bool start, bool* ended,
                                        size_t* outLength, UINT codepage) {
  *ended = false;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  const size_t per = BytesPerUnit(codepage);
  if (n > (SIZE_MAX - 4) / per) return Fail(outLength);
  const size_t cap = per * n + 4;
  std::unique_ptr<char[]> out = kconv_detail::NewBuffer(cap);
  if (!out) return Fail(outLength);
  char* d = out.get();
  Units units;
  size_t o = 0;
  for (size_t a = 0; a < n;) {
    const size_t b = PieceEnd(s, n, a, 0x80);
    OLECHAR* u = units.Get(b - a + 1);
    if (!u) return Fail(outLength);
    size_t used = 0;
    size_t count = DecodeUtf8(s + a, b - a, reinterpret_cast<unsigned char*>(u), &used) / 2;
    // The text ends at its first U+0000 (a bad byte), or where a sequence was cut.
    bool early = used < b - a;
    bool last = early || b == n;
    const size_t zero = FindZeroUnit(reinterpret_cast<const unsigned char*>(u), count);
    if (zero < count) {
      count = zero;
      last = early = true;
    }
    const size_t first = start && a == 0 && count > 0 && u[0] == 0xFEFF ? 1 : 0;  // the mark
    if (count > first) {
      const int got = count - first < static_cast<size_t>(INT_MAX) && cap - o - 1 < static_cast<size_t>(INT_MAX)
                          ? WideCharToMultiByte(codepage, 0, u + first, static_cast<int>(count - first),
                                                d + o, static_cast<int>(cap - o - 1), nullptr, nullptr)
                          : 0;
      if (got <= 0) {
        o = 0;
        *ended = true;
        break;
      }
      o += static_cast<size_t>(got);
    }
    if (last) {
      *ended = early;
      break;
    }
    a = b;
  }
  d[o] = 0;
  *outLength = o;
  return out;
}

std::unique_ptr<char[]> Utf8ToSjis(const char* bytes, size_t n, size_t* outLength, UINT codepage) {
  bool ended;
  return Utf8ToSjisPiece(bytes, n, true, &ended, outLength, codepage);
}
