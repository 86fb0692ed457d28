// tr/SEARCH/REPLACE/ tables: the lists expanded with Perl's rules, then one action per
// character (replace, delete, keep).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/yzregexp/outbuf.h"
#include "libs/yzregexp/parse.h"

namespace yzregexp {

class TransTable {
 public:
  // Builds the table of x (a tr expression). False with *err on a bad list.
  bool Build(const Expression& x, std::string* err);
  // Transliterates [s, s + n) into *out (cleared first). Returns the number of
  // characters found in SEARCH, or -1 when the output cannot be had.
  int64_t Apply(const uint8_t* s, size_t n, OutBuf* out) const;

 private:
  static constexpr int32_t kKeep = -1, kDelete = -2;
  int32_t Action(uint32_t c) const;
  void Simplify();
  int32_t ActionAt(size_t index, uint32_t c) const;

  bool k_ = false, complement_ = false, del_ = false, squeeze_ = false;
  int32_t byte_[256] = {};
  // Without k, squeeze and deletions: every byte maps to one byte (itself when kept).
  bool simple_ = false;
  uint8_t map_[256] = {};
  uint8_t hit_[256] = {};
  std::vector<uint32_t> repl_;
  // k only: SEARCH characters above 0xFF with their actions (sorted by character), or
  // with c the sorted distinct SEARCH characters of every value.
  std::vector<std::pair<uint32_t, int32_t>> wide_;
  std::vector<uint32_t> sorted_;
};

}  // namespace yzregexp
