// Multibyte characters of the system code page (GetACP), for the platform functions
// that read multibyte text as Windows reads it in the ANSI code page: a Shift_JIS lead
// byte and its trail byte, an EUC-JP or a UTF-8 sequence are one character.
#pragma once

#include <cstddef>

#include "platform/codepage.h"
#include "platform/sjis.h"

// Bytes of the character at s (1 to 4), never past the NUL that ends s.
inline size_t AcpCharLength(const char* s, UINT acp) {
  auto c = static_cast<unsigned char>(*s);
  if (c < 0x80) return 1;
  size_t len = 1;
  if (acp == 932) {
    if (IsSjisLead(c)) len = 2;
  } else if (acp == CP_UTF8) {
    len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  } else if (acp == 51932 || acp == 20932) {
    len = c == 0x8F ? 3 : (c >= 0xA1 || c == 0x8E) ? 2 : 1;
  }
  for (size_t i = 1; i < len; ++i)
    if (!s[i]) return i;
  return len;
}
