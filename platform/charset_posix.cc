// Charsets through iconv into UTF-16LE (see charset.h).
#include "platform/charset.h"

#include <errno.h>
#include <iconv.h>

bool CharsetToUtf16(const char* charset, const char* p, size_t n, std::basic_string<OLECHAR>* out) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::basic_string<OLECHAR> u;
  u.reserve(n);
  OLECHAR buf[4096];
  char* in = const_cast<char*>(p);
  size_t left = n;
  while (left) {
    char* o = reinterpret_cast<char*>(buf);
    size_t room = sizeof buf;
    size_t r = iconv(cd, &in, &left, &o, &room);
    // Appended before r is checked, because a call that stops at a bad sequence has still
    // converted what came before it. room counts bytes, so 6 bytes used make 3 units.
    u.append(buf, (sizeof buf - room) / 2);
    if (r == static_cast<size_t>(-1)) {
      // A full buffer is not bad input: in and left already stand behind what was converted, so
      // the next round goes on from there.
      if (errno == E2BIG) continue;
      u.push_back(OLESTR('\uFFFD'));  // an invalid or cut sequence: one byte replaced
      ++in;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = reinterpret_cast<char*>(buf);
  size_t room = sizeof buf;
  // With no input, iconv writes out whatever a stateful charset still holds back.
  iconv(cd, nullptr, nullptr, &o, &room);
  u.append(buf, (sizeof buf - room) / 2);
  iconv_close(cd);
  *out = std::move(u);
  return true;
}
