// The parts the code-page conversions share: their outcome, the byte classes, the
// tables, the ASCII runs, and the converter of a code page (Page) with its decoder and
// encoder. Internal to platform/: codepage_tables.cc builds the tables,
// codepage_decode.cc and codepage_encode.cc convert, codepage.cc is the API.
//
// Each converter runs in two modes from one body: storing, or only counting. Both check
// the output capacity at the same places (counting uses INT_MAX), so a count that
// succeeds is exactly what a store with that much room writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace codepage_detail {

constexpr DWORD MB_PRECOMPOSED = 0x00000001;

// Decoded in place of a code the Japanese code pages cannot decode (KATAKANA MIDDLE DOT,
// their default character), and in place of bytes of the other code pages.
constexpr OLECHAR kJaReplacement = OLESTR('\u30FB');
constexpr OLECHAR kReplacement = OLESTR('\uFFFD');
constexpr uint16_t kNone = 0xFFFF;  // a reverse-table entry without a code
constexpr uint8_t kNoRow = 0xFF;
constexpr size_t kSjisRows = 60;  // lead bytes 0x81-0x9F and 0xE0-0xFC

enum class Status { kOk, kOverflow, kInvalid };
struct Outcome {
  size_t count;
  Status status;
};

inline bool IsSurrogate(OLECHAR c) { return c >= 0xD800 && c <= 0xDFFF; }
inline bool IsHighSurrogate(OLECHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(OLECHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsEucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// ---------------------------------------------------------------------------------------
// Tables

struct SjisTables {
  OLECHAR single[256];              // 0: not a character of one byte
  uint8_t row[256];                  // lead byte -> row of `pair`, kNoRow otherwise
  OLECHAR pair[kSjisRows][256];     // [row][trail]; 0: no character
  uint16_t rev[0x10000];             // one byte (< 0x100) or lead << 8 | trail; kNone
};

// Reverse entries: one byte (< 0x100); 0x8E00 | kana; lead << 8 | trail for two bytes of
// JIS X 0208 (lead >= 0xA1); (b1 & 0x7F) << 8 | b2 for the three bytes 0x8F b1 b2.
struct EucTables {
  OLECHAR single[256];         // 0: not a character of one byte
  OLECHAR kana[256];           // after 0x8E; 0: none
  OLECHAR jis0208[94][94];     // two bytes 0xA1-0xFE each
  OLECHAR jis0212[94][94];     // after 0x8F
  uint16_t rev[0x10000];
};

struct SbcsTables {
  OLECHAR fwd[256];      // kNone: not a character
  uint16_t rev[0x10000];  // the byte, or kNone
};

// The tables, built at first use and kept for the life of the process (never
// destroyed, so that a conversion during exit still finds them). Null when iconv lacks
// the code page. Sbcs takes 1252, 28591 or 20127 (any other code page means 20127).
const SjisTables* Sjis();
const EucTables* Euc();
const SbcsTables* Sbcs(UINT codepage);

// ---------------------------------------------------------------------------------------
// ASCII runs

// Copies the ASCII run at s[i..n) to d[o..cap) and moves i and o behind it; false when
// d has no room left.
template <bool kStore, class Src, class Dst>
inline bool AsciiRun(const Src* s, size_t n, Dst* d, size_t cap, size_t& i, size_t& o) {
  const size_t room = std::min(n - i, cap - o);
  if (room == 0) return false;
  size_t k;
  if constexpr (sizeof(Src) == 1) {
    k = WidenAsciiRun<kStore>(s + i, room, kStore ? reinterpret_cast<uint8_t*>(d + o) : nullptr);
  } else {
    k = NarrowAsciiRun<kStore>(reinterpret_cast<const uint8_t*>(s + i), room, kStore ? d + o : nullptr);
  }
  i += k;
  o += k;
  return true;
}

// ---------------------------------------------------------------------------------------
// The converter of a code page

enum class Kind { kSjis, kEuc, kUtf8, kSbcs };

struct Page {
  Kind kind;
  const SjisTables* sjis = nullptr;
  const EucTables* euc = nullptr;
  const SbcsTables* sbcs = nullptr;
};

struct DefaultBytes {
  uint8_t b[2];
  size_t len;
};

struct EncodeArgs {
  DefaultBytes def;
  bool noBestFit;    // only codes that decode back to the same character
  bool usedDefault;  // out
};

// The page's decoder (multibyte to UTF-16) and encoder (UTF-16 to multibyte), d of
// capacity cap (in units / bytes), instantiated for kStore true and false.
template <bool kStore>
Outcome Decode(const Page& p, const uint8_t* s, size_t n, OLECHAR* d, size_t cap, bool strict);
template <bool kStore>
Outcome Encode(const Page& p, const OLECHAR* s, size_t n, uint8_t* d, size_t cap,
               EncodeArgs& a);

}  // namespace codepage_detail
