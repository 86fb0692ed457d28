// Base64 from file to file, the file modes of the Base64 method, through the mail
// library's coder (YzBase64).
//
// The input is read through a mapped view; the output is written through a buffer of
// fixed size, so memory use does not grow with the file. The output is created when
// missing and cut to the new content when it exists; it is never the input itself.
#pragma once

#include <cstdint>

#include "siblings/mail.h"

// Results other than a count of bytes written.
constexpr int64_t kBase64InputFailed = -1;   // the input is missing, empty or unreadable
constexpr int64_t kBase64OutputFailed = -2;  // the output cannot be created or written
constexpr int64_t kBase64NoCoder = -3;       // the mail library (or its coder) is missing

// Encodes the input into the output in lines of 68 characters (51 input bytes), each
// ended with CR LF, the last line shorter. Returns the bytes written, CR LF included.
int64_t EncodeFileBase64(const char* input, const char* output, YzBase64Function coder);

// Decodes a Base64 text file: each line (ended by CR, LF or CR LF, of any length) is
// decoded on its own by the coder's rules, so a character outside the alphabet ends
// the decoding of its line only. Returns the bytes written.
int64_t DecodeFileBase64(const char* input, const char* output, YzBase64Function coder);
