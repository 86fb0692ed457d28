// The code-page tables of 932, EUC-JP and the single-byte code pages, filled once per
// process, at first use, by asking the C library's iconv for every code (its CP932,
// EUC-JP-MS and CP1252 are the mappings these code pages follow); the conversions
// themselves never call iconv. The codes go to iconv many at a time (each followed by
// a NUL, which tells their outputs apart), so that a table costs a few calls, not one
// per code.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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
    // Returns the descriptor to its initial state, so a code that failed or stopped halfway cannot
    // affect the next one. The builders reuse one descriptor for thousands of codes.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = static_cast<char*>(const_cast<void*>(in));
    char* op = static_cast<char*>(out);
    size_t il = n, ol = cap;
    // Only -1 is an error; a positive result counts irreversible conversions, which are accepted.
    // Input left over also means failure.
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    // Flushes what the converter still holds back. The length is taken afterwards, so flushed
    // output is counted.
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

  // Converts `count` entries of `width` units each, every one followed by a zero unit
  // in in[0, count * (width + 1)), in one pass, and calls got(k, units, n) for entry
  // k with its output (n units; n is -1 when the entry does not convert on its own).
  // `skips`: a converter opened with //IGNORE, which leaves out what it cannot convert
  // (an entry of one unit then gives nothing). False, having called got for no entry,
  // when the outputs cannot be told apart by their zero units (the caller then converts
  // one at a time).
  template <class In, class Out, class Got>
  bool Each(const In* in, size_t width, size_t count, bool skips, Out* out, size_t cap, Got got) {
    const size_t stride = width + 1;
    bool failed[kBatch] = {};
    if (count > kBatch) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* const base = reinterpret_cast<char*>(const_cast<In*>(in));
    const size_t bytes = stride * count * sizeof(In);
    char* ip = base;
    size_t il = bytes;
    char* op = reinterpret_cast<char*>(out);
    size_t ol = cap * sizeof(Out);
    while (il > 0) {
      char* const before = ip;
      if (iconv(cd_, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
      if (errno != EILSEQ && errno != EINVAL) return false;
      if (skips && ip != before) continue;  // it went on past what it could not convert
      // The entry that failed gives nothing; go on at its zero unit, which closes its
      // output as it closes every other entry's.
      const size_t k = static_cast<size_t>(ip - base) / sizeof(In) / stride;
      const size_t next = (k * stride + width) * sizeof(In);
      if (k >= count || next < static_cast<size_t>(ip - base)) return false;
      failed[k] = true;
      ip = base + next;
      il = bytes - next;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
    const size_t units = static_cast<size_t>(op - reinterpret_cast<char*>(out)) / sizeof(Out);
    size_t zeros = 0;
    for (size_t i = 0; i < units; ++i) zeros += out[i] == Out{};
    if (zeros != count || (units > 0 && out[units - 1] != Out{})) return false;
    size_t start = 0;
    for (size_t i = 0, k = 0; i < units; ++i) {
      if (out[i] != Out{}) continue;
      got(k, out + start, failed[k] ? -1 : static_cast<int>(i - start));
      ++k;
      start = i + 1;
    }
    return true;
  }

  // Entries given to Each at once.
  static constexpr size_t kBatch = 4096;

 private:
  iconv_t cd_;
};

// DecodeOne of each of `count` codes of `width` bytes (at most 3) at codes[width * k].
std::vector<OLECHAR> DecodeEach(Iconv& dec, const uint8_t* codes, size_t width, size_t count) {
  std::vector<OLECHAR> result(count, 0);
  uint8_t in[Iconv::kBatch * 4];
  wchar_t out[Iconv::kBatch * 4];
  for (size_t first = 0; first < count; first += Iconv::kBatch) {
    const size_t n = std::min(Iconv::kBatch, count - first);
    for (size_t k = 0; k < n; ++k) {
      std::memcpy(in + (width + 1) * k, codes + width * (first + k), width);
      in[(width + 1) * k + width] = 0;
    }
    const bool done = dec.Each(in, width, n, false, out, std::size(out), [&](size_t k, const wchar_t* w, int units) {
      if (units != 1) return;  // none, or more than one character
      const uint32_t c = static_cast<uint32_t>(w[0]);
      if (c > 0xFFFF || IsSurrogate(static_cast<OLECHAR>(c))) return;
      result[first + k] = static_cast<OLECHAR>(c);
    });
    if (!done) {
      for (size_t k = 0; k < n; ++k) result[first + k] = dec.DecodeOne(codes + width * (first + k), width);
    }
  }
  return result;
}

// EncodeOne of every BMP character from 0x80 on that is no surrogate: the calls of
// `got(c, bytes, n)` for each one that has bytes. `code` is enc's code page, opened
// once more with //IGNORE for the passes over many characters.
template <class Got>
void EncodeEach(Iconv& enc, const char* code, Got got) {
  Iconv all((std::string(code) + "//IGNORE").c_str(), "WCHAR_T");
  wchar_t in[2 * Iconv::kBatch];
  uint8_t out[5 * Iconv::kBatch];
  OLECHAR chars[Iconv::kBatch];
  for (uint32_t c = 0x80; c < 0x10000;) {
    size_t n = 0;
    for (; n < Iconv::kBatch && c < 0x10000; ++c) {
      if (IsSurrogate(static_cast<OLECHAR>(c))) continue;
      chars[n] = static_cast<OLECHAR>(c);
      in[2 * n] = static_cast<wchar_t>(c);
      in[2 * n + 1] = 0;
      ++n;
    }
    const bool done = all.ok() && all.Each(in, 1, n, true, out, std::size(out), [&](size_t k, const uint8_t* b, int bytes) {
      if (bytes > 0 && bytes <= 4) got(chars[k], b, bytes);
    });
    if (done) continue;
    for (size_t k = 0; k < n; ++k) {
      uint8_t bytes[4];
      if (const int m = enc.EncodeOne(chars[k], bytes)) got(chars[k], bytes, m);
    }
  }
}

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
  std::vector<uint8_t> pairs;
  for (int lead = 0; lead < 256; ++lead) {
    if (t->row[lead] == kNoRow) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsSjisTrail(static_cast<uint8_t>(trail))) continue;
      pairs.push_back(static_cast<uint8_t>(lead));
      pairs.push_back(static_cast<uint8_t>(trail));
    }
  }
  const std::vector<OLECHAR> decoded = DecodeEach(dec, pairs.data(), 2, pairs.size() / 2);
  for (size_t k = 0; k < decoded.size(); ++k) t->pair[t->row[pairs[2 * k]]][pairs[2 * k + 1]] = decoded[k];
  std::fill(std::begin(t->rev), std::end(t->rev), kNone);
  for (uint32_t c = 0; c < 0x80; ++c) t->rev[c] = static_cast<uint16_t>(c);
  EncodeEach(enc, "CP932", [t](OLECHAR c, const uint8_t* out, int n) {
    if (n == 1 && !IsSjisLead(out[0])) {
      t->rev[c] = out[0];
    } else if (n == 2 && IsSjisLead(out[0])) {
      t->rev[c] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    }
  });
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
  std::vector<uint8_t> two, three;
  for (int i = 0; i < 94; ++i) {
    for (int j = 0; j < 94; ++j) {
      const uint8_t b1 = static_cast<uint8_t>(0xA1 + i), b2 = static_cast<uint8_t>(0xA1 + j);
      two.insert(two.end(), {b1, b2});
      three.insert(three.end(), {0x8F, b1, b2});
    }
  }
  const std::vector<OLECHAR> jis0208 = DecodeEach(dec, two.data(), 2, 94 * 94);
  const std::vector<OLECHAR> jis0212 = DecodeEach(dec, three.data(), 3, 94 * 94);
  for (int i = 0; i < 94; ++i) {
    for (int j = 0; j < 94; ++j) {
      t->jis0208[i][j] = jis0208[static_cast<size_t>(94 * i + j)];
      t->jis0212[i][j] = jis0212[static_cast<size_t>(94 * i + j)];
    }
  }
  std::fill(std::begin(t->rev), std::end(t->rev), kNone);
  for (uint32_t c = 0; c < 0x80; ++c) t->rev[c] = static_cast<uint16_t>(c);
  EncodeEach(enc, "EUC-JP-MS", [t](OLECHAR c, const uint8_t* out, int n) {
    if (n == 1 && out[0] != 0x8E && out[0] != 0x8F && !IsEucByte(out[0])) {
      t->rev[c] = out[0];
    } else if (n == 2 && out[0] == 0x8E) {
      t->rev[c] = static_cast<uint16_t>(0x8E00 | out[1]);
    } else if (n == 2 && IsEucByte(out[0]) && IsEucByte(out[1])) {
      t->rev[c] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    } else if (n == 3 && out[0] == 0x8F && IsEucByte(out[1]) && IsEucByte(out[2])) {
      t->rev[c] = static_cast<uint16_t>((out[1] & 0x7F) << 8 | out[2]);
    }
  });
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
    EncodeEach(enc, "CP1252", [t](OLECHAR c, const uint8_t* out, int n) {
      if (n == 1) t->rev[c] = out[0];
    });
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
  // A local static is initialised once even when several threads arrive together; the others wait
  // for it. A null result is kept as well, so a failed build is not tried again.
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
      // Each page has a static of its own, so using one does not build the tables of the others.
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
