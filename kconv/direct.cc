// The six direct converters between Shift_JIS, EUC-JP and JIS: one pass each, the pair
// arithmetic of kconv/convert.h for kanji, runs of 7-bit bytes copied 16 at a time.
//
// Output room is the true worst case of each direction (noted at each converter), so a
// converter never checks room inside its loop. A rule that needs the byte after the
// last one reads 0x00 instead; nothing past n is ever read.
#include <cstdint>
#include <cstring>
#include <new>

#include "kconv/ascii.h"
#include "kconv/convert.h"
#include "kconv/converters.h"

namespace {

using kconv_detail::CopyAsciiRun;

constexpr uint8_t kEsc = 0x1B;

bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsHalfKana(uint8_t b) { return b >= 0xA0 && b <= 0xDF; }

// factor*n + extra bytes, or null when that overflows or memory cannot be had.
uint8_t* Allocate(size_t n, size_t factor, size_t extra) {
  if (n > (SIZE_MAX - extra) / factor) return nullptr;
  return reinterpret_cast<uint8_t*>(new (std::nothrow) char[n * factor + extra]);
}

char* Finish(uint8_t* d, size_t o, size_t* outLength) {
  d[o] = 0;
  *outLength = o;
  return reinterpret_cast<char*>(d);
}

char* Fail(size_t* outLength) {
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
char* SjisToEuc(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t* d = Allocate(n, 2, 1);
  if (!d) return Fail(outLength);
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      const size_t k = CopyAsciiRun(s + i, n - i, d + o);
      i += k;
      o += k;
    } else if (IsLead(b)) {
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
  return Finish(d, o, outLength);
}

// Room 4n+5: a byte gives at most 4 (an escape and itself), a lead byte at the very end
// 5, and the closing escape and the NUL 4 more.
char* SjisToJis(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t* d = Allocate(n, 4, 5);
  if (!d) return Fail(outLength);
  JisWriter w{d};
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      w.ToRoman();
      const size_t k = CopyAsciiRun(s + i, n - i, d + w.o);
      i += k;
      w.o += k;
    } else if (IsLead(b)) {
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
  return Finish(d, w.o, outLength);
}

// Room n+2: pairs and single bytes keep their size, 0x8E pairs shrink; a lone first
// byte at the end gives two bytes.
char* EucToSjis(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t* d = Allocate(n, 1, 2);
  if (!d) return Fail(outLength);
  size_t i = 0, o = 0;
  while (i < n) {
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
  return Finish(d, o, outLength);
}

// Room 3n+10: three bytes per input byte at most (a pair with its escape and an ASCII
// byte with its escape), a lone first byte at the end 5, the closing escape and NUL.
char* EucToJis(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t* d = Allocate(n, 3, 10);
  if (!d) return Fail(outLength);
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
  return Finish(d, w.o, outLength);
}

// Room n+2: escapes vanish, pairs keep their size, a lone byte at the end of kanji
// text gives two.
char* JisToSjis(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t* d = Allocate(n, 1, 2);
  if (!d) return Fail(outLength);
  size_t i = 0, o = 0;
  bool kanji = false, kana = false;
  while (i < n) {
    if (s[i] == kEsc) {
      i += ReadEscape(s, n, i, kanji, kana);
    } else if (kanji) {
      // Every two bytes are a pair, control bytes included, up to an ESC that starts one.
      while (i < n && s[i] != kEsc) {
        PutPair(d, o, JisToSjisCode(s[i], At(s, n, i + 1)), 0);
        i += 2;
      }
    } else {
      // Roman and katakana text alike are copied (katakana are 8-bit bytes).
      const size_t e = NextEscape(s, n, i);
      std::memcpy(d + o, s + i, e - i);
      o += e - i;
      i = e;
    }
  }
  return Finish(d, o, outLength);
}

// Room 2n+1: a katakana byte gives two, everything else at most its own size (a lone
// byte at the end of kanji text two).
char* JisToEuc(const char* bytes, size_t n, size_t* outLength) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t* d = Allocate(n, 2, 1);
  if (!d) return Fail(outLength);
  size_t i = 0, o = 0;
  bool kanji = false, kana = false;
  while (i < n) {
    if (s[i] == kEsc) {
      i += ReadEscape(s, n, i, kanji, kana);
    } else if (kanji) {
      while (i < n && s[i] != kEsc) {
        d[o] = s[i] | 0x80;
        d[o + 1] = At(s, n, i + 1) | 0x80;
        o += 2;
        i += 2;
      }
    } else if (kana) {
      // Every byte is a katakana byte, CR and LF included.
      const size_t e = NextEscape(s, n, i);
      for (; i < e; ++i) {
        d[o] = 0x8E;
        d[o + 1] = s[i];
        o += 2;
      }
    } else {
      const size_t e = NextEscape(s, n, i);
      std::memcpy(d + o, s + i, e - i);
      o += e - i;
      i = e;
    }
  }
  return Finish(d, o, outLength);
}
