// Debugging output: the debug viewer that Debug appends to and DebugClear empties (the
// platform's OpenDebugViewer: the debug console file here), and the text Debug appends.
#pragma once

#include <string>

// DebugConsolePath(): the file, by the rule the host's `yorozu debug-console` uses too.
#include "platform/debug_console.h"

// The hexadecimal dump of size bytes: one line of up to 16 bytes each, "OOOOO " (the
// offset modulo 0x100000 in five upper-case digits), the bytes as "XX " each, spaces up
// to column 56, one character per byte (itself above 31, else '.'), then CR LF. A line
// that ends in the first byte of a character cut in two shows it (and, when the byte
// before is no lead byte either, that one too) as '.'.
std::string HexDump(const unsigned char* data, size_t size);
