// Fuzz target of YzBase64: any mode, input and output size. AddressSanitizer catches a
// write beyond the output; every encoding must decode back to its input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int mode = data[0] % 6;  // the four modes and unknown ones
  size_t outsize = static_cast<size_t>(data[1]) << 8 | data[2];
  data += 3;
  size -= 3;
  std::vector<uint8_t> out(outsize);
  size_t n = YzBase64(mode, data, size, outsize ? out.data() : nullptr, outsize);
  if (n > outsize) abort();

  for (int enc : {YZ_BASE64_ENCODE, YZ_BASE64_URL_ENCODE}) {
    std::vector<char> code(size * 4 / 3 + 5);
    size_t c = YzBase64(enc, data, size, code.data(), code.size());
    std::vector<uint8_t> back(size + 1);
    size_t b = YzBase64(enc + 1, code.data(), c, back.data(), back.size());
    if (b != size || memcmp(back.data(), data, size) != 0) abort();
  }
  return 0;
}
