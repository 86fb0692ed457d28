// MD5 message digest (RFC 1321): our own implementation, no platform cryptography.
//
//   Md5 md5;                    // initialised
//   md5.Update(data, n);        // any number of times, pieces of any size
//   uint8_t digest[16];
//   md5.Final(digest);          // pads, writes the digest, clears the context
#pragma once

#include <cstddef>
#include <cstdint>

class Md5 {
 public:
  Md5() { Reset(); }
  ~Md5();  // clears the context
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // Starts a new digest.
  void Reset();
  // Adds n bytes of data (n may be 0).
  void Update(const void* data, size_t n);
  // Finishes the digest into out (16 bytes, in RFC 1321 byte order) and clears the
  // context to zeros; Reset before using it again.
  void Final(uint8_t out[16]);

 private:
  uint32_t state_[4];
  uint64_t length_;     // bytes added so far (the bit count is 8 times this, mod 2^64)
  uint8_t block_[64];   // a partial block, length_ % 64 bytes
};

// The 32 lower-case hexadecimal digits of a digest and a NUL, into out.
void Md5Hex(const uint8_t digest[16], char out[33]);
