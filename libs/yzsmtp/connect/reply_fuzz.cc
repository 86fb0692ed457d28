// Fuzz target of the FTP reply parser and the passive-mode answers: any bytes, split
// into lines, fed as a server would send them. The text must stay within its bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/yzsmtp/connect/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  yzsmtp::ReplyParser parser;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && p[i] != '\n') continue;
    size_t n = i - start;
    if (n && p[start + n - 1] == '\r') --n;
    yzsmtp::ReplyParser::Step step = parser.Line(p + start, n);
    if (parser.text().size() > yzsmtp::ReplyParser::kTextMax) abort();
    if (step == yzsmtp::ReplyParser::kDone) {
      if (parser.code() < 100 || parser.code() > 599) abort();
      std::string address;
      int port = 0;
      if (yzsmtp::ParsePasv(parser.text(), &address, &port) && (port < 1 || port > 65535 || address.size() > 15))
        abort();
      int e = yzsmtp::ParseEpsv(parser.text());
      if (e != -1 && (e < 1 || e > 65535)) abort();
      parser.Reset();
    } else if (step == yzsmtp::ReplyParser::kMalformed) {
      parser.Reset();
    }
    start = i + 1;
  }
  return 0;
}
