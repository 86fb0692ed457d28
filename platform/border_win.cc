// Names at the border on Windows: the system text is the ANSI code page (border.h).
#include "platform/border.h"

#include <climits>

namespace {

// text (n bytes in from) in the code page to, through UTF-16. A character `to` lacks
// becomes its default character, as the ...A functions make it.
std::string Recode(const char* text, size_t n, UINT from, UINT to) {
  if (n == 0 || n > INT_MAX) return std::string(text ? text : "", text ? n : 0);
  const int len = static_cast<int>(n);
  int units = MultiByteToWideChar(from, 0, text, len, nullptr, 0);
  if (units <= 0) return std::string(text, n);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(from, 0, text, len, wide.data(), units);
  int bytes = WideCharToMultiByte(to, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string(text, n);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(to, 0, wide.data(), units, out.data(), bytes, nullptr, nullptr);
  return out;
}

bool IsAnsi(UINT codepage) { return codepage == CP_ACP || codepage == GetACP(); }

}  // namespace

std::string ToSystemText(const char* text, size_t n, UINT codepage) {
  if (IsAnsi(codepage)) return std::string(text ? text : "", text ? n : 0);
  return Recode(text, n, codepage, CP_ACP);
}

std::string FromSystemText(const char* text, size_t n, UINT codepage) {
  if (IsAnsi(codepage)) return std::string(text ? text : "", text ? n : 0);
  return Recode(text, n, CP_ACP, codepage);
}
