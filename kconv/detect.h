// Japanese code detection: which of the kanji codes a byte buffer holds.
//
// Kanji codes (the intype/outtype numbers of the conversion methods):
//   0 detect (as a result of DetectCode: plain ASCII), 1 Shift_JIS, 2 EUC-JP,
//   3 JIS (ISO-2022-JP family), 4 UTF-16LE, 5 UTF-8 (never detected).
#pragma once

#include <cstddef>

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

enum KanjiCode : int {
  kCodeDetect = 0,
  kCodeSjis = 1,
  kCodeEuc = 2,
  kCodeJis = 3,
  kCodeUtf16 = 4,
  kCodeUtf8 = 5,
};

// The code of bytes[0..n): 0 to 4. The bytes are only read, never past n.
//  1. UTF-16 (LooksLikeUtf16 below) gives 4.
//  2. Otherwise the bytes are walked from the start: an ESC reached as a first byte
//     gives 3 at once; a byte below 0x80 stands alone (a NUL is counted); a byte of
//     0x80 or above takes the next byte t with it (0x00 past the end) and votes: EUC-JP
//     when it is 0xA0-0xDF, or when t is 0xFD-0xFF; Shift_JIS otherwise.
//  3. More than one NUL gives 4; no votes give 0 (plain ASCII, converted as Shift_JIS);
//     more EUC-JP votes than Shift_JIS votes give 2; otherwise 1 (a tie is Shift_JIS).
//  4. The vote's answer gives way to the other code when the bytes break its rules and
//     keep the other's. EUC-JP: bytes 0xA1-0xFE in pairs, 0x8E with one of 0xA1-0xDF,
//     0x8F with two of 0xA1-0xFE. Shift_JIS: 0xA1-0xDF alone, 0x81-0x9F and 0xE0-0xFC
//     with one of 0x40-0x7E or 0x80-0xFC. Bytes below 0x80 stand alone in both, and a
//     character cut off by the end of the buffer breaks neither.
// Long buffers are walked in pieces, with the same result.
int DetectCode(const char* bytes, size_t n);
// DetectCode of a read-only view of a file (platform/fileapi.h): the pages walked leave
// the process as the walk goes (DropViewPages), so that its memory stays small.
int DetectCodeOfView(const char* view, size_t n);

// True when bytes[0..n) is UTF-16LE text by this rule:
//  - it starts with the byte-order mark FF FE; or
//  - n is even and, read as little-endian code units, some units other than the last
//    are evidence: TAB, LF, CR, U+0020-U+007E (zero-extended ASCII) or U+3000-U+3002
//    (ideographic space, comma, full stop); and the evidence units outnumber eightfold
//    the units that text does not hold: U+0000 (except as the last unit), C0 controls
//    other than TAB, LF, FF, CR and ESC, U+007F-U+009F, surrogates outside a pair.
// Each evidence unit holds a byte 0x00, 0x01 or 0x02, which text in Shift_JIS, EUC-JP
// or JIS never holds (a single NUL at the end aside), so such text is never taken for
// UTF-16. UTF-16 without a mark and without any such unit (pure kanji and kana without
// spaces or line ends) is left to the byte walk.
bool LooksLikeUtf16(const unsigned char* bytes, size_t n);

// Whether bytes[0..n) keeps the byte rules of EUC-JP (step 4 above): false at a byte
// that starts no EUC-JP character (0x80-0x8D, 0x90-0xA0, 0xFF) or one that cannot
// follow the first byte. A character cut off by the end breaks no rule.
bool KeepsEucRules(const unsigned char* bytes, size_t n);
// The same for Shift_JIS: false at a byte that is no character and starts none (0x80,
// 0xA0, 0xFD-0xFF) or a second byte outside 0x40-0x7E and 0x80-0xFC.
bool KeepsSjisRules(const unsigned char* bytes, size_t n);

#pragma GCC visibility pop
