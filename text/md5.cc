// MD5 (RFC 1321).
//
// The block function keeps the four state words in registers across all the blocks of
// one Update. Each step is written so that the part that does not depend on the
// previous step's result (the message word, the constant, and for G the term in c)
// is added first, leaving the shortest chain through b: MD5 is one long dependency
// chain, and that chain is what sets its speed.
#include "text/md5.h"

#include <cstring>

#include "platform/secure_zero.h"

namespace {

// Turns bytes arriving in pieces into a 16-byte digest. Update completes a partial block kept in
// block_, passes whole blocks straight from the caller's data to Blocks and stores the rest for
// the next call. Final adds the padding and bit length, runs the last one or two blocks and writes
// out the state. length_ ties the calls together: its remainder by 64 tells how full block_ is.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);

// s must be 1 to 31, since s = 0 would shift a 32-bit value by 32, which is undefined. The steps
// use 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// memcpy lets p be unaligned, as data handed to Update may be. Bytes 01 02 03 04 give 0x04030201
// on either byte order.
inline uint32_t LoadLe(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void StoreLe(uint8_t* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  memcpy(p, &v, 4);
}

// One step of each round: a = b + ((a + f(b, c, d) + x + t) <<< s).
#define YZ_MD5_F(a, b, c, d, x, t, s)             \
  a += (x) + (t);                                 \
  a += (d) ^ ((b) & ((c) ^ (d)));                 \
  a = Rotl(a, s) + (b);
// (c & ~d) and (b & d) have no set bit in common, so adding them one after the other equals adding
// their OR.
#define YZ_MD5_G(a, b, c, d, x, t, s)             \
  a += (x) + (t) + ((c) & ~(d));                  \
  a += (b) & (d);                                 \
  a = Rotl(a, s) + (b);
#define YZ_MD5_H(a, b, c, d, x, t, s)             \
  a += (x) + (t);                                 \
  a += (b) ^ (c) ^ (d);                           \
  a = Rotl(a, s) + (b);
#define YZ_MD5_I(a, b, c, d, x, t, s)             \
  a += (x) + (t);                                 \
  a += (c) ^ ((b) | ~(d));                        \
  a = Rotl(a, s) + (b);

// Digests count whole blocks of 64 bytes at p into state.
void Blocks(uint32_t state[4], const uint8_t* p, size_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count; --count, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe(p + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // The variables change roles from step to step instead of having their values moved. After
    // four steps the roles are back where they began, so each round of sixteen starts with a, b,
    // c, d again.
    YZ_MD5_F(a, b, c, d, x[0], 0xd76aa478, 7)
    YZ_MD5_F(d, a, b, c, x[1], 0xe8c7b756, 12)
    YZ_MD5_F(c, d, a, b, x[2], 0x242070db, 17)
    YZ_MD5_F(b, c, d, a, x[3], 0xc1bdceee, 22)
    YZ_MD5_F(a, b, c, d, x[4], 0xf57c0faf, 7)
    YZ_MD5_F(d, a, b, c, x[5], 0x4787c62a, 12)
    YZ_MD5_F(c, d, a, b, x[6], 0xa8304613, 17)
    YZ_MD5_F(b, c, d, a, x[7], 0xfd469501, 22)
    YZ_MD5_F(a, b, c, d, x[8], 0x698098d8, 7)
    YZ_MD5_F(d, a, b, c, x[9], 0x8b44f7af, 12)
    YZ_MD5_F(c, d, a, b, x[10], 0xffff5bb1, 17)
    YZ_MD5_F(b, c, d, a, x[11], 0x895cd7be, 22)
    YZ_MD5_F(a, b, c, d, x[12], 0x6b901122, 7)
    YZ_MD5_F(d, a, b, c, x[13], 0xfd987193, 12)
    YZ_MD5_F(c, d, a, b, x[14], 0xa679438e, 17)
    YZ_MD5_F(b, c, d, a, x[15], 0x49b40821, 22)

    YZ_MD5_G(a, b, c, d, x[1], 0xf61e2562, 5)
    YZ_MD5_G(d, a, b, c, x[6], 0xc040b340, 9)
    YZ_MD5_G(c, d, a, b, x[11], 0x265e5a51, 14)
    YZ_MD5_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
    YZ_MD5_G(a, b, c, d, x[5], 0xd62f105d, 5)
    YZ_MD5_G(d, a, b, c, x[10], 0x02441453, 9)
    YZ_MD5_G(c, d, a, b, x[15], 0xd8a1e681, 14)
    YZ_MD5_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
    YZ_MD5_G(a, b, c, d, x[9], 0x21e1cde6, 5)
    YZ_MD5_G(d, a, b, c, x[14], 0xc33707d6, 9)
    YZ_MD5_G(c, d, a, b, x[3], 0xf4d50d87, 14)
    YZ_MD5_G(b, c, d, a, x[8], 0x455a14ed, 20)
    YZ_MD5_G(a, b, c, d, x[13], 0xa9e3e905, 5)
    YZ_MD5_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
    YZ_MD5_G(c, d, a, b, x[7], 0x676f02d9, 14)
    YZ_MD5_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

    YZ_MD5_H(a, b, c, d, x[5], 0xfffa3942, 4)
    YZ_MD5_H(d, a, b, c, x[8], 0x8771f681, 11)
    YZ_MD5_H(c, d, a, b, x[11], 0x6d9d6122, 16)
    YZ_MD5_H(b, c, d, a, x[14], 0xfde5380c, 23)
    YZ_MD5_H(a, b, c, d, x[1], 0xa4beea44, 4)
    YZ_MD5_H(d, a, b, c, x[4], 0x4bdecfa9, 11)
    YZ_MD5_H(c, d, a, b, x[7], 0xf6bb4b60, 16)
    YZ_MD5_H(b, c, d, a, x[10], 0xbebfbc70, 23)
    YZ_MD5_H(a, b, c, d, x[13], 0x289b7ec6, 4)
    YZ_MD5_H(d, a, b, c, x[0], 0xeaa127fa, 11)
    YZ_MD5_H(c, d, a, b, x[3], 0xd4ef3085, 16)
    YZ_MD5_H(b, c, d, a, x[6], 0x04881d05, 23)
    YZ_MD5_H(a, b, c, d, x[9], 0xd9d4d039, 4)
    YZ_MD5_H(d, a, b, c, x[12], 0xe6db99e5, 11)
    YZ_MD5_H(c, d, a, b, x[15], 0x1fa27cf8, 16)
    YZ_MD5_H(b, c, d, a, x[2], 0xc4ac5665, 23)

    YZ_MD5_I(a, b, c, d, x[0], 0xf4292244, 6)
    YZ_MD5_I(d, a, b, c, x[7], 0x432aff97, 10)
    YZ_MD5_I(c, d, a, b, x[14], 0xab9423a7, 15)
    YZ_MD5_I(b, c, d, a, x[5], 0xfc93a039, 21)
    YZ_MD5_I(a, b, c, d, x[12], 0x655b59c3, 6)
    YZ_MD5_I(d, a, b, c, x[3], 0x8f0ccc92, 10)
    YZ_MD5_I(c, d, a, b, x[10], 0xffeff47d, 15)
    YZ_MD5_I(b, c, d, a, x[1], 0x85845dd1, 21)
    YZ_MD5_I(a, b, c, d, x[8], 0x6fa87e4f, 6)
    YZ_MD5_I(d, a, b, c, x[15], 0xfe2ce6e0, 10)
    YZ_MD5_I(c, d, a, b, x[6], 0xa3014314, 15)
    YZ_MD5_I(b, c, d, a, x[13], 0x4e0811a1, 21)
    YZ_MD5_I(a, b, c, d, x[4], 0xf7537e82, 6)
    YZ_MD5_I(d, a, b, c, x[11], 0xbd3af235, 10)
    YZ_MD5_I(c, d, a, b, x[2], 0x2ad7d2bb, 15)
    YZ_MD5_I(b, c, d, a, x[9], 0xeb86d391, 21)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

Md5::~Md5() { SecureZeroMemory(this, sizeof *this); }

void Md5::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  length_ = 0;
  memset(block_, 0, sizeof block_);
}

void Md5::Update(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t have = static_cast<size_t>(length_ % 64);
  length_ += n;
  if (have) {
    // With 60 bytes waiting and n = 100, take is 4: the filled block is digested, 64 of the other
    // 96 bytes go directly to Blocks, and 32 are stored.
    size_t take = 64 - have < n ? 64 - have : n;
    memcpy(block_ + have, p, take);
    p += take;
    n -= take;
    // Still short of 64 bytes, so the whole input is already in block_ and nothing is left to
    // process.
    if (have + take < 64) return;
    Blocks(state_, block_, 1);
  }
  if (n >= 64) {
    Blocks(state_, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  // The tail goes to the start of block_, which is free here: it was either empty or has just been
  // digested.
  if (n) memcpy(block_, p, n);
}

void Md5::Final(uint8_t out[16]) {
  uint64_t bits = length_ * 8;
  size_t have = static_cast<size_t>(length_ % 64);
  block_[have++] = 0x80;
  if (have > 56) {
    memset(block_ + have, 0, 64 - have);
    Blocks(state_, block_, 1);
    have = 0;
  }
  memset(block_ + have, 0, 56 - have);
  StoreLe(block_ + 56, static_cast<uint32_t>(bits));
  StoreLe(block_ + 60, static_cast<uint32_t>(bits >> 32));
  Blocks(state_, block_, 1);
  for (int i = 0; i < 4; ++i) StoreLe(out + 4 * i, state_[i]);
  SecureZeroMemory(this, sizeof *this);
}

// The high half of each byte comes first, so 0xd4 becomes "d4".
void Md5Hex(const uint8_t digest[16], char out[33]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[32] = 0;
}
