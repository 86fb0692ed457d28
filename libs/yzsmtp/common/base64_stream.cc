// Streaming base64 decoding for MIME content: whole groups of four alphabet characters
// at a time, anything else (line ends, the padding, bytes outside the alphabet, a group
// split between pieces) one character at a time.
#include "libs/yzsmtp/common/base64_stream.h"

namespace {

struct Table {
  signed char v[256];
  constexpr Table() : v() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
    v[static_cast<unsigned char>('=')] = -2;
  }
};
constexpr Table kTable;

char* Put3(char* o, unsigned bits) {
  o[0] = static_cast<char>((bits >> 16) & 0xFF);
  o[1] = static_cast<char>((bits >> 8) & 0xFF);
  o[2] = static_cast<char>(bits & 0xFF);
  return o + 3;
}

}  // namespace

void Base64Stream::Feed(const char* in, size_t n, std::string* out) {
  if (ended_ || n == 0) return;
  // Room for every group the piece completes and a short last one.
  const size_t start = out->size();
  out->resize(start + (n + static_cast<size_t>(count_)) / 4 * 3 + 3);
  char* o = out->data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const auto* end = p + n;
  while (p < end) {
    if (count_ == 0) {
      while (end - p >= 4) {
        const int a = kTable.v[p[0]], b = kTable.v[p[1]], c = kTable.v[p[2]], d = kTable.v[p[3]];
        if ((a | b | c | d) < 0) break;
        o = Put3(o, static_cast<unsigned>(a) << 18 | static_cast<unsigned>(b) << 12 |
                        static_cast<unsigned>(c) << 6 | static_cast<unsigned>(d));
        p += 4;
      }
      if (p == end) break;
    }
    const int v = kTable.v[*p++];
    if (v == -1) continue;
    if (v == -2) {
      std::string last;
      Finish(&last);
      for (char ch : last) *o++ = ch;
      ended_ = true;
      break;
    }
    bits_ = (bits_ << 6) | static_cast<unsigned>(v);
    if (++count_ == 4) {
      o = Put3(o, bits_);
      bits_ = 0;
      count_ = 0;
    }
  }
  out->resize(static_cast<size_t>(o - out->data()));
}

void Base64Stream::Finish(std::string* out) {
  if (count_ == 2) {
    out->push_back(static_cast<char>((bits_ >> 4) & 0xFF));
  } else if (count_ == 3) {
    out->push_back(static_cast<char>((bits_ >> 10) & 0xFF));
    out->push_back(static_cast<char>((bits_ >> 2) & 0xFF));
  }
  bits_ = 0;
  count_ = 0;
}
