// The replacement text of s///: parsed once into items ($1, $&, literal text, case
// changes), then expanded for each match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/yzregexp/compile.h"
#include "libs/yzregexp/outbuf.h"
#include "libs/yzregexp/parse.h"

namespace yzregexp {

class Replacement {
 public:
  // Parses x.part2 against the compiled pattern (for group names). False with *err.
  bool Parse(const Expression& x, const Pattern& p, std::string* err);
  // Appends the replacement for the last match of p, whose subject starts at `subject`.
  // False when the output limit is passed.
  bool Append(Pattern& p, const char* subject, OutBuf* out) const;

 private:
  enum Kind : uint8_t {
    kText, kGroup, kLast, kBefore, kAfter, kUpper, kLower, kEnd, kUpperOne, kLowerOne
  };
  struct Item {
    Kind kind;
    uint32_t a, b;  // kText: offset and length in text_; kGroup: the number
  };
  void AddText(const char* s, size_t n);
  bool AppendCased(const char* s, size_t n, int* mode, int* one, OutBuf* out) const;

  std::string text_;
  std::vector<Item> items_;
  bool cases_ = false;
  bool k_ = false;
  uint32_t captures_ = 0;
};

}  // namespace yzregexp
