// Multibyte to UTF-16: the decoders of Shift_JIS, EUC-JP, UTF-8 (by hand) and the
// single-byte code pages. Runs of ASCII are copied 16 units at a time.
#include "platform/codepage_parts.h"

namespace codepage_detail {

namespace {

template <bool kStore>
Outcome DecodeSjis(const SjisTables& t, const uint8_t* s, size_t n, OLECHAR* d, size_t cap,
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
      const OLECHAR c = t.pair[row][s[i + 1]];
      if (c != 0) {
        if constexpr (kStore) d[o] = c;
        ++o;
        i += 2;
        continue;
      }
    }
    OLECHAR c = t.single[b];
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
Outcome DecodeEuc(const EucTables& t, const uint8_t* s, size_t n, OLECHAR* d, size_t cap,
                  bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    OLECHAR c = t.single[b];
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
Outcome DecodeUtf8(const uint8_t* s, size_t n, OLECHAR* d, size_t cap, bool strict) {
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
      if constexpr (kStore) d[o] = static_cast<OLECHAR>(cp);
      ++o;
    } else {
      if (cap - o < 2) return {o, Status::kOverflow};
      if constexpr (kStore) {
        d[o] = static_cast<OLECHAR>(0xD800 + ((cp - 0x10000) >> 10));
        d[o + 1] = static_cast<OLECHAR>(0xDC00 + (cp & 0x3FF));
      }
      o += 2;
    }
    i += used;
  }
  return {o, Status::kOk};
}

template <bool kStore>
Outcome DecodeSbcs(const SbcsTables& t, const uint8_t* s, size_t n, OLECHAR* d, size_t cap,
                   bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {  // every page maps ASCII to itself
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    OLECHAR c = t.fwd[b];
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

}  // namespace

template <bool kStore>
Outcome Decode(const Page& p, const uint8_t* s, size_t n, OLECHAR* d, size_t cap, bool strict) {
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

template Outcome Decode<true>(const Page&, const uint8_t*, size_t, OLECHAR*, size_t, bool);
template Outcome Decode<false>(const Page&, const uint8_t*, size_t, OLECHAR*, size_t, bool);

}  // namespace codepage_detail
