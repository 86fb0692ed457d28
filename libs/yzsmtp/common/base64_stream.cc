// Streaming base64 decoding for MIME content.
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

}  // namespace

void Base64Stream::Feed(const char* in, size_t n, std::string* out) {
  for (size_t i = 0; i < n && !ended_; ++i) {
    int v = kTable.v[static_cast<unsigned char>(in[i])];
    if (v == -1) continue;
    if (v == -2) {
      Finish(out);
      ended_ = true;
      return;
    }
    bits_ = (bits_ << 6) | static_cast<unsigned>(v);
    if (++count_ == 4) {
      out->push_back(static_cast<char>((bits_ >> 16) & 0xFF));
      out->push_back(static_cast<char>((bits_ >> 8) & 0xFF));
      out->push_back(static_cast<char>(bits_ & 0xFF));
      bits_ = 0;
      count_ = 0;
    }
  }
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
