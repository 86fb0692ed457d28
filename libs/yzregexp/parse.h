// The Perl-form expression parser: takes m/PAT/opts, /PAT/opts, s/PAT/REPL/opts,
// tr/SEARCH/REPLACE/opts and y/.../.../opts apart into their parts and options, with
// Perl's rules for delimiters and escaped delimiters. The parts are interpreted later
// (compile.cc, subst.cc, trans.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yzregexp {

enum class Op { kMatch, kSubst, kTrans };

struct Expression {
  Op op = Op::kMatch;
  // Pattern (m, s) or SEARCH list (tr), and replacement (s) or REPLACE list (tr), with
  // the delimiter escapes resolved.
  std::string part1, part2;
  // Offset in the expression of each byte of part1 and part2 (for messages).
  std::vector<uint32_t> pos1, pos2;
  bool literal_replacement = false;  // s'...'...': the replacement is taken as it is
  bool awk = false;                  // the split expression " "
  // Options of m and s.
  bool caseless = false, multiline = false, dotall = false, extended = false, global = false;
  // Options of tr.
  bool complement = false, del = false, squeeze = false;
  bool k = false;  // Shift_JIS: a double-byte character is one character
};

// Parses the len bytes of expr as the form `want` (kMatch: m or a bare /.../). With
// for_split the lone expression " " is accepted as Perl's awk-style split. Returns
// true and fills *out, or false with a message (what and at which offset) in *err.
bool ParseExpression(const char* expr, size_t len, Op want, bool for_split, Expression* out,
                     std::string* err);

}  // namespace yzregexp
