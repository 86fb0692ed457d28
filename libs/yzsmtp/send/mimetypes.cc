// Attachment content types from /etc/mime.types (see mimetypes.h).
#include "libs/yzsmtp/send/mimetypes.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace yzsmtp {
namespace {

// tolower is undefined for a negative char, so bytes from 0x80 up pass through unsigned char
// first.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

const std::unordered_map<std::string, std::string>& Types() {
  static const auto* types = [] {
    // Built once, on the first lookup, and never freed, so references to it stay valid until the
    // process ends.
    auto* m = new std::unordered_map<std::string, std::string>;
    // If the file cannot be opened, the loop reads no line and every name gets the default type.
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, ext;
      if (!(words >> type) || type.find('/') == std::string::npos) continue;
      while (words >> ext) m->emplace(Lower(ext), type);  // the first type of an extension wins
    }
    return m;
  }();
  return *types;
}

}  // namespace

std::string ContentTypeOf(const std::string& name) {
  size_t dot = name.rfind('.');
  // Only the last extension counts: "a.tar.gz" looks up "gz", while "name" and "name." skip the
  // lookup.
  if (dot != std::string::npos && dot + 1 < name.size()) {
    auto it = Types().find(Lower(name.substr(dot + 1)));
    if (it != Types().end()) return it->second;
  }
  return "application/octet-stream";
}

}  // namespace yzsmtp
