// The code-page tables of 932, EUC-JP and the single-byte code pages, filled once per
// process, at first use, by asking the C library's iconv for every code (its CP932,
// EUC-JP-MS and CP1252 are the mappings these code pages follow); the conversions
// themselves never call iconv.
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/codepage_parts.h"

namespace codepage_detail {

namespace {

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
  OLECHAR DecodeOne(const uint8_t* bytes, size_t n) {
    wchar_t w[2];
    if (Run(bytes, n, w, sizeof w) != static_cast<int>(sizeof(wchar_t))) return 0;
    const uint32_t c = static_cast<uint32_t>(w[0]);
    if (c == 0 || c > 0xFFFF || IsSurrogate(static_cast<OLECHAR>(c))) return 0;
    return static_cast<OLECHAR>(c);
  }

  // The bytes (at most 4) that c encodes to; 0 when it has none.
  int EncodeOne(OLECHAR c, uint8_t out[4]) {
    const wchar_t w = c;
    const int n = Run(&w, sizeof w, out, 4);
    return n < 0 ? 0 : n;
  }

 private:
  iconv_t cd_;
};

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
      t->single[b] = static_cast<OLECHAR>(b);  // the ASCII path copies these as they are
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
    if (IsSurrogate(static_cast<OLECHAR>(c))) continue;
    uint8_t out[4];
    const int n = enc.EncodeOne(static_cast<OLECHAR>(c), out);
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
      t->single[b] = static_cast<OLECHAR>(b);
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
    if (IsSurrogate(static_cast<OLECHAR>(c))) continue;
    uint8_t out[4];
    const int n = enc.EncodeOne(static_cast<OLECHAR>(c), out);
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
      const OLECHAR c = b < 0x80 ? static_cast<OLECHAR>(b) : dec.DecodeOne(&byte, 1);
      if (c != 0 || b == 0) t->fwd[b] = c;
    }
    for (uint32_t c = 0; c < 0x80; ++c) t->rev[c] = static_cast<uint16_t>(c);
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
      if (IsSurrogate(static_cast<OLECHAR>(c))) continue;
      uint8_t out[4];
      if (enc.EncodeOne(static_cast<OLECHAR>(c), out) == 1) t->rev[c] = out[0];
    }
  } else {
    const int limit = codepage == 28591 ? 0x100 : 0x80;  // Latin-1 or US-ASCII
    for (int b = 0; b < limit; ++b) {
      t->fwd[b] = static_cast<OLECHAR>(b);
      t->rev[b] = static_cast<uint16_t>(b);
    }
  }
  return t;
}

}  // namespace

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

}  // namespace codepage_detail
