// The stages that ConvertCode chains: six direct converters between Shift_JIS, EUC-JP
// and JIS, the platform conversions between Shift_JIS (text in a code page) and
// UTF-16LE, and the UTF-8/UTF-16 transcoder.
//
// Every stage reads bytes[0..n) (never past n; a byte a rule needs beyond the end counts
// as 0x00), allocates its output once for the worst case of its direction, and returns
// it with its length in *outLength, followed by a NUL (two NUL bytes after
// UTF-16). Null with *outLength 0 only when memory cannot be had.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/wintypes.h"

// Shift_JIS to EUC-JP: a lead byte (0x81-0x9F, 0xE0-0xFC) and the next byte become the
// JIS pair with bit 7 set; 0xA0-0xDF becomes 0x8E and the byte; other bytes are copied.
std::unique_ptr<char[]> SjisToEuc(const char* bytes, size_t n, size_t* outLength);
// Shift_JIS to JIS: kanji after ESC $ B, half-width katakana as 8-bit bytes after
// ESC ( I, everything else after ESC ( J (bytes 0x80 and 0xFD-0xFF as spaces); ends
// with ESC ( J when it switched away from it.
std::unique_ptr<char[]> SjisToJis(const char* bytes, size_t n, size_t* outLength);
// EUC-JP to Shift_JIS: 0x8E and the next byte become that byte; any other byte of 0x80
// or above and the next byte form a JIS pair (bit 7 cleared); 0x8F is not special.
std::unique_ptr<char[]> EucToSjis(const char* bytes, size_t n, size_t* outLength);
// EUC-JP to JIS, switching as SjisToJis does.
std::unique_ptr<char[]> EucToJis(const char* bytes, size_t n, size_t* outLength);
// JIS to Shift_JIS / EUC-JP. ESC $ B and ESC $ @ start kanji (every two bytes a pair,
// control bytes included), ESC ( I half-width katakana (8-bit bytes, written alone or
// after 0x8E), ESC ( J and ESC ( B end both; another ESC is dropped alone.
std::unique_ptr<char[]> JisToSjis(const char* bytes, size_t n, size_t* outLength);
std::unique_ptr<char[]> JisToEuc(const char* bytes, size_t n, size_t* outLength);

// The JIS readers' shifts between the pieces of one text (both off at its start).
struct JisReaderState {
  bool kanji = false;
  bool kana = false;
};
// JisToSjis / JisToEuc of one piece of a text, into out (room as the whole functions
// have for n bytes); the bytes written. *used gets the bytes of the piece read: unless
// `last`, it stops before an escape sequence or a kanji pair that the piece's end cuts,
// and the next piece begins there. The pieces' outputs make that of the whole text.
size_t JisToSjisPiece(const char* bytes, size_t n, bool last, JisReaderState& st, char* out, size_t* used);
size_t JisToEucPiece(const char* bytes, size_t n, bool last, JisReaderState& st, char* out, size_t* used);

// Multibyte text in the code page to UTF-16LE through MultiByteToWideChar; embedded
// NULs are converted like any byte. When the platform fails (an unknown code page, an
// input beyond its limits) the result is the empty string with *outLength 0.
std::unique_ptr<char[]> SjisToUtf16(const char* bytes, size_t n, size_t* outLength, UINT codepage);
// UTF-16LE (n/2 units, an odd byte dropped) up to its first U+0000 to multibyte text in
// the code page through WideCharToMultiByte, without a default character; a leading
// byte-order mark is dropped. Platform failure as above.
std::unique_ptr<char[]> Utf16ToSjis(const char* bytes, size_t n, size_t* outLength, UINT codepage);

// The UTF-8/UTF-16 transcoder (RFC 2279 forms of 1 to 6 bytes). One record per
// conversion: it owns its output until Release hands it to the caller.
class UtfTranscoder {
 public:
  UtfTranscoder(const char* bytes, size_t n) : in_(reinterpret_cast<const unsigned char*>(bytes)), size_(n) {}
  UtfTranscoder(const UtfTranscoder&) = delete;
  UtfTranscoder& operator=(const UtfTranscoder&) = delete;

  // UTF-16 (FE FF: big-endian after the mark; FF FE: skipped; else little-endian) to
  // UTF-8. A high surrogate takes the next unit: with a low one they give the
  // character, else both become U+0000. A trailing odd byte is dropped. No mark is
  // written. False when memory cannot be had.
  bool Utf16ToUtf8();
  // UTF-8 to UTF-16LE. A stray continuation byte, 0xFE or 0xFF gives U+0000; so does a
  // sequence broken by a byte that is not 10xxxxxx (consumed with it); a sequence cut
  // by the end ends the conversion. Overlong forms are accepted; characters beyond
  // U+10FFFF are dropped; a UTF-8 mark becomes U+FEFF. False when memory cannot be had.
  bool Utf8ToUtf16();

  size_t length() const { return length_; }
  // The output, now the caller's; null when no conversion succeeded.
  std::unique_ptr<char[]> Release() { return std::move(out_); }

 private:
  bool Allocate(size_t capacity);

  const unsigned char* in_;
  size_t size_;
  size_t pos_ = 0;
  size_t capacity_ = 0;
  size_t length_ = 0;
  std::unique_ptr<char[]> out_;
};

// The chains Shift_JIS -> UTF-16 -> UTF-8 and UTF-8 -> UTF-16 -> Shift_JIS, run piece
// by piece (pieces end at bytes that belong to no longer character) so that the UTF-16
// between the stages stays small. The results are those of the chained stages.
std::unique_ptr<char[]> SjisToUtf8(const char* bytes, size_t n, size_t* outLength, UINT codepage);
std::unique_ptr<char[]> Utf8ToSjis(const char* bytes, size_t n, size_t* outLength, UINT codepage);
// Utf8ToSjis of one piece of a longer text, cut just after a byte below 0x80: the mark
// is dropped only at the text's start (`start`), and *ended tells that the text ends
// within the piece (at a bad byte, or a sequence cut by the end), so that nothing after
// the piece belongs to the result. The pieces' results, up to the one that ended, make
// that of the whole text.
std::unique_ptr<char[]> Utf8ToSjisPiece(const char* bytes, size_t n, bool start, bool* ended,
                                        size_t* outLength, UINT codepage);
// SjisToUtf8 of one piece of a text, cut just after a byte below 0x40: the mark test
// is made only at the text's start, and *big (false at the start) carries what it
// found into the next pieces.
std::unique_ptr<char[]> SjisToUtf8Piece(const char* bytes, size_t n, bool start, bool* big, size_t* outLength,
                                        UINT codepage);
// Utf16ToSjis of the units bytes[0..2*units), none of them U+0000: the mark is dropped
// only at the text's start.
std::unique_ptr<char[]> Utf16UnitsToSjis(const char* bytes, size_t units, bool start, size_t* outLength,
                                         UINT codepage);
// Utf16ToUtf8 of the units bytes[0..2*units), one piece of a text cut where no high
// surrogate waits for its partner: the mark is looked for only at the text's start,
// and *big (false at the start) carries what it found.
std::unique_ptr<char[]> Utf16UnitsToUtf8(const char* bytes, size_t units, bool start, bool* big,
                                         size_t* outLength);
// Utf8ToUtf16 of one piece of a text; *used gets the bytes read (less than n when a
// sequence cut by the end ended the text).
std::unique_ptr<char[]> Utf8ToUtf16Piece(const char* bytes, size_t n, size_t* used, size_t* outLength);

// The transcoder as stages.
std::unique_ptr<char[]> Utf16ToUtf8(const char* bytes, size_t n, size_t* outLength);
std::unique_ptr<char[]> Utf8ToUtf16(const char* bytes, size_t n, size_t* outLength);
