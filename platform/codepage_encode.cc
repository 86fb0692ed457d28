// UTF-16 to multibyte: the encoders of Shift_JIS, EUC-JP, UTF-8 (by hand) and the
// single-byte code pages, with the default character and best-fit rules.
#include "platform/codepage_parts.h"

namespace codepage_detail {

namespace {

// Stores the default character; false when it does not fit.
template <bool kStore>
bool PutDefault(EncodeArgs& a, uint8_t* d, size_t cap, size_t& o) {
  // Set before the room check, so the caller learns of the replacement even when the conversion
  // then ends in overflow.
  a.usedDefault = true;
  // A default of two bytes goes in whole or not at all.
  if (cap - o < a.def.len) return false;
  if constexpr (kStore) {
    for (size_t k = 0; k < a.def.len; ++k) d[o + k] = a.def.b[k];
  }
  o += a.def.len;
  return true;
}

// The code of s[i] in a reverse table, kNone for a surrogate (a pair is one character,
// consumed whole: `used` becomes 2).
inline uint16_t Lookup(const uint16_t* rev, const OLECHAR* s, size_t i, size_t n,
                       size_t& used) {
  const OLECHAR c = s[i];
  used = 1;
  if (!IsSurrogate(c)) return rev[c];
  // An unpaired surrogate leaves used at 1, so the unit after it is still encoded on its own.
  if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) used = 2;
  return kNone;
}

// Decodes a code from the reverse table back to its character, 0 when undefined, so that the
// encoder can tell an exact mapping from a best fit. 0x82A0 takes the row of lead byte 0x82 and
// its entry 0xA0.
OLECHAR SjisCharOf(const SjisTables& t, uint16_t v) {
  if (v < 0x100) return t.single[v];
  const uint8_t row = t.row[v >> 8];
  return row == kNoRow ? 0 : t.pair[row][v & 0xFF];
}

// With kStore false nothing is written and d may be null, but o advances by the same steps, so the
// counting pass and the storing pass agree on the length.
template <bool kStore>
Outcome EncodeSjis(const SjisTables& t, const OLECHAR* s, size_t n, uint8_t* d, size_t cap,
                   EncodeArgs& a) {
  const bool noBestFit = a.noBestFit;
  size_t i = 0, o = 0;
  while (i < n) {
    const OLECHAR c = s[i];
    if (c < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    uint16_t v = t.rev[c];  // kNone for surrogates
    // noBestFit is kept off this short path because each code then has to pass the round trip
    // below.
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
    // Looked up again for the sake of used: a surrogate pair must be skipped as one character and
    // give one default, not two.
    v = Lookup(t.rev, s, i, n, used);
    // A code that decodes to another character is only a best fit, and counts as missing here.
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

// Undoes the packing of the reverse table, where a 16-bit code stands for up to three bytes. A JIS
// X 0212 code has the top bit of its high byte cleared to keep it apart from JIS X 0208: 0x8F 0xB0
// 0xA1 is held as 0x30A1, read at row 0x30 - 0x21 = 15, column 0.
OLECHAR EucCharOf(const EucTables& t, uint16_t v) {
  const unsigned hi = v >> 8, lo = v & 0xFF;
  if (hi == 0) return t.single[lo];
  if (hi == 0x8E) return t.kana[lo];
  if (lo < 0xA1 || lo > 0xFE) return 0;
  if (hi >= 0xA1 && hi <= 0xFE) return t.jis0208[hi - 0xA1][lo - 0xA1];
  if (hi >= 0x21 && hi <= 0x7E) return t.jis0212[hi - 0x21][lo - 0xA1];
  return 0;
}

template <bool kStore>
Outcome EncodeEuc(const EucTables& t, const OLECHAR* s, size_t n, uint8_t* d, size_t cap,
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
        // Puts back the bit the table leaves out: 0x30 becomes 0xB0.
        d[o + 1] = static_cast<uint8_t>(hi | 0x80);
        d[o + 2] = static_cast<uint8_t>(v);
      }
      o += 3;
    } else {
      // Kana codes come here too: their high byte 0x8E is itself the first byte to write.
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

// Takes no EncodeArgs, since every character has a UTF-8 form and an unpaired surrogate gets a
// fixed replacement; running out of room is the only failure.
template <bool kStore>
Outcome EncodeUtf8(const OLECHAR* s, size_t n, uint8_t* d, size_t cap) {
  size_t i = 0, o = 0;
  while (i < n) {
    uint32_t c = s[i];
    if (c < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    size_t used = 1;
    if (IsSurrogate(static_cast<OLECHAR>(c))) {
      if (IsHighSurrogate(static_cast<OLECHAR>(c)) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
        // For example 0xD83D 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
        used = 2;
      } else {
        c = kReplacement;
      }
    }
    // The sequence is built aside first, so that one check of its length keeps a partial character
    // out of d.
    uint8_t buf[4];
    size_t len;
    if (c < 0x800) {
      buf[0] = static_cast<uint8_t>(0xC0 | c >> 6);
      buf[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c < 0x10000) {
      // U+3042 gives 0xE3 0x81 0x82.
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
Outcome EncodeSbcs(const SbcsTables& t, const OLECHAR* s, size_t n, uint8_t* d, size_t cap,
                   EncodeArgs& a) {
  size_t i = 0, o = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      if (!AsciiRun<kStore>(s, n, d, cap, i, o)) return {o, Status::kOverflow};
      continue;
    }
    size_t used;
    uint16_t v = Lookup(t.rev, s, i, n, used);
    // The same round trip as in the other encoders; a code here is a single byte, so it indexes
    // fwd directly.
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

}  // namespace

// Picks the encoder by kind; the table pointer that belongs to p.kind must be set, as it is
// dereferenced unchecked. For UTF-8 the args are not passed on, so usedDefault stays as the caller
// set it.
template <bool kStore>
Outcome Encode(const Page& p, const OLECHAR* s, size_t n, uint8_t* d, size_t cap,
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

// The template's body is visible only in this file, so both forms that callers link against are
// instantiated here.
template Outcome Encode<true>(const Page&, const OLECHAR*, size_t, uint8_t*, size_t, EncodeArgs&);
template Outcome Encode<false>(const Page&, const OLECHAR*, size_t, uint8_t*, size_t, EncodeArgs&);

}  // namespace codepage_detail
