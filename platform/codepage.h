// Code-page conversion between multibyte text and UTF-16, with the Win32 conventions.
//
// Code pages: 932 (Windows-31J: Shift_JIS with the NEC and IBM extensions, mapped as
// glibc's CP932), 65001 (UTF-8), 51932 and 20932 (EUC-JP), 1252, 28591 (Latin-1),
// 20127 (US-ASCII). CP_ACP (0) means GetACP(). Any other code page fails with
// ERROR_INVALID_PARAMETER, as on Windows. Conversions go through tables built once per
// process, never through a converter opened per call.
//
// On Windows these are kernel32's own (the system's code pages); only the two helpers
// BytesPerUnit and AsciiUnchanged are the platform's.
#pragma once

#include "platform/wintypes.h"

#if !defined(_WIN32)
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// The system ANSI code page: 932, unless the environment variable YOROZU_ACP names
// another code page (read once per process).
UINT GetACP();

// True when the code page is one of those above.
bool IsValidCodePage(UINT codepage);
#endif

// The most bytes that one UTF-16 unit can need in the code page (CP_ACP: GetACP()):
// 3 for UTF-8 and EUC-JP, 2 for the others.
inline size_t BytesPerUnit(UINT codepage) {
  if (codepage == CP_ACP) codepage = GetACP();
  return (codepage == CP_UTF8 || codepage == 51932 || codepage == 20932) ? 3 : 2;
}

// True when the code page maps the bytes 0x01-0x7F to the same code points both ways
// (so plain ASCII text converts byte for unit, and back).
inline bool AsciiUnchanged(UINT codepage) {
  return codepage == 932 || codepage == CP_UTF8 || codepage == 51932 || codepage == 20932 ||
         codepage == 1252 || codepage == 28591 || codepage == 20127;
}

#if !defined(_WIN32)
// Converts cbMultiByte bytes of src (-1: up to and including its NUL) into at most
// cchWideChar units of dst. cchWideChar 0: only counts the units needed. Returns the
// number of units written (or needed), counting the NUL when cbMultiByte is -1; 0 on
// failure with GetLastError() = ERROR_INVALID_PARAMETER (bad arguments or code page) or
// ERROR_INSUFFICIENT_BUFFER (dst too small; dst then holds what fitted).
// Invalid bytes become U+FFFD (UTF-8) or the nearest Windows replacement (U+30FB for a
// Shift_JIS or EUC-JP lead byte without a valid trail byte), never a reason to fail,
// unless flags hold MB_ERR_INVALID_CHARS (then 0 with ERROR_NO_UNICODE_TRANSLATION).
int MultiByteToWideChar(UINT codepage, DWORD flags, const char* src, int cbMultiByte,
                        OLECHAR* dst, int cchWideChar);

// Converts cchWideChar units of src (-1: up to and including its NUL) into at most
// cbMultiByte bytes of dst. cbMultiByte 0: only counts the bytes needed. Returns the
// number of bytes written (or needed), with the same failures as above. A character the
// code page cannot hold becomes defaultChar (or "?" when it is null) and sets
// *usedDefaultChar (when not null) to TRUE. For 65001 both must be null, as on Windows;
// an unpaired surrogate becomes U+FFFD.
int WideCharToMultiByte(UINT codepage, DWORD flags, const OLECHAR* src, int cchWideChar,
                        char* dst, int cbMultiByte, const char* defaultChar,
                        BOOL* usedDefaultChar);
#endif  // !_WIN32
