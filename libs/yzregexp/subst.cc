// s/PAT/REPLACEMENT/: the replacement text's escapes and $ forms, and the substitution
// loop with Perl's rule for empty matches under g.
#include "libs/yzregexp/subst.h"

#include <cstdio>

#include "libs/yzregexp/engine.h"
#include "libs/yzregexp/escape.h"
#include "libs/yzregexp/sjis.h"

namespace yzregexp {
namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsWordStart(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Group numbers past this are kept as "beyond every group" (the empty text).
constexpr uint32_t kNoGroup = 0xFFFFFFFF;

std::string At(const char* what, uint32_t offset) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s at offset %u of the expression", what, unsigned(offset));
  return buf;
}

}  // namespace

// Literal text from neighbouring escapes and characters is gathered in one item, so "a\tb" expands
// with a single copy. A $ form or case change in between starts a new item: "ab$1c" gives text
// (0,2), group 1, text (2,1).
void Replacement::AddText(const char* s, size_t n) {
  if (!items_.empty() && items_.back().kind == kText &&
      items_.back().a + items_.back().b == text_.size()) {
    items_.back().b += uint32_t(n);
  } else {
    // The item holds an offset, not a pointer, because text_ may move as it grows.
    items_.push_back({kText, uint32_t(text_.size()), uint32_t(n)});
  }
  text_.append(s, n);
}

// Resets all state first, so one object can be parsed into again. After a false return the items
// hold only the part before the error. In the switch below, `break` leaves one byte in ch to be
// added as text, while `continue` goes on with the main loop because the item or bytes are already
// stored.
bool Replacement::Parse(const Expression& x, const Pattern& p, std::string* err) {
  text_.clear();
  items_.clear();
  cases_ = false;
  k_ = x.k;
  captures_ = p.captures();
  const std::string& t = x.part2;
  const auto at = [&](size_t i) { return i < x.pos2.size() ? x.pos2[i] : 0; };
  // The whole text becomes one item, with backslashes and dollars kept as they are.
  if (x.literal_replacement) {
    AddText(t.data(), t.size());
    return true;
  }
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = uint8_t(t[i]);
    // Has to come before the backslash and dollar tests: the trail byte of 0x83 0x5C equals a
    // backslash and would otherwise start an escape. A lead byte at the very end is added as a
    // single byte further down.
    if (k_ && IsSjisLead(c) && i + 1 < n) {
      AddText(&t[i], 2);
      i += 2;
      continue;
    }
    if (c == '\\' && i + 1 < n) {
      const uint8_t d = uint8_t(t[i + 1]);
      const size_t esc = i;
      i += 2;
      char ch;
      switch (d) {
        case 'n': ch = '\n'; break;
        case 't': ch = '\t'; break;
        case 'r': ch = '\r'; break;
        case 'f': ch = '\f'; break;
        case 'e': ch = '\x1b'; break;
        case 'a': ch = '\a'; break;
        case 'b': ch = '\b'; break;
        case 'U': items_.push_back({kUpper, 0, 0}); cases_ = true; continue;
        case 'L': items_.push_back({kLower, 0, 0}); cases_ = true; continue;
        // cases_ stays as it is, since \E alone has no case change to end.
        case 'E': items_.push_back({kEnd, 0, 0}); continue;
        case 'u': items_.push_back({kUpperOne, 0, 0}); cases_ = true; continue;
        case 'l': items_.push_back({kLowerOne, 0, 0}); cases_ = true; continue;
        case 'Q':
        case 'N':
          *err = At(d == 'Q' ? "\\Q is not supported in a replacement"
                             : "\\N is not supported in a replacement",
                    at(esc));
          return false;
        case 'c': {
          if (i >= n) {
            *err = At("missing character after \\c", at(esc));
            return false;
          }
          uint8_t x1 = uint8_t(t[i++]);
          if (x1 >= 'a' && x1 <= 'z') x1 = uint8_t(x1 - 32);
          // Flipping bit 6 of the upper-cased character gives the control code: \ca is 0x41 ^ 0x40
          // = 0x01, and \c? is 0x7F.
          ch = char(x1 ^ 64);
          break;
        }
        case 'x': {
          uint32_t v;
          if (const char* problem = ReadHexEscape(t.data(), n, &i, &v)) {
            *err = At(problem, at(esc));
            return false;
          }
          // A double-byte value is written lead byte first, so with k \x{8341} adds 0x83 0x41.
          // Without k the output is plain bytes and such a value is refused.
          if (v > 0xFF) {
            if (!k_ || !IsSjisUnit(v)) {
              *err = At(k_ ? "\\x value is not a Shift_JIS character"
                           : "\\x value does not fit in a byte (use k for double-byte characters)",
                        at(esc));
              return false;
            }
            const char two[2] = {char(v >> 8), char(v & 0xFF)};
            AddText(two, 2);
            continue;
          }
          ch = char(v);
          break;
        }
        default:
          // One digit from 1 to 9 with no digit after it is a group; otherwise octal is tried. \1
          // is group 1, \12 is the byte 0x0A, and \18 is the byte 0x01 followed by the text "8".
          if (d >= '1' && d <= '9' && !(i < n && IsDigit(uint8_t(t[i])))) {
            items_.push_back({kGroup, uint32_t(d - '0'), 0});
            continue;
          }
          // Takes at most three octal digits and keeps the low eight bits: \101 is 65, \777 is 511
          // and becomes 0xFF.
          if (d >= '0' && d <= '7') {
            uint32_t v = d - '0';
            for (int m = 0; m < 2 && i < n && t[i] >= '0' && t[i] <= '7'; ++m)
              v = v * 8 + uint32_t(t[i++] - '0');
            ch = char(v & 0xFF);
            break;
          }
          // An escaped double-byte character loses only the backslash. Both bytes are taken
          // together so that a trail byte 0x5C isn't read as the next escape.
          if (k_ && IsSjisLead(d) && i < n) {
            AddText(&t[i - 1], 2);
            ++i;
            continue;
          }
          ch = char(d);
      }
      AddText(&ch, 1);
      continue;
    }
    if (c == '$' && i + 1 < n) {
      const uint8_t d = uint8_t(t[i + 1]);
      const size_t dollar = i;
      if (IsDigit(d)) {
        uint32_t v = 0;
        i += 1;
        while (i < n && IsDigit(uint8_t(t[i]))) {
          // Once v is over 100000 a further digit turns it into kNoGroup, which is itself over
          // 100000 and so stays. The largest product is 100000 * 10 + 9, so v can't wrap round to
          // a real group's number.
          v = v > 100000 ? kNoGroup : v * 10 + uint32_t(t[i] - '0');
          ++i;
        }
        items_.push_back({kGroup, v, 0});
        continue;
      }
      if (d == '&' || d == '`' || d == '\'') {
        items_.push_back({d == '&' ? kGroup : d == '`' ? kBefore : kAfter, 0, 0});
        i += 2;
        continue;
      }
      // $+ followed by a brace is left for the named form $+{name} below.
      if (d == '+' && !(i + 2 < n && t[i + 2] == '{')) {
        items_.push_back({kLast, 0, 0});
        i += 2;
        continue;
      }
      if (d == '{' || d == '+') {
        const bool named = d == '+';
        size_t j = i + (named ? 3 : 2);
        const size_t from = j;
        while (j < n && t[j] != '}') ++j;
        if (j >= n) {
          *err = At("missing '}' after ${", at(dollar));
          return false;
        }
        const std::string inner = t.substr(from, j - from);
        i = j + 1;
        bool digits = !inner.empty();
        for (char ch : inner) digits = digits && IsDigit(uint8_t(ch));
        if (!named && digits) {
          uint32_t v = 0;
          for (char ch : inner) v = v > 100000 ? kNoGroup : v * 10 + uint32_t(ch - '0');
          items_.push_back({kGroup, v, 0});
        } else if (named && !inner.empty()) {
          // An unknown name isn't an error: it becomes kNoGroup and expands to nothing.
          const int g = p.GroupNumber(inner);
          items_.push_back({kGroup, g < 0 ? kNoGroup : uint32_t(g), 0});
        } else {
          *err = At("variables are not supported in a replacement", at(dollar));
          return false;
        }
        continue;
      }
      if (IsWordStart(d)) {
        *err = At("variables are not supported in a replacement (write \\$ for a dollar sign)",
                  at(dollar));
        return false;
      }
    }
    AddText(&t[i], 1);
    ++i;
  }
  return true;
}

bool Replacement::AppendCased(const char* s, size_t n, int* mode, int* one, OutBuf* out) const {
  if (!out->Reserve(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = uint8_t(s[i]);
    // Copied unchanged, because a trail byte such as 0x41 looks like the letter A.
    if (k_ && IsSjisLead(c) && i + 1 < n) {
      out->PutUnchecked(char(c));
      out->PutUnchecked(s[++i]);
      *one = 0;
      continue;
    }
    const int m = *one ? *one : *mode;
    *one = 0;
    if (m == 1 && c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    else if (m == 2 && c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
    out->PutUnchecked(char(c));
  }
  return true;
}

// Case state starts afresh for each match, so an open \U doesn't reach the next replacement.
bool Replacement::Append(Pattern& p, const char* subject, OutBuf* out) const {
  int mode = 0, one = 0;  // 1 upper, 2 lower
  for (const Item& it : items_) {
    const char* s = nullptr;
    size_t n = 0;
    switch (it.kind) {
      case kText:
        s = text_.data() + it.a;
        n = it.b;
        break;
      case kGroup: {
        // This test also drops kNoGroup, and keeps p.start() from being asked for a group the
        // pattern lacks.
        if (it.a > captures_) continue;
        const size_t gs = p.start(it.a);
        if (gs == Pattern::kUnset) continue;
        // Match positions count characters under k, so they go through ByteAt before being used on
        // the subject.
        const size_t b = p.ByteAt(gs);
        s = subject + b;
        n = p.ByteAt(p.end(it.a)) - b;
        break;
      }
      case kLast: {
        // $+: the highest-numbered group that took part.
        uint32_t g = captures_;
        while (g > 0 && p.start(g) == Pattern::kUnset) --g;
        if (g == 0) continue;
        const size_t b = p.ByteAt(p.start(g));
        s = subject + b;
        n = p.ByteAt(p.end(g)) - b;
        break;
      }
      case kBefore:
        // Runs from the start of the subject, even under g, not from the end of the previous
        // match.
        s = subject;
        n = p.ByteAt(p.start(0));
        break;
      case kAfter: {
        const size_t b = p.ByteAt(p.end(0));
        s = subject + b;
        n = p.ByteAt(p.length()) - b;
        break;
      }
      case kUpper: mode = 1; continue;
      case kLower: mode = 2; continue;
      case kEnd: mode = 0; continue;
      case kUpperOne: one = 1; continue;
      case kLowerOne: one = 2; continue;
    }
    if (n == 0) continue;
    if (cases_ && (mode || one)) {
      if (!AppendCased(s, n, &mode, &one, out)) return false;
    } else if (!out->Append(s, n)) {
      return false;
    }
  }
  return true;
}

}  // namespace yzregexp

using yzregexp::Call;
using yzregexp::Fn;
using yzregexp::OutBuf;
using yzregexp::Pattern;

// Returns the number of replacements. With none, the output is a copy of the whole target.
extern "C" int32_t YzSubst(const char* expr, char* start, char* end, YzRegexp** handle,
                           char* msg) {
  Call c(Fn::kSubst, msg);
  return c.Guard([&]() -> int {
    if (int rc = c.Begin(expr, start, end, handle)) return rc;
    auto& g = *c.eng;
    Pattern& p = g.pattern;
    OutBuf& out = g.out;
    out.Clear();
    // Room for a text of the target's size at once: most substitutions change its
    // size little, and growing by doubling would copy it several times.
    out.Reserve(c.len);
    p.SetSubject(c.start, c.len);
    const char* too_large = "result too large";
    // pos is a match position in characters, copied a byte offset: the target before it is already
    // dealt with.
    size_t pos = 0, copied = 0;
    bool not_empty = false;
    int32_t count = 0;
    for (;;) {
      const int rc = p.Find(pos, not_empty, &g.err);
      if (rc < 0) return c.Fail(rc);
      if (rc == 0) break;
      const size_t ms = p.start(0), me = p.end(0);
      const size_t bs = p.ByteAt(ms);
      if (bs > copied && !out.Append(c.start + copied, bs - copied))
        return c.Fail(YZ_E_TARGET, too_large);
      if (!g.repl.Append(p, c.start, &out)) return c.Fail(YZ_E_TARGET, too_large);
      // copied only moves forward, so no part of the target between matches is output twice.
      copied = p.ByteAt(me) > copied ? p.ByteAt(me) : copied;
      ++count;
      if (!g.x.global || count == INT32_MAX) break;
      // After an empty match the next one may not be empty at the same place.
      not_empty = me == ms;
      pos = me > pos ? me : (not_empty ? me : pos + 1);
    }
    if (!out.Append(c.start + copied, c.len - copied) || !out.Terminate())
      return c.Fail(YZ_E_TARGET, too_large);
    // Taken only after the last append, since growth may move the buffer. out_end points at the
    // terminating NUL.
    c.rec->out_start = out.data();
    c.rec->out_end = out.data() + out.size();
    return c.Succeed(count);
  });
}
