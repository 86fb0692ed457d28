// Fuzz target of the FTP methods' text rules: listing lines, the name pattern and the
// server text. The first byte splits the input into a pattern and a line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t cut = data[0] % (size);
  std::string pattern(reinterpret_cast<const char*>(data) + 1, cut ? cut - 1 : 0);
  std::string line(reinterpret_cast<const char*>(data) + (cut ? cut : 1), size - (cut ? cut : 1));
  pattern = pattern.c_str();  // the methods see NUL-terminated texts
  line = line.c_str();
  std::string name = ListingName(line.c_str());
  if (name.size() > line.size()) abort();
  IsFileLine(line.c_str());
  IsDirectoryLine(line.c_str());
  bool plain = IsPlainName(name);
  if (plain && (name.find('/') != std::string::npos || name == "..")) abort();
  NameMatches(pattern.c_str(), name.c_str());
  if (!NameMatches("*", name.c_str())) abort();
  ServerText t = ParseServerText(line);
  if (t.valid && (t.port < 1 || t.port > 65535 || t.timeout < 1)) abort();
  return 0;
}
