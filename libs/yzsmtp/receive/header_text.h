// Header fields of a mail: reading the header block, unfolding, RFC 2047 encoded words
// and RFC 2231 parameters, decoded into a code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HeaderField {
  std::string name;
  std::string raw;  // the value as written: folded, undecoded, without the line end
};

// The header fields at the start of text[0..n), up to the first empty line (or the end).
// A line that is neither a field nor its continuation ends the header and starts the
// body (a first line "From " of a mailbox is skipped); a first line that is no field
// gives no header (the text is not a mail). *headerEnd, when given, gets the offset of
// the body (after the empty line), *headerStart that of the first field (after folded
// lines that come before any field, which are skipped).
std::vector<HeaderField> ParseHeaderBlock(const char* text, size_t n, size_t* headerEnd = nullptr,
                                          size_t* headerStart = nullptr);

// The header block of the file at path (read up to its end or maxBytes): false when the
// file cannot be opened or is not a regular file.
bool ReadHeaderBlock(const char* path, size_t maxBytes, std::string* block);
// The same from an open descriptor (read from its position; kept open).
bool ReadHeaderBlock(int fd, size_t maxBytes, std::string* block);

// An unstructured value (Subject, From, ...) unfolded and decoded: encoded words (adjacent
// ones of one charset joined before decoding, so a character split between them comes
// back whole), the rest as DecodeCharset reads unlabelled text; control characters
// replaced (ReplaceControls), so none ends or hides the rest. At most maxBytes (cut at a
// character).
std::string DecodeHeaderValue(const std::string& raw, uint32_t codepage, size_t maxBytes);

// The parameter name of a structured value (Content-Type, Content-Disposition): RFC 2231
// continuations and charsets, or a quoted value that holds encoded words or raw 8-bit
// text (raw Shift_JIS taken by characters: a trail byte '\' is no escape). Control
// characters are kept, for the caller to judge. False when absent.
bool HeaderParameter(const std::string& raw, const char* name, uint32_t codepage, std::string* out);
