// Names at the border with Linux. The component's names and command lines are in the
// system ANSI code page (GetACP), as the ...A functions of Windows take them; Linux
// names files and arguments in UTF-8. The platform converts at its border, as Windows
// does inside its ...A functions: every path and command-line argument on the way to
// the system, every name on the way back. Under 65001 both are the identity.
//
// On Windows the system's own ...A functions take the ANSI code page: the system text
// is that code page, so both are the identity for CP_ACP, and text in another code page
// is converted to (or from) the ANSI code page through UTF-16.
#pragma once

#include <cstddef>
#include <string>

#include "platform/codepage.h"

// Text in codepage (CP_ACP: GetACP()) as UTF-8 for the system. Characters convert;
// a byte that starts no valid character of the code page passes unchanged, so that a
// name the code page cannot spell stays reachable by its bytes. ASCII is unchanged.
std::string ToSystemText(const char* text, size_t n, UINT codepage = CP_ACP);
inline std::string ToSystemText(const char* text) {
  return ToSystemText(text, text ? __builtin_strlen(text) : 0);
}
inline std::string ToSystemText(const std::string& text) { return ToSystemText(text.data(), text.size()); }

// A name from the system (UTF-8) in codepage: characters the code page lacks become
// "?" (so that name cannot be opened by that spelling, as on Windows); bytes that are
// not UTF-8 pass unchanged.
std::string FromSystemText(const char* text, size_t n, UINT codepage = CP_ACP);
inline std::string FromSystemText(const std::string& text) {
  return FromSystemText(text.data(), text.size());
}
