// Telling patterns that look only at their match: a scan of the body that refuses
// every construct which can look outside it, and every one it does not know.
#include "libs/yzregexp/locality.h"

#include <cstring>

namespace yzregexp {
namespace {

// Escapes (after the backslash) that match text and look at nothing else: classes,
// control characters, code points, properties, back references.
bool PlainEscape(uint32_t d) {
  if (d >= '0' && d <= '9') return true;
  if (d < 0x80 && std::strchr("dDwWsShHvVRNtnrfeaxopPgk", int(d)) && d != 0) return true;
  // Any other escaped ASCII character that is neither a letter nor a digit is itself.
  return d >= 0x20 && d < 0x7F && !((d | 0x20) >= 'a' && (d | 0x20) <= 'z');
}

}  // namespace

bool LooksOnlyAtMatch(const uint32_t* u, size_t n, bool extended) {
  if (extended) return false;  // comments can hold anything
  for (size_t i = 0; i < n;) {
    const uint32_t c = u[i];
    if (c == '\\') {
      if (i + 1 >= n || !PlainEscape(u[i + 1])) return false;
      i += 2;
    } else if (c == '[') {
      ++i;
      if (i < n && u[i] == '^') ++i;
      if (i < n && u[i] == ']') ++i;
      for (;;) {
        if (i >= n || u[i] == '[') return false;
        if (u[i] == ']') break;
        if (u[i] == '\\') {
          if (i + 1 >= n || !PlainEscape(u[i + 1])) return false;
          i += 2;
        } else {
          ++i;
        }
      }
      ++i;
    } else if (c == '(') {
      // Groups that capture, do not capture, or are atomic; nothing else after "(?".
      if (i + 1 < n && u[i + 1] == '*') return false;
      if (i + 1 < n && u[i + 1] == '?') {
        if (i + 2 >= n || (u[i + 2] != ':' && u[i + 2] != '>')) return false;
        i += 3;
      } else {
        ++i;
      }
    } else if (c == '^' || c == '$') {
      return false;
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace yzregexp
