// Safe names for attached files.
#include "libs/yzsmtp/receive/attach_name.h"

#include <cstdio>

#include "platform/sjis.h"

namespace {

constexpr size_t kMaxName = 200;

}  // namespace

std::string SafeAttachmentName(const std::string& name, uint32_t codepage, int index) {
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (codepage == 932 && IsSjisLead(c) && i + 1 < name.size()) {
      ++i;  // the trail byte may be '\' (0x5C): part of the character
      continue;
    }
    if (c == '/' || c == '\\') start = i + 1;
  }
  std::string last = name.substr(start);
  bool safe = !last.empty() && last != "." && last != ".." && last.size() <= kMaxName;
  for (unsigned char c : last)
    if (c < 0x20 || c == 0x7F) safe = false;
  if (safe && last[0] == '.') last[0] = '_';  // no hidden name: the directory's own state files start with '.'
  if (safe) return last;
  char buf[32];
  snprintf(buf, sizeof buf, "attach%02d.bin", index);
  return buf;
}
