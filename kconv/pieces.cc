// PieceConverter: where each code's text may be cut, and the stages of each piece.
#include "kconv/pieces.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "kconv/buffer.h"
#include "kconv/detect.h"
#include "platform/scan.h"

namespace {

using Buffer = std::unique_ptr<char[]>;

inline uint8_t Byte(const char* s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Shift_JIS and EUC-JP: just after the last line feed whose byte before is below 0x80,
// or in a piece without one, after the last two bytes below 0x80 in a row. A byte of
// 0x80 or above takes the next byte with it, so a byte below 0x80 after such a byte
// stands alone (for the platform's decoder too), and the JIS writer is back in
// JIS-Roman after it. 0 when there is none.
size_t LineCut(const char* s, size_t n) {
  for (size_t i = n; i-- > 1;) {
    if (s[i] == '\n' && Byte(s, i - 1) < 0x80) return i + 1;
  }
  for (size_t i = n; i-- > 1;) {
    if (Byte(s, i) < 0x80 && Byte(s, i - 1) < 0x80) return i + 1;
  }
  return 0;
}

// UTF-8: just after the last byte below 0x80, which ends every sequence (as itself, or
// as the byte that breaks one).
size_t Utf8Cut(const char* s, size_t n) {
  for (size_t i = n; i > 0; --i) {
    if (Byte(s, i - 1) < 0x80) return i;
  }
  return 0;
}

// Shift_JIS text for the platform's decoder: just after the last byte below 0x40 (never
// part of a longer character but as its end), or the last byte below 0x80 after one.
size_t DecoderCut(const char* s, size_t n) {
  for (size_t i = n; i > 0; --i) {
    const uint8_t b = Byte(s, i - 1);
    if (b < 0x40 || (b < 0x80 && i >= 2 && Byte(s, i - 2) < 0x80)) return i;
  }
  return 0;
}

inline unsigned UnitAt(const char* s, size_t i, bool big) {
  return big ? (Byte(s, 2 * i) << 8 | Byte(s, 2 * i + 1)) : (Byte(s, 2 * i) | Byte(s, 2 * i + 1) << 8);
}

// UTF-16 units s[0..units): the units up to the last one of 7-bit text (ascii), or up
// to the last one that is no high surrogate (which takes the unit after it); 0 when
// there is none.
size_t UnitCut(const char* s, size_t units, bool big, bool ascii) {
  for (size_t i = units; i > 0; --i) {
    const unsigned u = UnitAt(s, i - 1, big);
    if (ascii ? (u != 0 && u < 0x80) : (u < 0xD800 || u > 0xDBFF)) return i;
  }
  return 0;
}

}  // namespace

std::unique_ptr<char[]> PieceConverter::FromSjis(Buffer sjis, size_t n, size_t* length) {
  if (!sjis) return nullptr;
  switch (to_) {
    case kCodeEuc:
      return SjisToEuc(sjis.get(), n, length);
    case kCodeJis:
      return SjisToJis(sjis.get(), n, length);
    case kCodeUtf16:
      return SjisToUtf16(sjis.get(), n, length, codepage_);
    case kCodeUtf8: {
      Buffer out = SjisToUtf8Piece(sjis.get(), n, start_, &big_, length, codepage_);
      start_ = false;
      return out;
    }
    default:
      *length = n;
      return sjis;
  }
}

PieceConverter::Piece PieceConverter::Convert(const char* bytes, size_t n, bool last) {
  Piece p;
  size_t length = 0;
  switch (from_) {
    case kCodeSjis:
    case kCodeEuc: {
      const size_t cut = last ? n : LineCut(bytes, n);
      if (cut == 0 && n > 0) return p;
      p.used = cut;
      if (from_ == kCodeSjis) {
        switch (to_) {
          case kCodeEuc:
            p.bytes = SjisToEuc(bytes, cut, &length);
            break;
          case kCodeJis:
            p.bytes = SjisToJis(bytes, cut, &length);
            break;
          case kCodeUtf16:
            p.bytes = SjisToUtf16(bytes, cut, &length, codepage_);
            break;
          default:
            p.bytes = SjisToUtf8Piece(bytes, cut, start_, &big_, &length, codepage_);
            start_ = false;
            break;
        }
      } else if (to_ == kCodeJis) {
        p.bytes = EucToJis(bytes, cut, &length);
      } else {
        size_t sjisLength = 0;
        Buffer sjis = EucToSjis(bytes, cut, &sjisLength);
        p.bytes = FromSjis(std::move(sjis), sjisLength, &length);
      }
      break;
    }
    case kCodeUtf8: {
      const size_t cut = last ? n : Utf8Cut(bytes, n);
      if (cut == 0 && n > 0) return p;
      p.used = cut;
      if (to_ == kCodeUtf16) {
        size_t used = 0;
        p.bytes = Utf8ToUtf16Piece(bytes, cut, &used, &length);
        p.ended = used < cut;
      } else {
        size_t sjisLength = 0;
        Buffer sjis = Utf8ToSjisPiece(bytes, cut, start_, &p.ended, &sjisLength, codepage_);
        start_ = false;
        p.bytes = FromSjis(std::move(sjis), sjisLength, &length);
      }
      break;
    }
    case kCodeUtf16: {
      const size_t units = n / 2;
      // Only UTF-8 output reads big-endian units after a mark FE FF.
      const bool big = to_ != kCodeUtf8 ? false
                       : start_         ? units > 0 && Byte(bytes, 0) == 0xFE && Byte(bytes, 1) == 0xFF
                                        : big_;
      size_t count = units;
      if (to_ != kCodeUtf8) {
        // The text ends at its first U+0000.
        const size_t zero = FindZeroUnit(reinterpret_cast<const uint8_t*>(bytes), units);
        if (zero < units) {
          count = zero;
          p.ended = true;
        }
      }
      if (!last && !p.ended) {
        // Into JIS the text is cut after 7-bit text, where the writer is back in
        // JIS-Roman; elsewhere where no high surrogate waits for its partner.
        count = UnitCut(bytes, units, big, to_ == kCodeJis);
        if (count == 0) return p;
      }
      p.used = last || p.ended ? n : 2 * count;
      if (to_ == kCodeUtf8) {
        p.bytes = Utf16UnitsToUtf8(bytes, count, start_, &big_, &length);
      } else {
        size_t sjisLength = 0;
        Buffer sjis = Utf16UnitsToSjis(bytes, count, start_, &sjisLength, codepage_);
        p.bytes = FromSjis(std::move(sjis), sjisLength, &length);
      }
      if (count > 0) start_ = false;
      break;
    }
    default: {  // JIS
      if (to_ == kCodeSjis || to_ == kCodeEuc) {
        const size_t room = to_ == kCodeSjis ? n + 2 : 2 * n + 1;
        p.bytes = kconv_detail::NewBuffer(room);
        if (!p.bytes) break;
        length = to_ == kCodeSjis ? JisToSjisPiece(bytes, n, last, jis_, p.bytes.get(), &p.used)
                                  : JisToEucPiece(bytes, n, last, jis_, p.bytes.get(), &p.used);
        p.bytes[length] = 0;
        if (p.used == 0 && !last) {
          p.bytes.reset();
          return p;
        }
        break;
      }
      // Into Shift_JIS, then on from there: the Shift_JIS after its last place to cut
      // waits for the next piece.
      const size_t held = carry_.size();
      Buffer sjis = kconv_detail::NewBuffer(held + n + 2);
      if (!sjis) break;
      std::memcpy(sjis.get(), carry_.data(), held);
      const size_t got = held + JisToSjisPiece(bytes, n, last, jis_, sjis.get() + held, &p.used);
      if (p.used == 0 && !last) return p;
      const size_t cut = last ? got : DecoderCut(sjis.get(), got);
      carry_.assign(sjis.get() + cut, got - cut);
      if (cut == 0) {
        p.bytes = kconv_detail::NewBuffer(1);
        if (p.bytes) p.bytes[0] = 0;
        length = 0;
        break;
      }
      p.bytes = FromSjis(std::move(sjis), cut, &length);
      break;
    }
  }
  if (!p.bytes) {
    p.noMemory = true;
    p.length = 0;
    return p;
  }
  p.length = length;
  return p;
}
