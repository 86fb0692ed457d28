// Fuzz target: ConvertCode over every pair of codes, and DetectCode, on random input.
// The first byte picks the code page of the UTF-16 stages; the rest is the input, in a
// heap block of exactly its size so that AddressSanitizer sees any read past it.
// Built with -DYOROZU_FUZZ=ON and run by CTest (README).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kconv/convert.h"
#include "kconv/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const UINT kPages[] = {932, 65001, 51932, 1252, 12345};
  const UINT codepage = kPages[data[0] % 5];
  const size_t n = size - 1;
  char* in = static_cast<char*>(malloc(n ? n : 1));
  if (n) memcpy(in, data + 1, n);

  const int code = DetectCode(in, n);
  if (code < 0 || code > 4) abort();
  for (int from = -1; from <= 6; ++from) {
    for (int to = -1; to <= 6; ++to) {
      size_t length = 0;
      std::unique_ptr<char[]> out = ConvertCode(in, n, from, to, &length, codepage);
      if (!out) abort();  // inputs are small: memory is always there
      // Every result is NUL-terminated. A stage grows its input at most fourfold, the
      // code page's side of UTF-16 at most threefold (UTF-8 as the code page).
      if (out[length] != 0 || length > 12 * n + 32) abort();
    }
  }
  free(in);
  return 0;
}
