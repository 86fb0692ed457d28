// Decoding base64 content of any length piece by piece, as mail writes it: characters
// outside the alphabet are skipped, '=' ends the content (what follows the padding is
// not data), and a last group of 2 or 3 characters gives 1 or 2 bytes.
#pragma once

#include <cstddef>
#include <string>

#pragma GCC visibility push(default)  // offered to the other folders of the library

class Base64Stream {
 public:
  // Appends the bytes of in[0..n) to *out.
  void Feed(const char* in, size_t n, std::string* out);
  // Appends what the last, short group holds.
  void Finish(std::string* out);

 private:
  unsigned bits_ = 0;
  int count_ = 0;  // characters of the group read
  bool ended_ = false;
};

#pragma GCC visibility pop
