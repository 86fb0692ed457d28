// How `yorozu call` prints a value: plain (a string as UTF-8 with a newline, a number in
// decimal, a string array one element a line, a byte array as raw bytes) or as JSON
// ({"vt":3,"int":N}, {"vt":8,"str":"..."}, {"vt":8209,"bytes":"hex"}, ...).
#pragma once

#include <cstdio>
#include <string>

#include "platform/oleauto.h"

// UTF-16 text as UTF-8 (unpaired surrogates become U+FFFD).
std::string BstrToUtf8(const char16_t* s, size_t units);

// The JSON form of a value (one level of VT_BYREF is followed).
std::string JsonValue(const VARIANT& v);

// Prints a value plainly: text to out; byte arrays to bytesOut.
void PrintPlain(const VARIANT& v, FILE* out, FILE* bytesOut);
