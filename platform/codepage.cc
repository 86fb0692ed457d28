// Code-page conversions between multibyte text and UTF-16.
//
// Every code page but UTF-8 converts through tables. The tables of 932, of EUC-JP and
// of 1252 are filled once per process, at first use, by asking the C library's iconv for
// every code (its CP932, EUC-JP-MS and CP1252 are the mappings these code pages follow);
// the conversions themselves never call iconv. UTF-8 is decoded and encoded by hand.
// Runs of ASCII are copied 16 units at a time.
//
// Each converter runs in two modes from one body: storing, or only counting. Both check
// the output capacity at the same places (counting uses INT_MAX), so a count that
// succeeds is exactly what a store with that much room writes.
#include "platform/codepage.h"

#include "platform/ascii.h"
#include "platform/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr DWORD MB_PRECOMPOSED = 0x00000001;

// Decoded in place of a code the Japanese code pages cannot decode (KATAKANA MIDDLE DOT,
// their default character), and in place of bytes of the other code pages.
constexpr char16_t kJaReplacement = u'\u30FB';
constexpr char16_t kReplacement = u'\uFFFD';
constexpr uint16_t kNone = 0xFFFF;  // a reverse-table entry without a code
constexpr uint8_t kNoRow = 0xFF;
constexpr size_t kSjisRows = 60;  // lead bytes 0x81-0x9F and 0xE0-0xFC

enum class Status { kOk, kOverflow, kInvalid };
struct Outcome {
  size_t count;
  Status status;
};

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsEucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// ---------------------------------------------------------------------------------------
// Tables

struct SjisTables {
  char16_t single[256];              // 0: not a character of one byte
  uint8_t row[256];                  // lead byte -> row of `pair`, kNoRow otherwise
  char16_t pair[kSjisRows][256];     // [row][trail]; 0: no character
  uint16_t rev[0x10000];             // one byte (< 0x100) or lead << 8 | trail; kNone
};

// Reverse entries: one byte (< 0x100); 0x8E00 | kana; lead << 8 | trail for two bytes of
// JIS X 0208 (lead >= 0xA1); (b1 & 0x7F) << 8 | b2 for the three bytes 0x8F b1 b2.
struct EucTables {
  char16_t single[256];         // 0: not a character of one byte
  char16_t kana[256];           // after 0x8E; 0: none
  char16_t jis0208[94][94];     // two bytes 0xA1-0xFE each
  char16_t jis0212[94][94];     // after 0x8F
  uint16_t rev[0x10000];
};

struct SbcsTables {
  char16_t fwd[256];      // kNone: not a character
  uint16_t rev[0x10000];  // the byte, or kNone
};

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of in[0..n) into out[0..cap); the output length, or -1.
  int Run(const void* in, size_t n, void* out, size_t cap) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = static_cast<char*>(const_cast<void*>(in));
    char* op = static_cast<char*>(out);
    size_t il = n, ol = cap;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return -1;
    return static_cast<int>(cap - ol);
  }

  // The one BMP character that bytes[0..n) decode to, or 0 when there is none.
  char16_t DecodeOne(const uint8_t* bytes, size_t n) {
    wchar_t w[2];
    if (Run(bytes, n, w, sizeof w) != static_cast<int>(sizeof(wchar_t))) return 0;
    const uint32_t c = static_cast<uint32_t>(w[0]);
    if (c == 0 || c > 0xFFFF || IsSurrogate(static_cast<char16_t>(c))) return 0;
    return static_cast<char16_t>(c);
  }

  // The bytes (at most 4) that c encodes to; 0 when it has none.
  int EncodeOne(char16_t c, uint8_t out[4]) {
    const wchar_t w = c;
    const int n = Run(&w, sizeof w, out, 4);
    return n < 0 ? 0 : n;
  }

 private:
  iconv_t cd_;
};

// The tables are built once and kept for the life of the process (never destroyed, so
// that a conversion during exit still finds them). Null when iconv lacks the code page.
SjisTables* BuildSjis() {
  Iconv dec("WCHAR_T", "CP932"), enc("CP932", "WCHAR_T");
  if (!dec.ok() || !enc.ok()) return nullptr;
  auto* t = new SjisTables();
  std::memset(t->row, kNoRow, sizeof t->row);
  uint8_t rows = 0;
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    if (IsSjisLead(byte)) {
      t->row[b] = rows++;
    } else if (b < 0x80) {
      t->single[b] = static_cast<char16_t>(b);  // the ASCII path copies these as they are
    } else {
      t->single[b] = dec.DecodeOne(&byte, 1);
    }
  }
  for (int lead = 0; lead < 256; ++lead) {
    if (t->row[lead] == kNoRow) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsSjisTrail(static_cast<uint8_t>(trail))) continue;
      const uint8_t bytes[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      t->pair[t->row[lead]][trail] = dec.DecodeOne(bytes, 2);
    }
  }
  std::fill(std::begin(t->rev), std::end(t->rev), kNone);
  for (uint32_t c = 0; c < 0x80; ++c) t->rev[c] = static_cast<uint16_t>(c);
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    if (IsSurrogate(static_cast<char16_t>(c))) continue;
    uint8_t out[4];
    const int n = enc.EncodeOne(static_cast<char16_t>(c), out);
    if (n == 1 && !IsSjisLead(out[0])) {
      t->rev[c] = out[0];
    } else if (n == 2 && IsSjisLead(out[0])) {
      t->rev[c] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    }
  }
  return t;
}

EucTables* BuildEuc() {
  Iconv dec("WCHAR_T", "EUC-JP-MS"), enc("EUC-JP-MS", "WCHAR_T");
  if (!dec.ok() || !enc.ok()) return nullptr;
  auto* t = new EucTables();
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    if (b < 0x80) {
      t->single[b] = static_cast<char16_t>(b);
    } else if (b != 0x8E && b != 0x8F && !IsEucByte(byte)) {
      t->single[b] = dec.DecodeOne(&byte, 1);
    }
    const uint8_t kana[2] = {0x8E, byte};
    t->kana[b] = dec.DecodeOne(kana, 2);
  }
  for (int i = 0; i < 94; ++i) {
    for (int j = 0; j < 94; ++j) {
      const uint8_t b1 = static_cast<uint8_t>(0xA1 + i), b2 = static_cast<uint8_t>(0xA1 + j);
      const uint8_t two[2] = {b1, b2};
      const uint8_t three[3] = {0x8F, b1, b2};
      t->jis0208[i][j] = dec.DecodeOne(two, 2);
      t->jis0212[i][j] = dec.DecodeOne(three, 3);
    }
  }
  std::fill(std::begin(t->rev), std::end(t->rev), kNone);
  for (uint32_t c = 0; c < 0x80; ++c) t->rev[c] = static_cast<uint16_t>(c);
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    if (IsSurrogate(static_cast<char16_t>(c))) continue;
    uint8_t out[4];
    const int n = enc.EncodeOne(static_cast<char16_t>(c), out);
    if (n == 1 && out[0] != 0x8E && out[0] != 0x8F && !IsEucByte(out[0])) {
      t->rev[c] = out[0];
    } else if (n == 2 && out[0] == 0x8E) {
      t->rev[c] = static_cast<uint16_t>(0x8E00 | out[1]);
    } else if (n == 2 && IsEucByte(out[0]) && IsEucByte(out[1])) {
      t->rev[c] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    } else if (n == 3 && out[0] == 0x8F && IsEucByte(out[1]) && IsEucByte(out[2])) {
      t->rev[c] = static_cast<uint16_t>((out[1] & 0x7F) << 8 | out[2]);
    }
  }
  return t;
}

SbcsTables* BuildSbcs(UINT codepage) {
  auto* t = new SbcsTables();
  std::fill(std::begin(t->fwd), std::end(t->fwd), kNone);
  std::fill(std::begin(t->rev), std::end(t->rev), kNone);
  if (codepage == 1252) {
    Iconv dec("WCHAR_T", "CP1252"), enc("CP1252", "WCHAR_T");
    if (!dec.ok() || !enc.ok()) {
      delete t;
      return nullptr;
    }
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      const char16_t c = b < 0x80 ? static_cast<char16_t>(b) : dec.DecodeOne(&byte, 1);
      if (c != 0 || b == 0) t->fwd[b] = c;
    }
    for (uint32_t c = 0; c < 0x80; ++c) t->rev[c] = static_cast<uint16_t>(c);
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
      if (IsSurrogate(static_cast<char16_t>(c))) continue;
      uint8_t out[4];
      if (enc.EncodeOne(static_cast<char16_t>(c), out) == 1) t->rev[c] = out[0];
    }
  } else {
    const int limit = codepage == 28591 ? 0x100 : 0x80;  // Latin-1 or US-ASCII
    for (int b = 0; b < limit; ++b) {
      t->fwd[b] = static_cast<char16_t>(b);
      t->rev[b] = static_cast<uint16_t>(b);
    }
  }
  return t;
}

const SjisTables* Sjis() {
  static const SjisTables* const t = BuildSjis();
  return t;
}
const EucTables* Euc() {
  static const EucTables* const t = BuildEuc();
  return t;
}
const SbcsTables* Sbcs(UINT codepage) {
  switch (codepage) {
    case 1252: {
      static const SbcsTables* const t = BuildSbcs(1252);
      return t;
    }
    case 28591: {
      static const SbcsTables* const t = BuildSbcs(28591);
      return t;
    }
    default: {
      static const SbcsTables* const t = BuildSbcs(20127);
      return t;
    }
  }
}

// ---------------------------------------------------------------------------------------
// ASCII runs

// Widens the ASCII bytes at the start of s[0..n) into d (room for n units); returns how
// many there were. May store garbage behind the run, within the n units.
template <bool kStore>
size_t WidenAscii(const uint8_t* s, size_t n, char16_t* d) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if constexpr (kStore) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#else
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (w & 0x8080808080808080ull) break;
    if constexpr (kStore) {
      for (int k = 0; k < 8; ++k) d[i + k] = s[i + k];
    }
    i += 8;
  }
#endif
  while (i < n && s[i] < 0x80) {
    if constexpr (kStore) d[i] = s[i];
    ++i;
  }
  return i;
}

// Copies the ASCII run at s[i..n) to d[o..cap) and moves i and o behind it; false when
// d has no room left.
template <bool kStore, class Src, class Dst>
inline bool AsciiRun(const Src* s, size_t n, Dst* d, size_t cap, size_t& i, size_t& o) {
  const size_t room = std::min(n - i, cap - o);
  if (room == 0) return false;
  size_t k;
  if constexpr (sizeof(Src) == 1) {
    k = WidenAscii<kStore>(s + i, room, kStore ? d + o : nullptr);
  } else {
    k = NarrowAsciiRun<kStore>(reinterpret_cast<const uint8_t*>(s + i), room, kStore ? d + o : nullptr);
  }
  i += k;
  o += k;
  return true;
}

// ---------------------------------------------------------------------------------------
// Multibyte to UTF-16

template <bool kStore>
Outcome DecodeSjis(const SjisTables& t, const uint8_t* s, size_t n, char16_t* d, size_t cap,
                   bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    if (o == cap) return {o, Status::kOverflow};
    const uint8_t row = t.row[b];
    if (row != kNoRow && i + 1 < n) {  // the common case first: a defined pair
      const char16_t c = t.pair[row][s[i + 1]];
      if (c != 0) {
        if constexpr (kStore) d[o] = c;
        ++o;
        i += 2;
        continue;
      }
    }
    char16_t c = t.single[b];
    size_t used = 1;
    if (c == 0) {
      // An undefined pair is one bad character; a byte that cannot be a trail byte is
      // read again on its own, so a stray lead byte never swallows a quote or a NUL.
      if (row != kNoRow && i + 1 < n && IsSjisTrail(s[i + 1])) used = 2;
      if (strict) return {o, Status::kInvalid};
      c = kJaReplacement;
    }
    if constexpr (kStore) d[o] = c;
    ++o;
    i += used;
  }
  return {o, Status::kOk};
}

template <bool kStore>
Outcome DecodeEuc(const EucTables& t, const uint8_t* s, size_t n, char16_t* d, size_t cap,
                  bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    char16_t c = t.single[b];
    size_t used = 1;
    if (c == 0) {
      const uint8_t b1 = i + 1 < n ? s[i + 1] : 0;  // 0 is never a second byte
      if (b == 0x8E) {
        c = t.kana[b1];
        if (c != 0 || IsEucByte(b1)) used = 2;
      } else if (b == 0x8F) {
        if (IsEucByte(b1)) {
          used = 2;
          if (i + 2 < n && IsEucByte(s[i + 2])) {
            used = 3;
            c = t.jis0212[b1 - 0xA1][s[i + 2] - 0xA1];
          }
        }
      } else if (IsEucByte(b) && IsEucByte(b1)) {
        used = 2;
        c = t.jis0208[b - 0xA1][b1 - 0xA1];
      }
      if (c == 0) {
        if (strict) return {o, Status::kInvalid};
        c = kJaReplacement;
      }
    }
    if (o == cap) return {o, Status::kOverflow};
    if constexpr (kStore) d[o] = c;
    ++o;
    i += used;
  }
  return {o, Status::kOk};
}

// Each maximal part of an ill-formed sequence becomes one U+FFFD: a truncated sequence
// is one, an overlong form or an encoded surrogate is one for each of its bytes.
template <bool kStore>
Outcome DecodeUtf8(const uint8_t* s, size_t n, char16_t* d, size_t cap, bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    uint32_t cp = 0;  // 0: ill-formed (no valid sequence of two or more bytes gives 0)
    size_t used = 1;
    if (b >= 0xC2 && b <= 0xDF) {
      if (i + 1 < n && IsContinuation(s[i + 1])) {
        cp = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
        used = 2;
      }
    } else if (b >= 0xE0 && b <= 0xEF) {
      const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
      if (i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
        used = 2;
        if (i + 2 < n && IsContinuation(s[i + 2])) {
          cp = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
          used = 3;
        }
      }
    } else if (b >= 0xF0 && b <= 0xF4) {
      const uint8_t lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
      if (i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
        used = 2;
        if (i + 2 < n && IsContinuation(s[i + 2])) {
          used = 3;
          if (i + 3 < n && IsContinuation(s[i + 3])) {
            cp = (b & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 |
                 (s[i + 3] & 0x3Fu);
            used = 4;
          }
        }
      }
    }
    if (cp == 0) {
      if (strict) return {o, Status::kInvalid};
      cp = kReplacement;
    }
    if (cp < 0x10000) {
      if (o == cap) return {o, Status::kOverflow};
      if constexpr (kStore) d[o] = static_cast<char16_t>(cp);
      ++o;
    } else {
      if (cap - o < 2) return {o, Status::kOverflow};
      if constexpr (kStore) {
        d[o] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        d[o + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      }
      o += 2;
    }
    i += used;
  }
  return {o, Status::kOk};
}

template <bool kStore>
Outcome DecodeSbcs(const SbcsTables& t, const uint8_t* s, size_t n, char16_t* d, size_t cap,
                   bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {  // every page maps ASCII to itself
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    char16_t c = t.fwd[b];
    if (c == kNone) {
      if (strict) return {o, Status::kInvalid};
      c = kReplacement;
    }
    if (o == cap) return {o, Status::kOverflow};
    if constexpr (kStore) d[o] = c;
    ++o;
    ++i;
  }
  return {o, Status::kOk};
}

// ---------------------------------------------------------------------------------------
// UTF-16 to multibyte

struct DefaultBytes {
  uint8_t b[2];
  size_t len;
};

struct EncodeArgs {
  DefaultBytes def;
  bool noBestFit;    // only codes that decode back to the same character
  bool usedDefault;  // out
};

// Stores the default character; false when it does not fit.
template <bool kStore>
bool PutDefault(EncodeArgs& a, uint8_t* d, size_t cap, size_t& o) {
  a.usedDefault = true;
  if (cap - o < a.def.len) return false;
  if constexpr (kStore) {
    for (size_t k = 0; k < a.def.len; ++k) d[o + k] = a.def.b[k];
  }
  o += a.def.len;
  return true;
}

// The code of s[i] in a reverse table, kNone for a surrogate (a pair is one character,
// consumed whole: `used` becomes 2).
inline uint16_t Lookup(const uint16_t* rev, const char16_t* s, size_t i, size_t n,
                       size_t& used) {
  const char16_t c = s[i];
  used = 1;
  if (!IsSurrogate(c)) return rev[c];
  if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) used = 2;
  return kNone;
}

char16_t SjisCharOf(const SjisTables& t, uint16_t v) {
  if (v < 0x100) return t.single[v];
  const uint8_t row = t.row[v >> 8];
  return row == kNoRow ? 0 : t.pair[row][v & 0xFF];
}

template <bool kStore>
Outcome EncodeSjis(const SjisTables& t, const char16_t* s, size_t n, uint8_t* d, size_t cap,
                   EncodeArgs& a) {
  const bool noBestFit = a.noBestFit;
  size_t i = 0, o = 0;
  while (i < n) {
    const char16_t c = s[i];
    if (c < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    uint16_t v = t.rev[c];  // kNone for surrogates
    if (v > 0xFF && v != kNone && !noBestFit) {  // the common case first: two bytes
      if (cap - o < 2) return {o, Status::kOverflow};
      if constexpr (kStore) {
        d[o] = static_cast<uint8_t>(v >> 8);
        d[o + 1] = static_cast<uint8_t>(v);
      }
      o += 2;
      ++i;
      continue;
    }
    size_t used;
    v = Lookup(t.rev, s, i, n, used);
    if (v != kNone && noBestFit && SjisCharOf(t, v) != c) v = kNone;
    if (v == kNone) {
      if (!PutDefault<kStore>(a, d, cap, o)) return {o, Status::kOverflow};
    } else if (v < 0x100) {
      if (o == cap) return {o, Status::kOverflow};
      if constexpr (kStore) d[o] = static_cast<uint8_t>(v);
      ++o;
    } else {
      if (cap - o < 2) return {o, Status::kOverflow};
      if constexpr (kStore) {
        d[o] = static_cast<uint8_t>(v >> 8);
        d[o + 1] = static_cast<uint8_t>(v);
      }
      o += 2;
    }
    i += used;
  }
  return {o, Status::kOk};
}

char16_t EucCharOf(const EucTables& t, uint16_t v) {
  const unsigned hi = v >> 8, lo = v & 0xFF;
  if (hi == 0) return t.single[lo];
  if (hi == 0x8E) return t.kana[lo];
  if (lo < 0xA1 || lo > 0xFE) return 0;
  if (hi >= 0xA1 && hi <= 0xFE) return t.jis0208[hi - 0xA1][lo - 0xA1];
  if (hi >= 0x21 && hi <= 0x7E) return t.jis0212[hi - 0x21][lo - 0xA1];
  return 0;
}

template <bool kStore>
Outcome EncodeEuc(const EucTables& t, const char16_t* s, size_t n, uint8_t* d, size_t cap,
                  EncodeArgs& a) {
  size_t i = 0, o = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    size_t used;
    uint16_t v = Lookup(t.rev, s, i, n, used);
    if (v != kNone && a.noBestFit && EucCharOf(t, v) != s[i]) v = kNone;
    const unsigned hi = v >> 8;
    if (v == kNone) {
      if (!PutDefault<kStore>(a, d, cap, o)) return {o, Status::kOverflow};
    } else if (hi == 0) {
      if (o == cap) return {o, Status::kOverflow};
      if constexpr (kStore) d[o] = static_cast<uint8_t>(v);
      ++o;
    } else if (hi < 0x80) {  // JIS X 0212 behind 0x8F
      if (cap - o < 3) return {o, Status::kOverflow};
      if constexpr (kStore) {
        d[o] = 0x8F;
        d[o + 1] = static_cast<uint8_t>(hi | 0x80);
        d[o + 2] = static_cast<uint8_t>(v);
      }
      o += 3;
    } else {
      if (cap - o < 2) return {o, Status::kOverflow};
      if constexpr (kStore) {
        d[o] = static_cast<uint8_t>(hi);
        d[o + 1] = static_cast<uint8_t>(v);
      }
      o += 2;
    }
    i += used;
  }
  return {o, Status::kOk};
}

template <bool kStore>
Outcome EncodeUtf8(const char16_t* s, size_t n, uint8_t* d, size_t cap) {
  size_t i = 0, o = 0;
  while (i < n) {
    uint32_t c = s[i];
    if (c < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    size_t used = 1;
    if (IsSurrogate(static_cast<char16_t>(c))) {
      if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
        used = 2;
      } else {
        c = kReplacement;
      }
    }
    uint8_t buf[4];
    size_t len;
    if (c < 0x800) {
      buf[0] = static_cast<uint8_t>(0xC0 | c >> 6);
      buf[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<uint8_t>(0xE0 | c >> 12);
      buf[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
      buf[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      len = 3;
    } else {
      buf[0] = static_cast<uint8_t>(0xF0 | c >> 18);
      buf[1] = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
      buf[2] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
      buf[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      len = 4;
    }
    if (cap - o < len) return {o, Status::kOverflow};
    if constexpr (kStore) std::memcpy(d + o, buf, len);
    o += len;
    i += used;
  }
  return {o, Status::kOk};
}

template <bool kStore>
Outcome EncodeSbcs(const SbcsTables& t, const char16_t* s, size_t n, uint8_t* d, size_t cap,
                   EncodeArgs& a) {
  size_t i = 0, o = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    size_t used;
    uint16_t v = Lookup(t.rev, s, i, n, used);
    if (v != kNone && a.noBestFit && t.fwd[v] != s[i]) v = kNone;
    if (v == kNone) {
      if (!PutDefault<kStore>(a, d, cap, o)) return {o, Status::kOverflow};
    } else {
      if (o == cap) return {o, Status::kOverflow};
      if constexpr (kStore) d[o] = static_cast<uint8_t>(v);
      ++o;
    }
    i += used;
  }
  return {o, Status::kOk};
}

// ---------------------------------------------------------------------------------------
// Dispatch

enum class Kind { kSjis, kEuc, kUtf8, kSbcs };

struct Page {
  Kind kind;
  const SjisTables* sjis = nullptr;
  const EucTables* euc = nullptr;
  const SbcsTables* sbcs = nullptr;
};

bool IsKnownCodePage(UINT cp) {
  switch (cp) {
    case 932:
    case CP_UTF8:
    case 51932:
    case 20932:
    case 1252:
    case 28591:
    case 20127:
      return true;
    default:
      return false;
  }
}

// The code page's converter; false when it is unknown (or its tables cannot be built).
bool FindPage(UINT cp, Page* p) {
  switch (cp) {
    case 932:
      p->kind = Kind::kSjis;
      p->sjis = Sjis();
      return p->sjis != nullptr;
    case 51932:
    case 20932:
      p->kind = Kind::kEuc;
      p->euc = Euc();
      return p->euc != nullptr;
    case CP_UTF8:
      p->kind = Kind::kUtf8;
      return true;
    case 1252:
    case 28591:
    case 20127:
      p->kind = Kind::kSbcs;
      p->sbcs = Sbcs(cp);
      return p->sbcs != nullptr;
    default:
      return false;
  }
}

template <bool kStore>
Outcome Decode(const Page& p, const uint8_t* s, size_t n, char16_t* d, size_t cap, bool strict) {
  switch (p.kind) {
    case Kind::kSjis:
      return DecodeSjis<kStore>(*p.sjis, s, n, d, cap, strict);
    case Kind::kEuc:
      return DecodeEuc<kStore>(*p.euc, s, n, d, cap, strict);
    case Kind::kUtf8:
      return DecodeUtf8<kStore>(s, n, d, cap, strict);
    case Kind::kSbcs:
      break;
  }
  return DecodeSbcs<kStore>(*p.sbcs, s, n, d, cap, strict);
}

template <bool kStore>
Outcome Encode(const Page& p, const char16_t* s, size_t n, uint8_t* d, size_t cap,
               EncodeArgs& a) {
  switch (p.kind) {
    case Kind::kSjis:
      return EncodeSjis<kStore>(*p.sjis, s, n, d, cap, a);
    case Kind::kEuc:
      return EncodeEuc<kStore>(*p.euc, s, n, d, cap, a);
    case Kind::kUtf8:
      return EncodeUtf8<kStore>(s, n, d, cap);
    case Kind::kSbcs:
      break;
  }
  return EncodeSbcs<kStore>(*p.sbcs, s, n, d, cap, a);
}

// A default character of two bytes is taken when the code page reads its first byte as
// a lead byte (the second is then read only behind a non-NUL first byte).
DefaultBytes MakeDefault(const Page& p, const char* def) {
  if (def == nullptr) return {{'?', 0}, 1};
  const uint8_t b0 = static_cast<uint8_t>(def[0]);
  bool lead = false;
  if (p.kind == Kind::kSjis) lead = IsSjisLead(b0);
  if (p.kind == Kind::kEuc) lead = b0 == 0x8E || IsEucByte(b0);
  if (lead && def[1] != '\0') return {{b0, static_cast<uint8_t>(def[1])}, 2};
  return {{b0, 0}, 1};
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

int Finish(const Outcome& r) {
  if (r.status == Status::kOverflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (r.status == Status::kInvalid) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return static_cast<int>(r.count);
}

// A code page named by YOROZU_ACP: decimal digits only, one of the known pages.
UINT AcpFromEnvironment() {
  const char* v = std::getenv("YOROZU_ACP");
  if (v == nullptr || *v == '\0') return 932;
  uint32_t n = 0;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || n > 100000) return 932;
    n = n * 10 + static_cast<uint32_t>(*p - '0');
  }
  return IsKnownCodePage(n) ? n : 932;
}

}  // namespace

UINT GetACP() {
  static const UINT acp = AcpFromEnvironment();
  return acp;
}

bool IsValidCodePage(UINT codepage) {
  Page p;
  return FindPage(codepage, &p);
}

int MultiByteToWideChar(UINT codepage, DWORD flags, const char* src, int cbMultiByte,
                        char16_t* dst, int cchWideChar) {
  if (src == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && dst == nullptr) ||
      (cchWideChar > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Page page;
  if (!FindPage(codepage == CP_ACP ? GetACP() : codepage, &page)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const DWORD allowed =
      page.kind == Kind::kUtf8 ? MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
  if ((flags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);

  const auto* s = reinterpret_cast<const uint8_t*>(src);
  const size_t n = cbMultiByte == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbMultiByte);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  if (cchWideChar == 0) return Finish(Decode<false>(page, s, n, nullptr, INT_MAX, strict));
  return Finish(Decode<true>(page, s, n, dst, static_cast<size_t>(cchWideChar), strict));
}

int WideCharToMultiByte(UINT codepage, DWORD flags, const char16_t* src, int cchWideChar,
                        char* dst, int cbMultiByte, const char* defaultChar,
                        BOOL* usedDefaultChar) {
  if (src == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && dst == nullptr) ||
      (cbMultiByte > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Page page;
  if (!FindPage(codepage == CP_ACP ? GetACP() : codepage, &page)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (page.kind == Kind::kUtf8) {
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
  } else if ((flags & ~WC_NO_BEST_FIT_CHARS) != 0) {
    return Fail(ERROR_INVALID_FLAGS);
  }

  const size_t n = cchWideChar == -1 ? std::char_traits<char16_t>::length(src) + 1
                                     : static_cast<size_t>(cchWideChar);
  EncodeArgs a{MakeDefault(page, defaultChar), (flags & WC_NO_BEST_FIT_CHARS) != 0, false};
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  const Outcome r =
      cbMultiByte == 0
          ? Encode<false>(page, src, n, nullptr, INT_MAX, a)
          : Encode<true>(page, src, n, reinterpret_cast<uint8_t*>(dst),
                         static_cast<size_t>(cbMultiByte), a);
  if (usedDefaultChar != nullptr && a.usedDefault) *usedDefaultChar = TRUE;
  return Finish(r);
}
