// Base64 coding (RFC 4648): the standard and the URL-safe alphabet, table driven.
//
// The encoder turns 12 input bits into two characters with one lookup; the decoder
// takes four characters at a time through four tables whose entries are already
// shifted into place, so a whole group costs four lookups and one test. Characters
// outside the fast path (white space, padding, the end) go through a byte-at-a-time
// loop that keeps the same group state.
#include <cstdint>
#include <cstring>

#include "libs/yzsmtp/yzsmtp.h"

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of a character in the decode tables: 0-63, or one of these.
constexpr int8_t kSpace = -1;  // skipped
constexpr int8_t kStop = -2;   // ends the decoding ('=' and everything else)
// Marks a character outside the alphabet in the shifted tables: no group of four
// valid characters reaches bit 24.
constexpr uint32_t kInvalid = 0x01000000;

struct Alphabet {
  char pairs[4096][2];     // 12 bits -> two characters
  char single[64];
  int8_t value[256];
  uint32_t shifted[4][256];  // value << 18, << 12, << 6, << 0, or kInvalid

  explicit constexpr Alphabet(const char* chars) : pairs(), single(), value(), shifted() {
    for (int i = 0; i < 64; ++i) single[i] = chars[i];
    for (int i = 0; i < 4096; ++i) {
      pairs[i][0] = chars[i >> 6];
      pairs[i][1] = chars[i & 63];
    }
    for (int c = 0; c < 256; ++c) value[c] = kStop;
    constexpr unsigned char kWhite[] = {' ', '\t', '\r', '\n', '\v', '\f'};
    for (unsigned char c : kWhite) value[c] = kSpace;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(chars[i])] = static_cast<int8_t>(i);
    for (int c = 0; c < 256; ++c)
      for (int k = 0; k < 4; ++k)
        shifted[k][c] = value[c] >= 0 ? static_cast<uint32_t>(value[c]) << (18 - 6 * k) : kInvalid;
  }
};

constexpr Alphabet kStandardAlphabet(kStandard);
constexpr Alphabet kUrlSafeAlphabet(kUrlSafe);

size_t Encode(const Alphabet& a, bool pad, const uint8_t* in, size_t n, char* out, size_t cap) {
  size_t i = 0, o = 0;
  while (n - i >= 3 && cap - o >= 4) {
    uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
    memcpy(out + o, a.pairs[v >> 12], 2);
    memcpy(out + o + 2, a.pairs[v & 0xFFF], 2);
    i += 3;
    o += 4;
  }
  size_t rest = n - i;
  if (rest == 0 || rest >= 3) return o;  // done, or out of room before a whole group
  size_t need = pad ? 4 : rest + 1;
  if (cap - o < need) return o;
  uint32_t v = static_cast<uint32_t>(in[i]) << 16 | (rest == 2 ? static_cast<uint32_t>(in[i + 1]) << 8 : 0);
  out[o++] = a.single[v >> 18];
  out[o++] = a.single[(v >> 12) & 63];
  if (rest == 2) out[o++] = a.single[(v >> 6) & 63];
  if (pad) {
    out[o++] = '=';
    if (rest == 1) out[o++] = '=';
  }
  return o;
}

size_t Decode(const Alphabet& a, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
  size_t i = 0, o = 0;
  uint32_t group = 0;  // the bits of the characters of the current group
  int count = 0;       // characters in the current group
  bool full = false;   // the output ran out of room
  while (i < n) {
    if (count == 0) {
      while (n - i >= 4 && cap - o >= 3) {
        uint32_t v = a.shifted[0][in[i]] | a.shifted[1][in[i + 1]] | a.shifted[2][in[i + 2]] |
                     a.shifted[3][in[i + 3]];
        if (v & kInvalid) break;
        out[o] = static_cast<uint8_t>(v >> 16);
        out[o + 1] = static_cast<uint8_t>(v >> 8);
        out[o + 2] = static_cast<uint8_t>(v);
        i += 4;
        o += 3;
      }
      if (i == n) break;
    }
    int8_t d = a.value[in[i]];
    if (d == kSpace) {
      ++i;
      continue;
    }
    if (d == kStop) break;
    group = group << 6 | static_cast<uint32_t>(d);
    ++i;
    if (++count == 4) {
      for (int k = 2; k >= 0; --k) {
        if (o == cap) {
          full = true;
          break;
        }
        out[o++] = static_cast<uint8_t>(group >> (8 * k));
      }
      if (full) return o;
      group = 0;
      count = 0;
    }
  }
  // A last group of 2 or 3 characters carries 1 or 2 whole bytes.
  if (count >= 2) {
    group <<= 6 * (4 - count);
    for (int k = 2; k > 3 - count; --k) {
      if (o == cap) return o;
      out[o++] = static_cast<uint8_t>(group >> (8 * k));
    }
  }
  return o;
}

}  // namespace

extern "C" size_t YzBase64(int mode, const void* in, size_t inlen, void* out, size_t outsize) {
  if (!out || outsize == 0) return 0;
  if (!in) inlen = 0;
  const auto* src = static_cast<const uint8_t*>(in);
  size_t n = 0;
  switch (mode) {
    case YZ_BASE64_ENCODE: n = Encode(kStandardAlphabet, true, src, inlen, static_cast<char*>(out), outsize); break;
    case YZ_BASE64_DECODE: n = Decode(kStandardAlphabet, src, inlen, static_cast<uint8_t*>(out), outsize); break;
    case YZ_BASE64_URL_ENCODE: n = Encode(kUrlSafeAlphabet, false, src, inlen, static_cast<char*>(out), outsize); break;
    case YZ_BASE64_URL_DECODE: n = Decode(kUrlSafeAlphabet, src, inlen, static_cast<uint8_t*>(out), outsize); break;
    default: break;
  }
  if (n < outsize) static_cast<char*>(out)[n] = 0;
  return n;
}
