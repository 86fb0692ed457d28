// Text in a charset named by MIME (RFC 2046 names and their common aliases) into UTF-16:
// through iconv here, through the system's code pages on Windows (MultiByteToWideChar,
// the charset name mapped to its code page). Every invalid or cut sequence becomes
// U+FFFD; the rest is kept.
#pragma once

#include <cstddef>
#include <string>

#include "platform/wintypes.h"

// False when the charset is unknown here (*out is then left alone).
bool CharsetToUtf16(const char* charset, const char* bytes, size_t n, std::basic_string<OLECHAR>* out);
