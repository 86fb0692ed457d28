// The six direct converters between Shift_JIS, EUC-JP and JIS: one pass each, the pair
// arithmetic of kconv/convert.h for kanji. Where a block of 16 bytes keeps its size
// (Shift_JIS and EUC-JP without half-width katakana, JIS kanji text) it is converted
// at once: the pair starts come from bit masks (kconv/pairs.h), the arithmetic runs in
// 16-bit lanes; everything else goes byte by byte, 7-bit runs 16 at a time.
//
// Output room is the true worst case of each direction (noted at each converter), so a
// converter never checks room inside its loop. A rule that needs the byte after the
// last one reads 0x00 instead; nothing past n is ever read.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kconv/ascii.h"
#include "kconv/buffer.h"
#include "kconv/convert.h"
#include "kconv/converters.h"
#include "kconv/pairs.h"
#include "platform/sjis.h"

namespace {

using kconv_detail::CopyAsciiRun;

constexpr uint8_t kEsc = 0x1B;

bool IsHalfKana(uint8_t b) { return b >= 0xA0 && b <= 0xDF; }

// factor*n + extra bytes, or null when that overflows or memory cannot be had.
std::unique_ptr<char[]> Allocate(size_t n, size_t factor, size_t extra) {
  if (n > (SIZE_MAX - extra) / factor) return nullptr;
  return kconv_detail::NewBuffer(n * factor + extra);
}

std::unique_ptr<char[]> Finish(std::unique_ptr<char[]> out, size_t o, size_t* outLength) {
  out[o] = 0;
  *outLength = o;
  return out;
}

std::unique_ptr<char[]> Fail(size_t* outLength) {
  *outLength = 0;
  return nullptr;
}

// The byte at i, or 0x00 at and past the end.
inline uint8_t At(const uint8_t* s, size_t n, size_t i) { return i < n ? s[i] : 0; }

inline void PutPair(uint8_t* d, size_t& o, uint16_t pair, uint8_t bits) {
  d[o] = static_cast<uint8_t>((pair >> 8) | bits);
  d[o + 1] = static_cast<uint8_t>((pair & 0xFF) | bits);
  o += 2;
}

#if defined(__SSE2__)

// Sixteen bytes at a time. A pair's arithmetic runs in 16-bit lanes (first byte low,
// second byte high), exactly as the int arithmetic of the pair functions.

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline uint32_t Bits(__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); }

// SjisToJisCode of the eight pairs of x.
inline __m128i SjisToJisLanes(__m128i x) {
  const __m128i low = Set16(0xFF);
  const __m128i s1 = _mm_and_si128(x, low);
  __m128i s2 = _mm_srli_epi16(x, 8);
  const __m128i upper = _mm_cmpgt_epi16(s1, Set16(0x9F));
  __m128i j1 = _mm_sub_epi16(s1, _mm_add_epi16(Set16(0x71), _mm_and_si128(upper, Set16(0x40))));
  j1 = _mm_add_epi16(_mm_add_epi16(j1, j1), Set16(1));
  s2 = _mm_add_epi16(s2, _mm_cmpgt_epi16(s2, Set16(0x7F)));  // less 1 above 0x7F
  const __m128i high = _mm_cmpgt_epi16(s2, Set16(0x9D));
  const __m128i j2 = _mm_sub_epi16(s2, _mm_add_epi16(Set16(0x1F), _mm_and_si128(high, Set16(0x5E))));
  j1 = _mm_sub_epi16(j1, high);  // plus 1 from 0x9E on
  return _mm_or_si128(_mm_and_si128(j1, low), _mm_slli_epi16(j2, 8));
}

// JisToSjisCode of the eight pairs of x.
inline __m128i JisToSjisLanes(__m128i x) {
  const __m128i low = Set16(0xFF);
  const __m128i j1 = _mm_and_si128(x, low);
  const __m128i j2 = _mm_srli_epi16(x, 8);
  __m128i s1 = _mm_add_epi16(_mm_srai_epi16(_mm_sub_epi16(j1, Set16(0x21)), 1), Set16(0x81));
  s1 = _mm_add_epi16(s1, _mm_and_si128(_mm_cmpgt_epi16(s1, Set16(0x9F)), Set16(0x40)));
  const __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(j1, Set16(1)), Set16(1));
  __m128i a = _mm_add_epi16(j2, Set16(0x1F));
  a = _mm_sub_epi16(a, _mm_cmpgt_epi16(a, Set16(0x7E)));  // plus 1 from 0x7F on
  const __m128i b = _mm_add_epi16(j2, Set16(0x7E));
  const __m128i s2 = _mm_or_si128(_mm_and_si128(odd, a), _mm_andnot_si128(odd, b));
  return _mm_or_si128(_mm_and_si128(s1, low), _mm_slli_epi16(s2, 8));
}

inline __m128i EucToSjisLanes(__m128i x) { return JisToSjisLanes(_mm_and_si128(x, Set16(0x7F7F))); }
inline __m128i SjisToEucLanes(__m128i x) { return _mm_or_si128(SjisToJisLanes(x), Set16(0x8080)); }

// 0xFF in the bytes whose bits are set in m (16 bits).
inline __m128i ByteMask(uint32_t m) {
  const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i spread = _mm_set_epi64x(static_cast<long long>((m >> 8 & 0xFF) * 0x0101010101010101ull),
                                        static_cast<long long>((m & 0xFF) * 0x0101010101010101ull));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Writes the 16 bytes at s converted to d, the pairs starting at the bits of `pairs` and
// every other byte copied; reads s[16]. A pair in the last byte writes d[16] too.
// Returns the bytes consumed, which equals the bytes written.
template <__m128i (*Lanes)(__m128i)>
inline size_t PairBlock(const uint8_t* s, uint8_t* d, __m128i in, uint32_t pairs) {
  const uint32_t even = pairs & 0x5555, odd = pairs & 0xAAAA;
  __m128i out = in;
  if (even) out = Select(ByteMask(even | even << 1), Lanes(in), out);
  if (odd) {
    const __m128i r = Lanes(Load(s + 1));
    out = Select(ByteMask((odd | odd << 1) & 0xFFFF), _mm_slli_si128(r, 1), out);
    if (odd & 0x8000) {
      d[16] = static_cast<uint8_t>(_mm_extract_epi16(r, 7) >> 8);
      Store(d, out);
      return 17;
    }
  }
  Store(d, out);
  return 16;
}

// Bytes in [lo, hi] (signed comparisons after moving 0x80 to 0).
inline __m128i InRange(__m128i v, int lo, int hi) {
  const __m128i x = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>((lo ^ 0x80) - 1))),
                       _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>((hi ^ 0x80) + 1))));
}

#endif

// The JIS writer: which set the output has switched to. Both flags start off; the
// output always switches back with ESC ( J (never ESC ( B).
struct JisWriter {
  uint8_t* d;
  size_t o = 0;
  bool kanji = false;  // JIS X 0208 (ESC $ B)
  bool kana = false;   // JIS X 0201 katakana (ESC ( I)

  void Escape(uint8_t a, uint8_t b) {
    d[o] = kEsc;
    d[o + 1] = a;
    d[o + 2] = b;
    o += 3;
  }
  void ToKanji() {
    if (!kanji || kana) {
      Escape('$', 'B');
      kanji = true;
      kana = false;
    }
  }
  void ToKana() {
    if (!kana || kanji) {
      Escape('(', 'I');
      kana = true;
      kanji = false;
    }
  }
  void ToRoman() {
    if (kanji || kana) {
      Escape('(', 'J');
      kanji = kana = false;
    }
  }
};

// JIS reader state after an ESC at s[i]: the escape's length (3) when it is one of the
// five sequences, with the flags changed; 1 when the ESC is to be dropped alone.
inline size_t ReadEscape(const uint8_t* s, size_t n, size_t i, bool& kanji, bool& kana) {
  const uint8_t a = At(s, n, i + 1), b = At(s, n, i + 2);
  if (a == '$' && (b == 'B' || b == '@')) {
    kanji = true;
    kana = false;
    return 3;
  }
  if (a == '(' && (b == 'J' || b == 'B')) {
    kanji = kana = false;
    return 3;
  }
  if (a == '(' && b == 'I') {
    kana = true;
    kanji = false;
    return 3;
  }
  return 1;
}

// The offset of the next ESC at or after i, or n.
inline size_t NextEscape(const uint8_t* s, size_t n, size_t i) {
  const void* e = std::memchr(s + i, kEsc, n - i);
  return e ? static_cast<size_t>(static_cast<const uint8_t*>(e) - s) : n;
}

}  // namespace

// Room 2n+1: every input byte gives at most two bytes.
std::unique_ptr<char[]> SjisToEuc(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  std::unique_ptr<char[]> out = Allocate(n, 2, 1);
  if (!out) return Fail(outLength);
  auto* d = reinterpret_cast<uint8_t*>(out.get());
  size_t i = 0, o = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Blocks without half-width katakana keep their size: pairs for pairs, bytes for
    // bytes (o <= 2i leaves room for the 17 bytes a block may write).
    if (n - i >= 17) {
      const __m128i in = Load(s + i);
      if (!Bits(in)) {
        Store(d + o, in);
        i += 16;
        o += 16;
        continue;
      }
      const uint32_t pairs = static_cast<uint32_t>(
          kconv_detail::PairStarts(Bits(_mm_or_si128(InRange(in, 0x81, 0x9F), InRange(in, 0xE0, 0xFC)))));
      if (!(Bits(InRange(in, 0xA0, 0xDF)) & ~(pairs << 1))) {
        const size_t k = PairBlock<SjisToEucLanes>(s + i, d + o, in, pairs);
        i += k;
        o += k;
        continue;
      }
    }
#endif
    const uint8_t b = s[i];
    if (b < 0x80) {
      const size_t k = CopyAsciiRun(s + i, n - i, d + o);
      i += k;
      o += k;
    } else if (IsSjisLead(b)) {
      PutPair(d, o, SjisToJisCode(b, At(s, n, i + 1)), 0x80);
      i += 2;
    } else if (IsHalfKana(b)) {
      d[o] = 0x8E;
      d[o + 1] = b;
      o += 2;
      ++i;
    } else {
      d[o++] = b;
      ++i;
    }
  }
  return Finish(std::move(out), o, outLength);
}

// Room 4n+5: a byte gives at most 4 (an escape and itself), a lead byte at the very end
// 5, and the closing escape and the NUL 4 more.
std::unique_ptr<char[]> SjisToJis(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  std::unique_ptr<char[]> out = Allocate(n, 4, 5);
  if (!out) return Fail(outLength);
  auto* d = reinterpret_cast<uint8_t*>(out.get());
  JisWriter w{d};
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      w.ToRoman();
      const size_t k = CopyAsciiRun(s + i, n - i, d + w.o);
      i += k;
      w.o += k;
    } else if (IsSjisLead(b)) {
      w.ToKanji();
      PutPair(d, w.o, SjisToJisCode(b, At(s, n, i + 1)), 0);
      i += 2;
    } else if (IsHalfKana(b)) {
      // Half-width katakana stay 8-bit bytes, voiced marks included.
      if (!w.kana) {
        w.Escape('(', 'I');
        w.kana = true;  // the kanji flag keeps its value
      }
      d[w.o++] = b;
      ++i;
    } else {
      w.ToRoman();
      d[w.o++] = ' ';  // 0x80 and 0xFD-0xFF have no JIS form
      ++i;
    }
  }
  w.ToRoman();
  return Finish(std::move(out), w.o, outLength);
}

// Room n+2: pairs and single bytes keep their size, 0x8E pairs shrink; a lone first
// byte at the end gives two.
std::unique_ptr<char[]> EucToSjis(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  std::unique_ptr<char[]> out = Allocate(n, 1, 2);
  if (!out) return Fail(outLength);
  auto* d = reinterpret_cast<uint8_t*>(out.get());
  size_t i = 0, o = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Blocks without 0x8E as a first byte keep their size (o <= i).
    if (n - i >= 17) {
      const __m128i in = Load(s + i);
      const uint32_t high = Bits(in);
      const uint32_t pairs = static_cast<uint32_t>(kconv_detail::PairStarts(high));
      if (!(Bits(_mm_cmpeq_epi8(in, _mm_set1_epi8(static_cast<char>(0x8E)))) & ~(pairs << 1))) {
        const size_t k = high ? PairBlock<EucToSjisLanes>(s + i, d + o, in, pairs) : (Store(d + o, in), 16);
        i += k;
        o += k;
        continue;
      }
    }
#endif
    const uint8_t b = s[i];
    if (b < 0x80) {
      const size_t k = CopyAsciiRun(s + i, n - i, d + o);
      i += k;
      o += k;
      continue;
    }
    const uint8_t t = At(s, n, i + 1);
    if (b == 0x8E) {
      d[o++] = t;  // half-width katakana stay half-width
    } else {
      PutPair(d, o, JisToSjisCode(b & 0x7F, t & 0x7F), 0);
    }
    i += 2;
  }
  return Finish(std::move(out), o, outLength);
}

// Room 3n+10: three bytes per input byte at most (a pair with its escape and an ASCII
// byte with its escape), a lone first byte at the end 5, the closing escape and NUL.
std::unique_ptr<char[]> EucToJis(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  std::unique_ptr<char[]> out = Allocate(n, 3, 10);
  if (!out) return Fail(outLength);
  auto* d = reinterpret_cast<uint8_t*>(out.get());
  JisWriter w{d};
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      w.ToRoman();
      const size_t k = CopyAsciiRun(s + i, n - i, d + w.o);
      i += k;
      w.o += k;
      continue;
    }
    const uint8_t t = At(s, n, i + 1);
    if (b == 0x8E) {
      w.ToKana();
      d[w.o++] = t;
    } else {
      w.ToKanji();
      d[w.o] = b & 0x7F;
      d[w.o + 1] = t & 0x7F;
      w.o += 2;
    }
    i += 2;
  }
  w.ToRoman();
  return Finish(std::move(out), w.o, outLength);
}

namespace {

// The JIS readers, one piece of the text at a time: JIS to Shift_JIS (kEuc false) or
// to EUC-JP. Writes to d and returns the bytes written; *used gets the bytes read.
// Unless `last`, the piece stops before an escape sequence or a pair that the piece's
// end cuts (the next piece begins with it); st carries the shifts into the next piece.
template <bool kEuc>
size_t JisPiece(const uint8_t* s, size_t n, bool last, JisReaderState& st, uint8_t* d, size_t* used) {
  size_t i = 0, o = 0;
  bool kanji = st.kanji, kana = st.kana;
  while (i < n) {
    if (s[i] == kEsc) {
      if (!last && n - i < 3) break;
      i += ReadEscape(s, n, i, kanji, kana);
    } else if (kanji) {
      // Every two bytes are a pair, control bytes included, up to an ESC that starts one.
#if defined(__SSE2__)
      for (const size_t e = NextEscape(s, n, i); e - i >= 16; i += 16, o += 16) {
        const __m128i v = Load(s + i);
        Store(d + o, kEuc ? _mm_or_si128(v, _mm_set1_epi8(static_cast<char>(0x80))) : JisToSjisLanes(v));
      }
#endif
      bool cut = false;
      while (i < n && s[i] != kEsc) {
        if (!last && n - i < 2) {
          cut = true;
          break;
        }
        if (kEuc) {
          d[o] = s[i] | 0x80;
          d[o + 1] = At(s, n, i + 1) | 0x80;
          o += 2;
        } else {
          PutPair(d, o, JisToSjisCode(s[i], At(s, n, i + 1)), 0);
        }
        i += 2;
      }
      if (cut) break;
    } else if (kEuc && kana) {
      // Every byte is a katakana byte, CR and LF included.
      const size_t e = NextEscape(s, n, i);
      for (; i < e; ++i) {
        d[o] = 0x8E;
        d[o + 1] = s[i];
        o += 2;
      }
    } else {
      // Roman text (and, into Shift_JIS, katakana: 8-bit bytes) is copied.
      const size_t e = NextEscape(s, n, i);
      std::memcpy(d + o, s + i, e - i);
      o += e - i;
      i = e;
    }
  }
  st.kanji = kanji;
  st.kana = kana;
  *used = i < n ? i : n;
  return o;
}

}  // namespace

size_t JisToSjisPiece(const char* bytes, size_t n, bool last, JisReaderState& st, char* out, size_t* used) {
  return JisPiece<false>(reinterpret_cast<const uint8_t*>(bytes), n, last, st, reinterpret_cast<uint8_t*>(out),
                         used);
}

size_t JisToEucPiece(const char* bytes, size_t n, bool last, JisReaderState& st, char* out, size_t* used) {
  return JisPiece<true>(reinterpret_cast<const uint8_t*>(bytes), n, last, st, reinterpret_cast<uint8_t*>(out),
                        used);
}

namespace {

// Converts all of a JIS text in one piece into a buffer of room factor*n+extra.
template <bool kEuc>
std::unique_ptr<char[]> JisWhole(const char* bytes, size_t n, size_t factor, size_t extra, size_t* outLength) {
  std::unique_ptr<char[]> out = Allocate(n, factor, extra);
  if (!out) return Fail(outLength);
  JisReaderState st;
  size_t used = 0;
  const size_t o = JisPiece<kEuc>(reinterpret_cast<const uint8_t*>(bytes), n, true, st,
                                  reinterpret_cast<uint8_t*>(out.get()), &used);
  return Finish(std::move(out), o, outLength);
}

}  // namespace

// Room n+2: escapes vanish, pairs keep their size, a lone byte at the end of kanji
// text gives two.
std::unique_ptr<char[]> JisToSjis(const char* bytes, size_t n, size_t* outLength) {
  return JisWhole<false>(bytes, n, 1, 2, outLength);
}

// Room 2n+1: a katakana byte gives two, everything else at most its own size (a lone
// byte at the end of kanji text two).
std::unique_ptr<char[]> JisToEuc(const char* bytes, size_t n, size_t* outLength) {
  return JisWhole<true>(bytes, n, 2, 1, outLength);
}
