// Test support for the method tests of the folder: one text in each code, and a null
// string argument.
#pragma once

#include <string>

#include "testing/script.h"

namespace method_samples {

using script::Value;

inline const std::string kSjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xa0\xb1\r\n";  // 日本語あｱ
inline const std::string kEuc = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xa2\x8e\xb1\r\n";
inline const std::string kUtf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\x82\xef\xbd\xb1\r\n";
inline const std::string kJis = "\x1b$BF|K\\8l$\"\x1b(I\xb1\x1b(J\r\n";

inline Value NullText() {
  Value r;
  r.v.vt = VT_BSTR;
  r.v.bstrVal = nullptr;
  return r;
}

}  // namespace method_samples
