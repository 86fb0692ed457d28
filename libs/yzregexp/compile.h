// A compiled pattern and the matcher over one subject. Without k the pattern and the
// subject are bytes for PCRE2's 8-bit library; with k both become one 32-bit unit per
// character (sjis.h) for the 32-bit library, and positions map back to bytes.
// Positions below are bytes without k and characters with k. Plain patterns (a fixed
// string, one set of characters) are compiled too, for the messages, but searched for
// without PCRE2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/yzregexp/plain.h"

namespace yzregexp {

struct PatternFlags {
  bool caseless = false, multiline = false, dotall = false, extended = false, k = false;
};

class Pattern {
 public:
  static constexpr size_t kUnset = ~size_t(0);

  Pattern() = default;
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Compiles body; pos[i] is the expression offset of body byte i (for messages), and
  // end_pos the offset just after the body. False with *err on a bad pattern.
  bool Compile(const std::string& body, const std::vector<uint32_t>& pos, uint32_t end_pos,
               const PatternFlags& flags, std::string* err);
  void Reset();

  uint32_t captures() const { return captures_; }
  bool wide() const { return wide_; }
  // True when the pattern is plain and searched for without PCRE2.
  bool plain() const { return plain_.active(); }
  // True when no match can hold a CR or an LF and a match is found alike in a text of
  // many lines and in each line alone: a plain pattern without them, without k.
  bool SingleLine() const { return plain_.active() && !wide_ && !plain_.MatchesLineBreak(); }
  // True when a match depends on nothing but the text it covers (locality.h), without
  // k: a search over many lines meets every line that matches alone.
  bool Local() const { return local_; }
  // Group number of a named group, or -1.
  int GroupNumber(const std::string& name) const;

  // Sets the subject of the next Find calls (kept by pointer, not copied without k).
  void SetSubject(const char* s, size_t n);
  size_t length() const { return wide_ ? nunits_ : nbytes_; }

  // Looks for the leftmost match at `from` or later; not_empty_at_from refuses an
  // empty match at `from` itself. Returns 1 (found), 0 (none), or a negative YZ_E_*
  // code with *err set.
  int Find(size_t from, bool not_empty_at_from, std::string* err);
  // Positions of group g of the last match; kUnset when it took no part.
  size_t start(uint32_t g) const { return g < set_ ? ov_[2 * g] : kUnset; }
  size_t end(uint32_t g) const { return g < set_ ? ov_[2 * g + 1] : kUnset; }

  // Gives the Find calls from now on a budget of work: once this thread has spent
  // `seconds` of processor time on them, they fail with YZ_E_LIMIT. Every match
  // attempt is counted (a callout PCRE2 makes at each start position), so a call that
  // makes millions of bounded attempts is bounded as a whole.
  void SetBudget(double seconds);
  // Counts one attempt; false once the budget is spent.
  bool Tick();

  // Byte offset in the subject of a position.
  size_t ByteAt(size_t pos) {
    if (!wide_ || pos == 0) return pos;
    if (pos >= nunits_) return nbytes_;
    return WideByteAt(pos);
  }

 private:
  size_t WideByteAt(size_t pos);
  int MatchError(int rc, std::string* err);

  // One compiled form of the pattern: code, match context with the limits, and the
  // JIT stack made when the default one is too small.
  struct Form {
    void* code = nullptr;   // pcre2_code_8 or pcre2_code_32
    void* mctx = nullptr;   // match context of the same width
    void* stack = nullptr;
    bool jit = false;
  };
  // Targets up to this many units are searched with the fast form: even the worst
  // pattern cannot keep a search of them long. Longer ones use the guarded form, which
  // counts every match attempt against the call's budget.
  static constexpr size_t kGuardAbove = 4096;

  bool wide_ = false;
  uint32_t captures_ = 0;
  Form fast_, guarded_;
  void* data_ = nullptr;   // match data, shared by both forms
  const size_t* ov_ = nullptr;
  uint32_t set_ = 0;  // groups the last match set
  // A plain pattern is searched for directly (plain.h); its match lands in plain_ov_.
  PlainPattern plain_;
  bool local_ = false;
  size_t plain_ov_[2] = {};

  const uint8_t* bytes_ = nullptr;
  size_t nbytes_ = 0;
  std::unique_ptr<uint32_t[]> units_;
  size_t units_cap_ = 0, nunits_ = 0;
  size_t cur_pos_ = 0, cur_byte_ = 0;  // cursor of ByteAt
  double budget_ = 1e300;   // seconds of processor time the Find calls may take
  double budget_end_ = 0;   // the thread's processor time at which they end
  uint64_t ticks_ = 0;      // attempts counted since SetBudget
  bool spent_ = false;
};

}  // namespace yzregexp
