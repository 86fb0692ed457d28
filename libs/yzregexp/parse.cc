// Perl-form expressions: operator, delimiters, parts and option letters.
#include "libs/yzregexp/parse.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "libs/yzregexp/sjis.h"
#include "platform/printf_format.h"

namespace yzregexp {
namespace {

// Longer expressions are refused before any work is done on them.
constexpr size_t kMaxExpression = 1 << 20;

// Space, letter and digit are tested by value, so the answer never depends on the locale and bytes
// from 0x80 up belong to none of them.
bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ASCII punctuation other than backslash and underscore can delimit, as in Perl.
bool IsDelimiter(uint8_t c) { return c > 0x20 && c < 0x7F && !IsAlnum(c) && c != '\\' && c != '_'; }

// Gives a non-bracket delimiter back unchanged; callers compare the result with the argument to
// tell a bracket pair from a single delimiter.
char CloseOf(char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

std::string Printf(const char* fmt, ...) YZ_PRINTF_FORMAT(1, 2);
std::string Printf(const char* fmt, ...) {
  // vsnprintf cuts a longer message at 159 characters and still ends it with a NUL, so the return
  // below can read buf as a C string.
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Borrows the expression, which must outlive it. The k given here decides how bytes pair up, so a
// scanner serves one assumption about k only.
class Scanner {
 public:
  Scanner(const char* e, size_t n, bool k) : e_(reinterpret_cast<const uint8_t*>(e)), n_(n), k_(k) {}

  // Scans the part whose opening delimiter is at `open_at`. keep_escapes: with a
  // bracket pair, a backslash before either bracket stays (patterns). Sets *next past
  // the closing delimiter.
  bool Part(size_t open_at, bool keep_escapes, std::string* out, std::vector<uint32_t>* pos,
            size_t* next, std::string* err) const {
    const char open = char(e_[open_at]);
    const char close = CloseOf(open);
    const bool bracket = close != open;
    // Counts the unescaped opening brackets still open inside the part; it stays 0 for a single
    // delimiter.
    int depth = 0;
    out->clear();
    pos->clear();
    // Byte and offset are pushed together, so out and pos keep the same length. The length limit
    // in ParseExpression makes the offset fit 32 bits.
    auto put = [&](size_t at) {
      out->push_back(char(e_[at]));
      pos->push_back(uint32_t(at));
    };
    size_t i = open_at + 1;
    size_t swallowed = SIZE_MAX;  // a lead byte whose trail byte is the closing delimiter
    while (i < n_) {
      const uint8_t c = e_[i];
      // This comes before the backslash and delimiter tests because a trail byte can have the
      // value of either: 0x83 0x5C is one character, not an escape. The break leaves i below n_,
      // which the code after the loop takes as the sign of a lone lead byte.
      if (k_ && IsSjisLead(c)) {
        if (i + 1 >= n_) break;
        if (e_[i + 1] == uint8_t(close) && swallowed == SIZE_MAX) swallowed = i;
        put(i);
        put(i + 1);
        i += 2;
        continue;
      }
      if (c == '\\' && i + 1 < n_) {
        const uint8_t d = e_[i + 1];
        // m/a\/b/ gives a/b, while m{a\{} gives a\{ because without its backslash the bracket
        // could turn into pattern syntax.
        if (d == uint8_t(close) || (bracket && d == uint8_t(open))) {
          if (bracket && keep_escapes) put(i);
          put(i + 1);
          i += 2;
          continue;
        }
        // Any other escape is copied whole, so its second byte is not looked at again: in m/a\\/
        // the second backslash does not escape the final slash.
        put(i);
        put(i + 1);
        if (k_ && IsSjisLead(d) && i + 2 < n_) {
          put(i + 2);
          ++i;
        }
        i += 2;
        continue;
      }
      // Nested pairs belong to the part: in m{a{2}} the inner brackets take depth to 1 and back to
      // 0, and the last one closes.
      if (bracket && c == uint8_t(open)) {
        ++depth;
      } else if (c == uint8_t(close)) {
        if (depth == 0) {
          *next = i + 1;
          return true;
        }
        --depth;
      }
      put(i);
      ++i;
    }
    if (i < n_) {
      *err = Printf("lone Shift_JIS lead byte at offset %zu of the expression", i);
    } else if (swallowed != SIZE_MAX) {
      *err = Printf("no closing '%c' for the '%c' at offset %zu of the expression (with k the "
                    "lead byte at offset %zu takes the '%c' after it)",
                    close, open, open_at, swallowed, close);
    } else {
      *err = Printf("no closing '%c' for the '%c' at offset %zu of the expression", close, open,
                    open_at);
    }
    return false;
  }

 private:
  const uint8_t* e_;
  size_t n_;
  bool k_;
};

// Parses e[b, n) under the assumed k; b must be below n. Offsets count from e, not from b, so
// messages include leading spaces. On failure *x may be partly filled.
bool ParseOnce(const char* e, size_t b, size_t n, bool k, Op want, Expression* x,
               std::string* err) {
  size_t i = b;
  size_t delim_at;
  if (e[i] == '/') {
    x->op = Op::kMatch;
    delim_at = i;
  } else {
    // The word takes in digits and all letters, so a letter cannot delimit: sxaxbx is read as one
    // unknown operator.
    size_t w = i;
    while (w < n && IsAlnum(uint8_t(e[w]))) ++w;
    const std::string word(e + i, w - i);
    if (word == "m") {
      x->op = Op::kMatch;
    } else if (word == "s") {
      x->op = Op::kSubst;
    } else if (word == "tr" || word == "y") {
      x->op = Op::kTrans;
    } else {
      *err = "expression must be m/.../, /.../, s/.../.../, tr/.../.../ or y/.../.../";
      return false;
    }
    while (w < n && IsSpace(uint8_t(e[w]))) ++w;
    if (w >= n || !IsDelimiter(uint8_t(e[w]))) {
      *err = Printf("missing delimiter after the operator at offset %zu of the expression", w);
      return false;
    }
    delim_at = w;
  }
  if (x->op != want) {
    *err = want == Op::kMatch   ? "expression must be m/PATTERN/ or /PATTERN/"
           : want == Op::kSubst ? "expression must be s/PATTERN/REPLACEMENT/"
                                : "expression must be tr/SEARCH/REPLACE/ or y/SEARCH/REPLACE/";
    return false;
  }
  const Scanner scan(e, n, k);
  size_t next = 0;
  // Only a pattern keeps its bracket escapes; a tr list gets the bare bracket.
  if (!scan.Part(delim_at, x->op != Op::kTrans, &x->part1, &x->pos1, &next, err)) return false;
  if (x->op != Op::kMatch) {
    // With a single delimiter the one that closed part one also opens part two: in s/a/b/ the
    // first call sets next to 4, so part two opens at 3.
    size_t open2 = next - 1;
    // After a bracket pair the second part has its own opener, perhaps of another kind and after
    // spaces, as in s{a} [b].
    if (CloseOf(e[delim_at]) != e[delim_at]) {
      while (next < n && IsSpace(uint8_t(e[next]))) ++next;
      if (next >= n || !IsDelimiter(uint8_t(e[next]))) {
        *err = Printf("missing delimiter of the second part at offset %zu of the expression", next);
        return false;
      }
      open2 = next;
    }
    // The second part's opener decides, so s{a}'b' is literal just as s'a'b' is.
    x->literal_replacement = x->op == Op::kSubst && e[open2] == '\'';
    if (!scan.Part(open2, false, &x->part2, &x->pos2, &next, err)) return false;
  }
  // A repeated option does no harm, but a space between options is an error, since only the ends
  // were trimmed.
  for (size_t o = next; o < n; ++o) {
    const char c = e[o];
    bool known = true;
    if (x->op == Op::kTrans) {
      switch (c) {
        case 'c': x->complement = true; break;
        case 'd': x->del = true; break;
        case 's': x->squeeze = true; break;
        case 'k': x->k = true; break;
        default: known = false;
      }
    } else {
      switch (c) {
        case 'i': x->caseless = true; break;
        case 'm': x->multiline = true; break;
        case 's': x->dotall = true; break;
        case 'x': x->extended = true; break;
        case 'g': x->global = true; break;
        case 'o': break;  // compile once: every expression is
        case 'k': x->k = true; break;
        default: known = false;
      }
    }
    if (!known) {
      if (IsLetter(uint8_t(c)))
        *err = Printf("unknown option '%c' at offset %zu of the expression", c, o);
      else if (uint8_t(c) > 0x20 && uint8_t(c) < 0x7F)
        *err = Printf("unexpected '%c' after the expression at offset %zu", c, o);
      else
        *err = Printf("unexpected byte 0x%02X after the expression at offset %zu", uint8_t(c), o);
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseExpression(const char* expr, size_t len, Op want, bool for_split, Expression* out,
                     std::string* err) {
  *out = Expression();
  if (!expr) {
    *err = "no expression";
    return false;
  }
  // Exactly kMaxExpression bytes still pass.
  if (len > kMaxExpression) {
    *err = "expression too long";
    return false;
  }
  // Tested before the trimming below, which would leave this expression empty. Only a single space
  // counts; two are refused as empty.
  if (for_split && len == 1 && expr[0] == ' ') {
    out->awk = true;
    out->part1 = "\\s+";
    // One offset for each of the three bytes of part1, all pointing at the space.
    out->pos1 = {0, 0, 0};
    return true;
  }
  size_t b = 0, n = len;
  while (b < n && IsSpace(uint8_t(expr[b]))) ++b;
  while (n > b && IsSpace(uint8_t(expr[n - 1]))) --n;
  if (b == n) {
    *err = "empty expression";
    return false;
  }
  // The k option decides how the parts are scanned, and it comes last: look for it in
  // the trailing letters first, then check the parse agrees.
  bool k = false;
  // A delimiter is never a letter, so the run stops at the closing one: m/ak/gi looks at i and g
  // only and leaves k false.
  for (size_t j = n; j > b && IsLetter(uint8_t(expr[j - 1])); --j) k = k || expr[j - 1] == 'k';
  for (int pass = 0; pass < 2; ++pass) {
    *out = Expression();
    if (!ParseOnce(expr, b, n, k, want, out, err)) return false;
    // The parts stand only if they were scanned with the k that the options ask for, because k can
    // move the end of a part: a lead byte just before a delimiter takes it.
    if (out->k == k) return true;
    k = out->k;
  }
  *err = "the k option cannot be told apart from the expression";
  return false;
}

}  // namespace yzregexp
