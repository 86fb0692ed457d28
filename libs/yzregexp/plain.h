// Patterns plain enough to be searched for directly instead of through PCRE2: a fixed
// string (m/worker/, m/\t/, m/\./) or one set of characters, alone or repeated with +
// (m/\s+/, m/[,;]/, m/ +/). For these the direct search finds the same leftmost,
// greedy match as PCRE2 does, without a call into the engine per match.
//
// A pattern is read as code units: bytes without k, one unit per character with k
// (sjis.h), so that with k a string or set is only ever found at a character boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yzregexp {

class PlainPattern {
 public:
  // Reads the n units of a pattern that PCRE2 compiled; true when it is of a plain
  // form (then Find may be used). Caseless and extended patterns are never plain.
  bool Analyse(const uint32_t* u, size_t n, bool caseless, bool extended);
  void Reset() { kind_ = Kind::kNone; }
  bool active() const { return kind_ != Kind::kNone; }
  // True when a match may hold a CR or an LF (only meaningful while active).
  bool MatchesLineBreak() const;

  // The leftmost match in s[from, n): true with its start and end (units); never empty.
  bool Find(const uint8_t* s, size_t n, size_t from, size_t* ms, size_t* me) const;
  bool Find(const uint32_t* s, size_t n, size_t from, size_t* ms, size_t* me) const;

  // Whether the byte search of a string may use 32-byte blocks (only where the CPU has
  // AVX2; on by default there); returns the former setting. For tests of both forms.
  static bool UseWideSearch(bool on);

 private:
  enum class Kind { kNone, kString, kSet };

  bool ParseSet(const uint32_t* u, size_t n, size_t* i);
  void AddRange(uint32_t lo, uint32_t hi);
  bool Member(uint32_t c) const { return c < 256 ? set_[c] : high_; }
  size_t FindSetByte(const uint8_t* s, size_t n, size_t i) const;
  size_t FindString(const uint8_t* s, size_t n, size_t i) const;

  Kind kind_ = Kind::kNone;
  std::vector<uint32_t> units_;  // kString: the string
  std::string bytes_;            // kString: the same as bytes (without k)
  bool set_[256] = {};           // kSet: the members below 256
  bool high_ = false;            // kSet: whether units from 256 up (k's double bytes) belong
  bool repeat_ = false;          // kSet: followed by +
  // kSet: the members as at most kMaxRanges ranges lo .. lo + span, for the vector
  // search; 0 when the set needs more.
  static constexpr int kMaxRanges = 4;
  int ranges_ = 0;
  uint8_t lo_[kMaxRanges] = {}, span_[kMaxRanges] = {};
};

}  // namespace yzregexp
