// libyzsmtp: the mail and socket library of the component, which loads it by the name
// "Yzsmtp.dll" (libyzsmtp.so beside libyorozu.so) at the first call that needs it.
//
// The interface is plain C functions: texts are NUL-terminated multibyte strings,
// buffers are a pointer and a size given by the caller, and a function never writes
// beyond the size it is given. Only the Yz... names are exported.
//
// Present: Base64 coding and the version text. SMTP, POP3, MIME decoding and the
// socket class are added beside them, each in files of its own.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Modes of YzBase64. Mode numbers are never renumbered.
enum {
  // RFC 4648 alphabet (A-Z a-z 0-9 + /), '=' padding, no line breaks.
  YZ_BASE64_ENCODE = 0,
  // RFC 4648 alphabet. White space (space, TAB, CR, LF, VT, FF) is skipped anywhere;
  // decoding stops at the first other character outside the alphabet, '=' included.
  // A last group of 2 or 3 characters gives 1 or 2 bytes (padding is optional); a
  // lone last character gives nothing.
  YZ_BASE64_DECODE = 1,
  // The URL and file name safe alphabet of RFC 4648 ('-' and '_' for '+' and '/'),
  // without padding.
  YZ_BASE64_URL_ENCODE = 2,
  // The URL and file name safe alphabet; otherwise as YZ_BASE64_DECODE.
  YZ_BASE64_URL_DECODE = 3,
};

// Encodes or decodes the inlen bytes at in into out, which holds outsize bytes, by the
// mode above. Returns the number of bytes written. Never writes beyond outsize: an
// encoder that runs short of room stops before the group of four characters that
// does not fit, a decoder before the byte that does not fit. When room is left, a NUL
// follows the output (not counted). An unknown mode, a null out or an outsize of 0
// writes nothing and returns 0 (an unknown mode still stores the NUL when it can).
// in may be null only when inlen is 0. Thread-safe; no state is kept.
size_t YzBase64(int mode, const void* in, size_t inlen, void* out, size_t outsize);

// The library's version text, such as "YZSMTP.DLL = 1.0": static storage, never freed.
const char* YzsmtpVersion(void);

// The functions' types, for callers that look them up in the loaded library.
typedef size_t (*YzBase64Function)(int mode, const void* in, size_t inlen, void* out,
                                   size_t outsize);
typedef const char* (*YzsmtpVersionFunction)(void);

#ifdef __cplusplus
}
#endif
