// ConvertCode of a long text one piece at a time, so that memory stays near one piece
// whatever the text's length: the pieces' outputs, in order, make exactly the output
// of ConvertCode of the whole text (of 2 bytes or more, its code known).
//
// Each call is given the text from where the last one stopped (`used`), up to any
// length, and whether that reaches the text's end. It converts the part up to the
// last place in it where the text may be cut: after a line feed (Shift_JIS, EUC-JP),
// after a byte below 0x80 (UTF-8), after a unit of 7-bit text or any but a high
// surrogate (UTF-16), anywhere but inside an escape sequence or a kanji pair (JIS,
// whose shifts carry into the next call). When a piece holds no such place, `used` is
// 0: give a longer piece.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "kconv/converters.h"
#include "platform/wintypes.h"

#pragma GCC visibility push(default)  // offered to the methods (cmake/yorozu.cmake)

class PieceConverter {
 public:
  // from and to are codes 1-5 (kconv/detect.h), different from each other.
  PieceConverter(int from, int to, UINT codepage) : from_(from), to_(to), codepage_(codepage) {}
  PieceConverter(const PieceConverter&) = delete;
  PieceConverter& operator=(const PieceConverter&) = delete;

  struct Piece {
    std::unique_ptr<char[]> bytes;  // null when memory could not be had
    size_t length = 0;
    size_t used = 0;     // bytes of the input converted; the next piece starts there
    bool ended = false;  // the text ended within the piece: nothing after it counts
    bool noMemory = false;
  };

  // Converts bytes[0..n), the text from where the last call stopped; `last` when it
  // runs to the text's end (then all of it is used).
  Piece Convert(const char* bytes, size_t n, bool last);

 private:
  // The stages after Shift_JIS text (`sjis`), to the code to_: its bytes or null.
  std::unique_ptr<char[]> FromSjis(std::unique_ptr<char[]> sjis, size_t n, size_t* length);

  int from_, to_;
  UINT codepage_;
  bool start_ = true;  // no piece converted yet
  bool big_ = false;   // UTF-16 read big-endian (a mark FE FF at the start)
  JisReaderState jis_;
  std::string carry_;  // JIS text read into Shift_JIS whose end waits for the next piece
};

#pragma GCC visibility pop
