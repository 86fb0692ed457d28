// Fuzz target over the expression parser and the matchers: input = one selector byte,
// the expression up to the first NUL, the target after it. Every call must return
// cleanly, and what it returns must lie inside the target or the record's output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "libs/yzregexp/yzregexp.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Run(uint8_t sel, const char* expr, std::string& target, YzRegexp** h) {
  char msg[YZ_MSG_SIZE];
  char* s = target.data();
  char* e = s + target.size();
  const int32_t limit = int32_t(sel >> 2) - 32;
  int32_t rc;
  switch (sel & 3) {
    case 0:
      rc = YzMatch(expr, s, e, h, msg);
      if (rc > 0) {
        for (intptr_t i = 0; i <= (*h)->group_count; ++i) {
          char* a = (*h)->group_start[i];
          char* b = (*h)->group_end[i];
          Check((a == nullptr) == (b == nullptr));
          if (a) Check(s <= a && a <= b && b <= e);
        }
        Check((*h)->group_start[0] != nullptr);
      }
      break;
    case 1:
    case 2:
      rc = (sel & 3) == 1 ? YzSubst(expr, s, e, h, msg) : YzTrans(expr, s, e, h, msg);
      if (rc >= 0) {
        Check((*h)->out_start && (*h)->out_end >= (*h)->out_start && *(*h)->out_end == 0);
      }
      break;
    default:
      rc = YzSplit(expr, s, e, limit, h, msg);
      for (int32_t i = 0; i < rc; ++i) {
        char* a = (*h)->split_list[2 * i];
        char* b = (*h)->split_list[2 * i + 1];
        Check(a && s <= a && a <= b && b <= e);
      }
      break;
  }
  Check(std::memchr(msg, 0, YZ_MSG_SIZE) != nullptr);
  Check((rc < 0) == (msg[0] != 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t sel = data[0];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  const char* nul = static_cast<const char*>(std::memchr(rest, 0, n));
  const std::string expr(rest, nul ? size_t(nul - rest) : n);
  std::string target = nul ? std::string(nul + 1, rest + n) : std::string("abc");
  YzRegexp* h = nullptr;
  Run(sel, expr.c_str(), target, &h);
  // Again on the same handle (the cached expression) with a shorter target.
  std::string shorter = target.substr(0, target.size() / 2);
  Run(sel, expr.c_str(), shorter, &h);
  YzRegfree(h);
  return 0;
}
