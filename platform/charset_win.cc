// Charsets through the system's code pages (see charset.h).
#include "platform/charset.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Named {
  const char* name;
  UINT codepage;
};

// The MIME names of the code pages Windows has, and their common aliases.
constexpr Named kCharsets[] = {
    {"us-ascii", 20127},     {"ascii", 20127},         {"iso-8859-1", 28591},   {"latin1", 28591},
    {"iso-8859-2", 28592},   {"iso-8859-3", 28593},    {"iso-8859-4", 28594},   {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},   {"iso-8859-7", 28597},    {"iso-8859-8", 28598},   {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},  {"iso-8859-15", 28605},   {"koi8-r", 20866},       {"koi8-u", 21866},
    {"gb2312", 936},         {"gbk", 936},             {"x-gbk", 936},          {"gb18030", 54936},
    {"big5", 950},           {"euc-kr", 949},          {"ks_c_5601-1987", 949}, {"iso-2022-kr", 50225},
    {"utf-8", CP_UTF8},      {"utf-7", CP_UTF7},       {"ibm866", 866},         {"tis-620", 874},
    {"utf-16", 1200},        {"utf-16le", 1200},       {"utf-16be", 1201},      {"hz-gb-2312", 52936},
};

UINT CodePageOf(const char* charset) {
  for (const Named& c : kCharsets)
    if (_stricmp(c.name, charset) == 0) return c.codepage;
  // "windows-1251", "cp1251", "x-cp1251": the number is the code page.
  for (const char* prefix : {"windows-", "cp", "x-cp"}) {
    size_t k = strlen(prefix);
    if (_strnicmp(charset, prefix, k) == 0 && charset[k] >= '0' && charset[k] <= '9') {
      char* end;
      unsigned long v = strtoul(charset + k, &end, 10);
      if (!*end && v > 0 && v < 65536 && IsValidCodePage(static_cast<UINT>(v))) return static_cast<UINT>(v);
    }
  }
  return 0;
}

}  // namespace

bool CharsetToUtf16(const char* charset, const char* p, size_t n, std::basic_string<OLECHAR>* out) {
  UINT cp = CodePageOf(charset);
  if (!cp) return false;
  std::basic_string<OLECHAR> u;
  if (cp == 1200 || cp == 1201) {  // UTF-16: no code page of MultiByteToWideChar
    for (size_t i = 0; i + 1 < n; i += 2) {
      unsigned a = static_cast<unsigned char>(p[i]), b = static_cast<unsigned char>(p[i + 1]);
      u.push_back(static_cast<OLECHAR>(cp == 1200 ? a | b << 8 : b | a << 8));
    }
    if (n % 2) u.push_back(OLESTR('\uFFFD'));
    *out = std::move(u);
    return true;
  }
  if (n == 0) {
    out->clear();
    return true;
  }
  // A mail's text is far below the 2 GiB the function takes; beyond 256 MiB it is cut.
  const int bytes = static_cast<int>(n > 0x10000000 ? 0x10000000 : n);
  int units = MultiByteToWideChar(cp, 0, p, bytes, nullptr, 0);
  if (units <= 0) return false;
  u.resize(static_cast<size_t>(units));
  MultiByteToWideChar(cp, 0, p, bytes, u.data(), units);
  *out = std::move(u);
  return true;
}
