// DetectCode: the UTF-16 test, then one walk over the bytes.
//
// The walk is a two-state automaton (a byte is a first byte, or the second byte of a
// pair that a byte of 0x80 or above started). Blocks of 64 bytes are resolved at once
// from bit masks: within a run of high bytes the pairs start at every other byte from
// the run's first one, so the pair starts of a block follow from the runs and the
// parity of where each begins; one bit carries the state into the next block.
#include "kconv/detect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kconv/pairs.h"
#include "platform/hugepages.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "kconv/detect_walks.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// Votes and counts of the walk.
struct Tally {
  uint64_t euc = 0;
  uint64_t sjis = 0;
  uint64_t nul = 0;
  // The blocks walked keep EUC-JP's byte rules with two-byte characters alone (no 0x8F):
  // only the bytes after them need KeepsEucRules.
  bool eucBlocksKept = true;
};

// One pair starting at s[k] with second byte t.
inline void Vote(Tally& tally, uint8_t b, uint8_t t) {
  if ((b >= 0xA0 && b <= 0xDF) || t >= 0xFD) {
    ++tally.euc;
  } else {
    ++tally.sjis;
  }
}

// Walks s[k..n) byte by byte; true when an ESC is reached as a first byte.
bool WalkBytes(const uint8_t* s, size_t n, size_t k, Tally& tally) {
  while (k < n) {
    const uint8_t b = s[k];
    if (b == kEsc) return true;
    if (b < 0x80) {
      tally.nul += b == 0;
      ++k;
      continue;
    }
    Vote(tally, b, k + 1 < n ? s[k + 1] : 0);
    k += 2;
  }
  return false;
}

#if defined(__SSE2__)

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline uint64_t Bits(__m128i m, int q) {
  return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * q);
}

constexpr size_t kEscSeen = SIZE_MAX;

// The bit masks of one 64-byte block that the walk needs, from 16-byte (SSE2) or
// 32-byte (AVX2) vectors. Bit k of a mask stands for byte k of the block.
struct Sse2Masks {
  static constexpr int kLanes = 4;
  static __m128i Get(const uint8_t* p, int q) { return Load(p + 16 * q); }
  static uint64_t Mask(__m128i m, int q) { return Bits(m, q); }
  static __m128i Eq(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
  static __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
  static __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
  static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
  static __m128i Max(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
  static __m128i Gt(__m128i a, __m128i b) { return _mm_cmpgt_epi8(a, b); }  // signed
  static __m128i Min(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
  static __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
  static __m128i Set(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static __m128i Zero() { return _mm_setzero_si128(); }
  static uint64_t High(__m128i v, int q) { return Bits(v, q); }
};

#define YZ_AVX2 __attribute__((target("avx2,popcnt,bmi")))
struct Avx2Masks {
  static constexpr int kLanes = 2;
  YZ_AVX2 static __m256i Get(const uint8_t* p, int q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * q));
  }
  YZ_AVX2 static uint64_t Mask(__m256i m, int q) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m))) << (32 * q);
  }
  YZ_AVX2 static __m256i Eq(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(a, b); }
  YZ_AVX2 static __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
  YZ_AVX2 static __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
  YZ_AVX2 static __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }
  YZ_AVX2 static __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }
  YZ_AVX2 static __m256i Gt(__m256i a, __m256i b) { return _mm256_cmpgt_epi8(a, b); }  // signed
  YZ_AVX2 static __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }
  YZ_AVX2 static __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
  YZ_AVX2 static __m256i Set(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  YZ_AVX2 static __m256i Zero() { return _mm256_setzero_si256(); }
  YZ_AVX2 static uint64_t High(__m256i v, int q) { return Mask(v, q); }
};

#define YZ_WALK_TARGET
namespace sse2 {
#include "kconv/detect_walk.inc"
}  // namespace sse2
#undef YZ_WALK_TARGET
#define YZ_WALK_TARGET YZ_AVX2
namespace avx2 {
#include "kconv/detect_walk.inc"
}  // namespace avx2
#undef YZ_WALK_TARGET

YZ_AVX2 __attribute__((flatten)) size_t WalkBlocksAvx2(const uint8_t* s, size_t n, Tally& tally) {
  return avx2::WalkBlocksOf<Avx2Masks>(s, n, tally);
}
#undef YZ_AVX2

__attribute__((target("popcnt"), flatten)) size_t WalkBlocksPopcnt(const uint8_t* s, size_t n, Tally& tally) {
  return sse2::WalkBlocksOf<Sse2Masks>(s, n, tally);
}

__attribute__((flatten)) size_t WalkBlocksPlain(const uint8_t* s, size_t n, Tally& tally) {
  return sse2::WalkBlocksOf<Sse2Masks>(s, n, tally);
}

using kconv_detail::DetectWalk;

bool CanRun(DetectWalk walk) {
  switch (walk) {
    case DetectWalk::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    case DetectWalk::kPopcnt:
      return __builtin_cpu_supports("popcnt");
    default:
      return true;
  }
}

// The package runs on any x86-64: AVX2 and POPCNT only where the processor has them.
DetectWalk& Walk() {
  static DetectWalk walk = CanRun(DetectWalk::kAvx2)     ? DetectWalk::kAvx2
                           : CanRun(DetectWalk::kPopcnt) ? DetectWalk::kPopcnt
                                                         : DetectWalk::kPlain;
  return walk;
}

size_t WalkBlocks(const uint8_t* s, size_t n, Tally& tally) {
  switch (Walk()) {
    case DetectWalk::kAvx2:
      return WalkBlocksAvx2(s, n, tally);
    case DetectWalk::kPopcnt:
      return WalkBlocksPopcnt(s, n, tally);
    default:
      return WalkBlocksPlain(s, n, tally);
  }
}

// True when some byte of s[0..n) is 0x00, 0x01 or 0x02.
bool HasLowByte(const uint8_t* s, size_t n) {
  const __m128i two = _mm_set1_epi8(2);
  const __m128i zero = _mm_setzero_si128();
  size_t k = 0;
  for (; n - k >= 64; k += 64) {
    const __m128i a = _mm_min_epu8(Load(s + k), Load(s + k + 16));
    const __m128i b = _mm_min_epu8(Load(s + k + 32), Load(s + k + 48));
    const __m128i low = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_min_epu8(a, b), two), zero);
    if (_mm_movemask_epi8(low)) return true;
  }
  for (; k < n; ++k) {
    if (s[k] <= 2) return true;
  }
  return false;
}

#else

constexpr size_t kEscSeen = SIZE_MAX;
size_t WalkBlocks(const uint8_t*, size_t, Tally&) { return 0; }

using kconv_detail::DetectWalk;
bool CanRun(DetectWalk walk) { return walk == DetectWalk::kPlain; }
DetectWalk& Walk() {
  static DetectWalk walk = DetectWalk::kPlain;
  return walk;
}

bool HasLowByte(const uint8_t* s, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (s[k] <= 2) return true;
  }
  return false;
}

#endif

// Classes of UTF-16 code units for the UTF-16 test.
enum : uint8_t {
  kEvidence = 1,  // zero-extended ASCII text, U+3000-U+3002
  kBad = 2,       // a control that text does not hold
  kNul = 4,
  kHighSurrogate = 8,
  kLowSurrogate = 16,
  kSpecial = kBad | kNul | kHighSurrogate | kLowSurrogate,
};

struct UnitClasses {
  uint8_t of[0x10000];
  UnitClasses() {
    for (unsigned u = 0; u < 0x10000; ++u) {
      uint8_t c = 0;
      if (u == 0) {
        c = kNul;
      } else if (u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) ||
                 (u >= 0x3000 && u <= 0x3002)) {
        c = kEvidence;
      } else if (u == 0x0C || u == 0x1B) {
        c = 0;
      } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
        c = kBad;
      } else if (u >= 0xD800 && u <= 0xDBFF) {
        c = kHighSurrogate;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        c = kLowSurrogate;
      }
      of[u] = c;
    }
  }
};

const UnitClasses& Classes() {
  static const UnitClasses classes;
  return classes;
}

// Real text may hold a stray control; binary data holds many.
constexpr uint64_t kEvidencePerBadUnit = 8;

inline unsigned UnitAt(const uint8_t* s, size_t i) { return s[2 * i] | s[2 * i + 1] << 8; }

// The length of the run of bytes below 0x80 at the start of s[0..n).
inline size_t LowRun(const uint8_t* s, size_t n) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

inline bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

}  // namespace

namespace kconv_detail {

bool CanRunDetectWalk(DetectWalk walk) { return CanRun(walk); }

DetectWalk UseDetectWalk(DetectWalk walk) {
  const DetectWalk before = Walk();
  if (CanRun(walk)) Walk() = walk;
  return before;
}

}  // namespace kconv_detail

bool LooksLikeUtf16(const unsigned char* s, size_t n) {
  if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) return true;
  if (n < 4 || n % 2 != 0) return false;  // one unit is never evidence before the last
  if (!HasLowByte(s, n)) return false;
  const uint8_t* of = Classes().of;
  const size_t units = n / 2;
  uint64_t evidence = 0, bad = 0;
  for (size_t i = 0; i < units; ++i) {
    const uint8_t c = of[UnitAt(s, i)];
    evidence += c & kEvidence;
    if (__builtin_expect((c & kSpecial) != 0, 0)) {
      if (c & kHighSurrogate) {
        if (i + 1 < units && (of[UnitAt(s, i + 1)] & kLowSurrogate)) {
          ++i;
        } else {
          ++bad;
        }
      } else if (!(c & kNul) || i + 1 < units) {
        ++bad;  // a control, a lone low surrogate, a NUL before the last unit
      }
    }
  }
  evidence -= of[UnitAt(s, units - 1)] & kEvidence;  // the last unit is no evidence
  return evidence > 0 && evidence > kEvidencePerBadUnit * bad;
}

bool KeepsEucRules(const unsigned char* s, size_t n) {
  size_t k = 0;
  size_t scalarUntil = 0;  // the byte walk goes on at least this far
  while (k < n) {
#if defined(__SSE2__)
    // 64 bytes at a time where every high byte is 0xA1-0xFE or 0x8E: then the rules
    // hold when each pair (pairs.h) has a second byte of 0xA1-0xFE, 0xA1-0xDF after 0x8E.
    if (k >= scalarUntil && n - k > 64) {
      const __m128i bias = _mm_set1_epi8(0x5F);  // 0xA1-0xFE -> 0x00-0x5D
      const __m128i top = _mm_set1_epi8(0x5D), kanaTop = _mm_set1_epi8(0x3E);  // 0xDF -> 0x3E
      const __m128i ss2 = _mm_set1_epi8(static_cast<char>(0x8E));
      uint64_t high = 0, inRange = 0, kana = 0, single = 0;
      for (int q = 0; q < 4; ++q) {
        const __m128i v = Load(s + k + 16 * q);
        const __m128i x = _mm_add_epi8(v, bias);
        high |= Bits(v, q);
        inRange |= Bits(_mm_cmpeq_epi8(_mm_max_epu8(x, top), top), q);
        kana |= Bits(_mm_cmpeq_epi8(_mm_max_epu8(x, kanaTop), kanaTop), q);
        single |= Bits(_mm_cmpeq_epi8(v, ss2), q);
      }
      const uint64_t other = high & ~(inRange | single);  // 0x8F and bytes EUC-JP never has
      if (!other) {
        const uint64_t pairs = high ? kconv_detail::PairStarts(high) : 0;
        if ((pairs << 1) & ~inRange) return false;
        if ((pairs & single) << 1 & ~kana) return false;
        k += 64;
        if (pairs >> 63) {
          const uint8_t t = s[k];
          if (!InRange(t, 0xA1, (single >> 63) ? 0xDF : 0xFE)) return false;
          ++k;
        }
        continue;
      }
      scalarUntil = k + static_cast<size_t>(__builtin_ctzll(other)) + 1;
    }
#endif
    k += LowRun(s + k, n - k);
    if (k >= n) break;
    const uint8_t b = s[k];
    size_t len;
    uint8_t hi = 0xFE;
    if (b == 0x8E) {
      len = 2;
      hi = 0xDF;
    } else if (b == 0x8F) {
      len = 3;
    } else if (InRange(b, 0xA1, 0xFE)) {
      len = 2;
    } else {
      return false;
    }
    for (size_t j = 1; j < len && k + j < n; ++j)
      if (!InRange(s[k + j], 0xA1, hi)) return false;
    k += len;
  }
  return true;
}

bool KeepsSjisRules(const unsigned char* s, size_t n) {
  size_t k = 0;
  while (k < n) {
    k += LowRun(s + k, n - k);
    if (k >= n) break;
    const uint8_t b = s[k];
    if (InRange(b, 0xA1, 0xDF)) {
      ++k;
    } else if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)) {
      if (k + 1 < n) {
        const uint8_t t = s[k + 1];
        if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
      }
      k += 2;
    } else {
      return false;
    }
  }
  return true;
}

namespace {

// The answer of a walk of s[0..n) that reached no ESC: its NUL count, then its vote.
// The vote never answers a code whose byte rules the buffer breaks while the other
// code's hold: half-width katakana vote EUC-JP, also in Shift_JIS text. keepsEuc()
// tells whether the buffer keeps EUC-JP's rules; it is asked only when the vote needs it.
template <typename KeepsEuc>
int Decide(const Tally& tally, const uint8_t* s, size_t n, KeepsEuc keepsEuc) {
  if (tally.nul > 1) return kCodeUtf16;
  if (tally.euc == 0 && tally.sjis == 0) return kCodeDetect;
  if (tally.euc > tally.sjis) return !keepsEuc() && KeepsSjisRules(s, n) ? kCodeSjis : kCodeEuc;
  return keepsEuc() && !KeepsSjisRules(s, n) ? kCodeEuc : kCodeSjis;
}

// The whole buffer at once: the UTF-16 test, the walk, then the rules where needed.
int DetectWhole(const uint8_t* s, size_t n) {
  if (n == 0) return kCodeDetect;
  if (LooksLikeUtf16(s, n)) return kCodeUtf16;
  Tally tally;
  const size_t k = WalkBlocks(s, n, tally);
  if (k == kEscSeen || WalkBytes(s, n, k, tally)) return kCodeJis;
  // (The blocks' walk checked EUC-JP's rules up to k where it could.)
  return Decide(tally, s, n, [&] {
    if (!tally.eucBlocksKept) return KeepsEucRules(s, n);
    return k >= n || KeepsEucRules(s + k, n - k);
  });
}

// Long buffers are walked in pieces of about 1 MB, each while it is in the cache (the
// UTF-16 test's look for low bytes, then the walk); the pages of a file's view leave as
// they are done with. Every piece starts after a byte below 0x80: such a byte stands
// alone or ends a pair, in the walk and in the rules of both codes, so the byte after
// it starts a character in each. The walks of the pieces therefore add up to the walk
// of the whole, and the whole keeps EUC-JP's rules when every piece does.
struct PieceWalk {
  Tally tally;
  bool esc = false;     // an ESC reached as a first byte
  bool eucKept = true;  // every piece keeps EUC-JP's rules
};

// The first j in [from, end) with s[j-1] below 0x80, or end.
size_t CutAt(const uint8_t* s, size_t from, size_t end) {
  if (from >= end) return end;
  size_t j = std::max<size_t>(from, 1);
  for (; end - j >= 8; j += 8) {  // eight bytes s[j-1..j+7) at a time
    uint64_t w;
    memcpy(&w, s + j - 1, 8);
    const uint64_t lows = ~w & 0x8080808080808080ull;
    if (lows) return j + static_cast<size_t>(__builtin_ctzll(lows)) / 8;
  }
  for (; j < end; ++j) {
    if (s[j - 1] < 0x80) return j;
  }
  return end;
}

void WalkPiece(const uint8_t* p, size_t n, PieceWalk& walk) {
  Tally t;
  const size_t k = WalkBlocks(p, n, t);
  if (k == kEscSeen || WalkBytes(p, n, k, t)) {
    walk.esc = true;
    return;
  }
  walk.tally.euc += t.euc;
  walk.tally.sjis += t.sjis;
  walk.tally.nul += t.nul;
  if (walk.eucKept) walk.eucKept = t.eucBlocksKept ? k >= n || KeepsEucRules(p + k, n - k) : KeepsEucRules(p, n);
}

int DetectInPieces(const uint8_t* s, size_t n, size_t piece, bool drop) {
  if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) return kCodeUtf16;
  // Without a byte 0x00-0x02 the bytes are no UTF-16 (LooksLikeUtf16); with one, its
  // statistics need the whole buffer.
  const bool mayBeUtf16 = n >= 4 && n % 2 == 0;
  piece = std::max<size_t>(piece, 1);
  PieceWalk walk;
  size_t dropped = 0;
  for (size_t at = 0; at < n;) {
    const size_t cut = n - at > piece ? CutAt(s, at + piece, n) : n;
    if (mayBeUtf16 && HasLowByte(s + at, cut - at)) return DetectWhole(s, n);
    if (!walk.esc) WalkPiece(s + at, cut - at, walk);
    if (drop) {
      DropViewPages(s + dropped, cut - dropped);
      dropped = cut - cut % 4096;
    }
    at = cut;
    if (walk.esc && !mayBeUtf16) break;
  }
  if (walk.esc) return kCodeJis;
  return Decide(walk.tally, s, n, [&] { return walk.eucKept; });
}

// From this length on the bytes are walked in pieces.
constexpr size_t kPiecesFrom = size_t{4} << 20;
constexpr size_t kPiece = size_t{1} << 20;

int Detect(const char* bytes, size_t n, bool drop) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  if (n < kPiecesFrom) return DetectWhole(s, n);
  return DetectInPieces(s, n, kPiece, drop);
}

}  // namespace

namespace kconv_detail {

int DetectCodeInPieces(const char* bytes, size_t n, size_t piece) {
  return DetectInPieces(reinterpret_cast<const uint8_t*>(bytes), n, piece, false);
}

}  // namespace kconv_detail

int DetectCode(const char* bytes, size_t n) { return Detect(bytes, n, false); }

int DetectCodeOfView(const char* view, size_t n) { return Detect(view, n, true); }
