// tr/SEARCH/REPLACE/cdsk: list expansion (ranges and escapes), the table, and the
// transliteration with Perl's counting and squeezing.
#include "libs/yzregexp/trans.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "libs/yzregexp/engine.h"
#include "libs/yzregexp/escape.h"
#include "libs/yzregexp/sjis.h"

namespace yzregexp {
namespace {

// Expanded lists are bounded: a range spans at most the whole double-byte space.
constexpr size_t kMaxList = 1 << 20;

// snprintf cuts the text to fit buf, so a long reason loses its tail and cannot overrun the
// buffer.
std::string At(const char* what, uint32_t offset) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s at offset %u of the expression", what, unsigned(offset));
  return buf;
}

// Walks one list from left to right. i_ only moves forward and is never reset, so each reader
// expands a single list. The text and its offsets are held by reference and must outlive it.
class ListReader {
 public:
  ListReader(const std::string& t, const std::vector<uint32_t>& pos, bool k)
      : t_(t), pos_(pos), k_(k) {}

  // Expands the list into *out. False with *err.
  bool Expand(std::vector<uint32_t>* out, std::string* err) {
    out->clear();
    // Set while the last entry of *out is the end of a range, so that "a-c-e" is refused at its
    // second "-" and c does not begin another range.
    bool after_range = false;
    while (i_ < t_.size()) {
      const size_t at = i_;
      bool escaped;
      uint32_t c;
      if (!Next(&c, &escaped, err)) return false;
      // An unescaped "-" makes a range only with an entry before it and text after it. First or
      // last in the list, or written as "\-", it drops through and is stored as a plain character.
      if (!escaped && c == '-' && !out->empty() && i_ < t_.size()) {
        if (after_range) {
          *err = At("ambiguous range in the tr list", Offset(at));
          return false;
        }
        uint32_t hi;
        // The end of a range is read like any other entry, so it may be an escape or, with k, a
        // double-byte character.
        if (!Next(&hi, &escaped, err)) return false;
        const uint32_t lo = out->back();
        if (hi < lo) {
          *err = At("invalid range (its end comes before its start) in the tr list", Offset(at));
          return false;
        }
        // The start is already in *out, so the range adds at most hi - lo entries. The check
        // counts codes before the k filter below drops some, and runs before anything is pushed.
        if (out->size() + (hi - lo) > kMaxList) {
          *err = At("tr list too long", Offset(at));
          return false;
        }
        // With k a range runs over the valid characters between its ends, so that
        // ranges of double-byte characters skip the codes no character has.
        for (uint32_t u = lo + 1; u <= hi && u != 0; ++u)
          if (!k_ || u <= 0xFF || IsValidDouble(u)) out->push_back(u);
        after_range = true;
        continue;
      }
      if (out->size() >= kMaxList) {
        *err = At("tr list too long", Offset(at));
        return false;
      }
      out->push_back(c);
      after_range = false;
    }
    return true;
  }

 private:
  // pos_ gives, for each byte of the part, its offset in the whole expression, which is what the
  // messages report.
  uint32_t Offset(size_t i) const { return i < pos_.size() ? pos_[i] : 0; }

  // Reads one entry at i_ and moves past it, so i_ must be inside the text on entry. *escaped
  // tells Expand that a "-" came from an escape and is no range sign.
  bool Next(uint32_t* c, bool* escaped, std::string* err) {
    const size_t n = t_.size();
    const uint8_t b = uint8_t(t_[i_]);
    *escaped = false;
    // This comes before the backslash test, so a trail byte 0x5C goes with its lead: 0x95 0x5C
    // gives 0x955C. A lead byte with nothing after it falls through and is an entry of its own.
    if (k_ && IsSjisLead(b) && i_ + 1 < n) {
      *c = uint32_t(b) << 8 | uint8_t(t_[i_ + 1]);
      i_ += 2;
      return true;
    }
    // A backslash that ends the list has nothing to escape and stands for itself.
    if (b != '\\' || i_ + 1 >= n) {
      *c = b;
      ++i_;
      return true;
    }
    const size_t esc = i_;
    *escaped = true;
    const uint8_t d = uint8_t(t_[i_ + 1]);
    i_ += 2;
    switch (d) {
      case 'n': *c = '\n'; return true;
      case 't': *c = '\t'; return true;
      case 'r': *c = '\r'; return true;
      case 'f': *c = '\f'; return true;
      case 'e': *c = 0x1B; return true;
      case 'a': *c = 0x07; return true;
      case 'b': *c = 0x08; return true;
      case 'c': {
        if (i_ >= n) {
          *err = At("missing character after \\c", Offset(esc));
          return false;
        }
        // Letters are raised to upper case before bit 64 is flipped, so \ca and \cA both give 0x41
        // ^ 0x40 = 1, and \c? gives 0x7F.
        uint8_t x = uint8_t(t_[i_++]);
        if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
        *c = x ^ 64u;
        return true;
      }
      case 'x': {
        uint32_t v;
        if (const char* problem = ReadHexEscape(t_.data(), n, &i_, &v)) {
          *err = At(problem, Offset(esc));
          return false;
        }
        *c = v;
        return Check(v, esc, err);
      }
      default:
        // d is the first octal digit and at most two more follow. Only the low eight bits are
        // kept: \777 is 511 and becomes 255.
        if (d >= '0' && d <= '7') {
          uint32_t v = d - '0';
          for (int m = 0; m < 2 && i_ < n && t_[i_] >= '0' && t_[i_] <= '7'; ++m)
            v = v * 8 + uint32_t(t_[i_++] - '0');
          *c = v & 0xFF;
          return true;
        }
        // A backslash before a double-byte character must not split it, so the trail byte is taken
        // here too.
        if (k_ && IsSjisLead(d) && i_ < n) {
          *c = uint32_t(d) << 8 | uint8_t(t_[i_++]);
          return true;
        }
        *c = d;
        return true;
    }
  }

  // Any value up to 0xFF passes, even a lone lead byte with k. \x{8341} passes with k and is
  // refused without it.
  bool Check(uint32_t v, size_t esc, std::string* err) const {
    if (v <= 0xFF || (k_ && IsSjisUnit(v))) return true;
    *err = At(k_ ? "\\x value is not a Shift_JIS character"
                 : "\\x value does not fit in a byte (use k for double-byte characters)",
              Offset(esc));
    return false;
  }

  const std::string& t_;
  const std::vector<uint32_t>& pos_;
  bool k_;
  size_t i_ = 0;
};

// Writes the high byte first, as in the text: 0x8281 becomes 0x82 0x81. The caller must have
// reserved the room.
void AppendUnitUnchecked(uint32_t u, OutBuf* out) {
  if (u > 0xFF) out->PutUnchecked(char(u >> 8));
  out->PutUnchecked(char(u & 0xFF));
}

}  // namespace

// Gives the action for the character at place index of SEARCH. Past the end of REPLACE, d is
// tested before the empty list, so tr/a//d deletes while tr/a// maps a to itself. That is not
// kKeep, because the character still counts. Otherwise the last entry repeats: tr/a-c/xy/ sends
// both b and c to y.
int32_t TransTable::ActionAt(size_t index, uint32_t c) const {
  if (index < repl_.size()) return int32_t(repl_[index]);
  if (del_) return kDelete;
  if (repl_.empty()) return int32_t(c);
  return int32_t(repl_.back());
}

// Needs byte_ complete. The loop stops at the first deleted byte and leaves map_ and hit_ half
// filled, which does no harm because Apply reads them only when simple_ is true.
void TransTable::Simplify() {
  simple_ = !k_ && !squeeze_;
  for (int c = 0; c < 256 && simple_; ++c) {
    simple_ = byte_[c] != kDelete;
    map_[c] = byte_[c] == kKeep ? uint8_t(c) : uint8_t(byte_[c]);
    hit_[c] = byte_[c] != kKeep;
  }
}

// Apply may be used only after this returned true, since a failed call leaves the table partly
// rebuilt. The flags and repl_ are set before any action is worked out, because ActionAt reads
// them.
bool TransTable::Build(const Expression& x, std::string* err) {
  k_ = x.k;
  complement_ = x.complement;
  del_ = x.del;
  squeeze_ = x.squeeze;
  std::vector<uint32_t> search;
  if (!ListReader(x.part1, x.pos1, k_).Expand(&search, err)) return false;
  if (!ListReader(x.part2, x.pos2, k_).Expand(&repl_, err)) return false;
  // Apply writes these values without further checks, so they are refused here. Without k each
  // must fit in one byte, which also keeps the output no longer than the target.
  for (uint32_t r : repl_) {
    if (!IsSjisUnit(r) || (!k_ && r > 0xFF)) {
      *err = "the tr replacement list holds a character that cannot be written back";
      return false;
    }
  }
  wide_.clear();
  sorted_.clear();
  if (!complement_) {
    for (int32_t& a : byte_) a = kKeep;
    for (size_t i = 0; i < search.size(); ++i) {
      const uint32_t c = search[i];
      if (c <= 0xFF) {
        // Only a slot still at kKeep is filled, and ActionAt never returns kKeep, so the first
        // mapping wins: tr/aa/xy/ sends a to x.
        if (byte_[c] == kKeep) byte_[c] = ActionAt(i, c);
      } else {
        wide_.push_back({c, ActionAt(i, c)});
      }
    }
    // Keep the first mapping of a character listed twice.
    std::stable_sort(wide_.begin(), wide_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // unique keeps the first of equal neighbours, which is the earliest in the list only because
    // the sort was stable. Action needs the sorted order for its binary search.
    wide_.erase(std::unique(wide_.begin(), wide_.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                wide_.end());
    Simplify();
    return true;
  }
  // With c the characters outside SEARCH, in code order, take the places: the one at
  // code c is number CharIndex(c) - (SEARCH characters below c).
  sorted_.clear();
  // Codes that are no valid character have no number in code order, so they must not be counted
  // among the SEARCH characters below another one.
  for (uint32_t c : search)
    if (c <= 0xFF || IsValidDouble(c)) sorted_.push_back(c);
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  size_t below = 0;
  // Example with tr/\x01/XY/c: byte 0 takes place 0 and becomes X, byte 1 is kept, byte 2 takes
  // place 2 - 1 = 1 and becomes Y, and byte 3 lies past the end and repeats Y.
  for (uint32_t c = 0; c <= 0xFF; ++c) {
    if (below < sorted_.size() && sorted_[below] == c) {
      byte_[c] = kKeep;
      ++below;
    } else {
      byte_[c] = ActionAt(c - below, c);
    }
  }
  Simplify();
  return true;
}

int32_t TransTable::Action(uint32_t c) const {
  if (c <= 0xFF) return byte_[c];
  if (!complement_) {
    auto it = std::lower_bound(wide_.begin(), wide_.end(), c,
                               [](const auto& a, uint32_t v) { return a.first < v; });
    return it != wide_.end() && it->first == c ? it->second : kKeep;
  }
  // A pair that is no valid character lies outside SEARCH, past every place.
  if (!IsValidDouble(c)) return ActionAt(SIZE_MAX, c);
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), c);
  if (it != sorted_.end() && *it == c) return kKeep;
  // The position of it is the number of SEARCH characters below c, single bytes included, because
  // with c they are in sorted_ too.
  return ActionAt(CharIndex(c) - size_t(it - sorted_.begin()), c);
}

int64_t TransTable::Apply(const uint8_t* s, size_t n, OutBuf* out) const {
  out->Clear();
  // The worst case with k is a target of single bytes that each become a double-byte character.
  // The unchecked writes below rely on this room.
  if (!out->Reserve(k_ ? 2 * n : n)) return -1;
  int64_t count = 0;
  if (simple_) {
    char* o = out->data();
    for (size_t i = 0; i < n; ++i) {
      o[i] = char(map_[s[i]]);
      // hit_ is 1 also for a byte mapped to itself, so tr/a-z// counts without changing the text.
      count += hit_[s[i]];
    }
    out->Resize(n);
    return count;
  }
  // Squeezing: the last character written came from SEARCH and was this one.
  bool last_replaced = false;
  uint32_t last = 0;
  size_t i = 0;
  while (i < n) {
    uint32_t c = s[i];
    size_t w = 1;
    // No lead byte is below 0x80, so with k these bytes are whole characters and skip the pair
    // test.
    if (c < 0x80 || !k_) {
      // Bytes need no lookup beyond their table.
      const int32_t a = byte_[c];
      if (a == kKeep) {
        out->PutUnchecked(char(c));
        last_replaced = false;
      } else {
        ++count;
        // A deletion leaves the squeeze state alone, while a kept character ends the run. With
        // tr/ab/x/ds, "aba" gives "x" and a count of 3: the second a is squeezed although a
        // deleted b stood between.
        if (a != kDelete && !(squeeze_ && last_replaced && last == uint32_t(a))) {
          AppendUnitUnchecked(uint32_t(a), out);
          last_replaced = true;
          last = uint32_t(a);
        }
      }
      ++i;
      continue;
    }
    // The following byte is taken whatever its value, so the text stays in step. A lead byte at
    // the very end stays one byte wide.
    if (IsSjisLead(uint8_t(c)) && i + 1 < n) {
      c = c << 8 | s[i + 1];
      w = 2;
    }
    const int32_t a = Action(c);
    if (a == kKeep) {
      for (size_t j = 0; j < w; ++j) out->PutUnchecked(char(s[i + j]));
      last_replaced = false;
    } else {
      ++count;
      if (a != kDelete) {
        const uint32_t r = uint32_t(a);
        if (!(squeeze_ && last_replaced && last == r)) {
          AppendUnitUnchecked(r, out);
          last_replaced = true;
          last = r;
        }
      }
    }
    i += w;
  }
  return count;
}

}  // namespace yzregexp

using yzregexp::Call;
using yzregexp::Fn;

extern "C" int32_t YzTrans(const char* expr, char* start, char* end, YzRegexp** handle,
                           char* msg) {
  Call c(Fn::kTrans, msg);
  return c.Guard([&]() -> int {
    if (int rc = c.Begin(expr, start, end, handle)) return rc;
    auto& g = *c.eng;
    const int64_t count = g.trans.Apply(reinterpret_cast<const uint8_t*>(c.start), c.len, &g.out);
    // Terminate runs only when Apply succeeded. The pointers are set after it, once the buffer has
    // its final contents.
    if (count < 0 || !g.out.Terminate()) return c.Fail(YZ_E_NOMEM, "out of memory");
    c.rec->out_start = g.out.data();
    c.rec->out_end = g.out.data() + g.out.size();
    // Each counted character uses at least one byte of the target, so the count cannot exceed its
    // length, which the interface keeps below 2 GiB.
    return c.Succeed(int32_t(count));
  });
}
