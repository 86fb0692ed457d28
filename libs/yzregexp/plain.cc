// Recognising plain patterns and searching for them.
#include "libs/yzregexp/plain.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define YZ_WIDE_SEARCH 1
#endif

namespace yzregexp {
namespace {

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsAlnum(uint32_t c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Outside a class these characters have a meaning of their own; every other unit
// stands for itself.
bool IsMeta(uint32_t c) { return c < 0x80 && std::strchr("\\^$.[]|()?*+{}", int(c)) && c != 0; }

// The character an escape \d stands for when it stands for one: a printable ASCII
// character that is neither a letter nor a digit, or one of the control escapes.
// -1 otherwise (classes, anchors, back references, \x, \Q, ... are not plain).
int EscapedChar(uint32_t d) {
  switch (d) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'e': return 0x1B;
    case 'a': return 0x07;
    default: break;
  }
  if (d >= 0x20 && d < 0x7F && !IsAlnum(d)) return int(d);
  return -1;
}

// One character inside a class: a plain unit below 256 other than those that open or
// end something there, or an escaped character. Moves *i past it; -1 when it is not
// of that kind.
int ClassChar(const uint32_t* u, size_t n, size_t* i) {
  const uint32_t c = u[*i];
  if (c == '\\') {
    if (*i + 1 >= n) return -1;
    const int v = EscapedChar(u[*i + 1]);
    if (v >= 0) *i += 2;
    return v;
  }
  if (c == 0 || c >= 256 || c == '[' || c == ']' || c == '^' || c == '-') return -1;
  ++*i;
  return int(c);
}

// Whether n bytes at a and b are the same; inline, so that the search loop keeps its
// vectors in registers.
inline bool Same(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

#if defined(YZ_WIDE_SEARCH)
// The 32-byte form of FindString's block loop, for CPUs with AVX2: from i while a whole
// block of starts fits before last. Returns the first start found whole, or n with *next
// where the blocks stopped.
__attribute__((target("avx2"))) size_t FindStringAvx2(const uint8_t* s, size_t n, size_t i,
                                                      const uint8_t* w, size_t len,
                                                      size_t* next) {
  const size_t last = n - len;
  const __m256i first = _mm256_set1_epi8(char(w[0])), final = _mm256_set1_epi8(char(w[len - 1]));
  while (last - i >= 32) {  // the loads reach s[i + 31 + len - 1] <= s[n - 1]
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + len - 1));
    unsigned m = unsigned(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, final))));
    while (m) {
      const size_t at = i + unsigned(__builtin_ctz(m));
      if (Same(s + at + 1, w + 1, len - 2)) return at;
      m &= m - 1;
    }
    i += 32;
  }
  *next = i;
  return n;
}

bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// Whether FindString takes the 32-byte blocks (tests may turn it off).
bool& WideSearch() {
#if defined(YZ_WIDE_SEARCH)
  static bool on = CpuHasAvx2();
#else
  static bool on = false;
#endif
  return on;
}

}  // namespace

bool PlainPattern::UseWideSearch(bool on) {
  const bool was = WideSearch();
#if defined(YZ_WIDE_SEARCH)
  WideSearch() = on && CpuHasAvx2();
#else
  (void)on;
#endif
  return was;
}

void PlainPattern::AddRange(uint32_t lo, uint32_t hi) {
  for (uint32_t c = lo; c <= hi && c < 256; ++c) set_[c] = true;
}

// A set atom at *i: \d \w \s (and their complements), a class of characters, ranges
// and those escapes, or one character. Fills set_ and high_ and moves *i past it.
bool PlainPattern::ParseSet(const uint32_t* u, size_t n, size_t* i) {
  std::memset(set_, 0, sizeof set_);
  high_ = false;
  // \d \w \s as PCRE2's default tables have them: ASCII only.
  auto classEscape = [&](uint32_t d) {
    const uint32_t lower = d | 0x20;
    if (lower != 'd' && lower != 'w' && lower != 's') return false;
    bool in[256] = {};
    for (uint32_t c = 0; c < 256; ++c) {
      if (lower == 'd') in[c] = IsDigit(c);
      else if (lower == 'w') in[c] = IsAlnum(c) || c == '_';
      else in[c] = c == ' ' || (c >= '\t' && c <= '\r');
    }
    const bool negated = d != lower;
    for (uint32_t c = 0; c < 256; ++c) set_[c] = set_[c] || (in[c] != negated);
    high_ = high_ || negated;
    return true;
  };

  if (u[*i] == '\\' && *i + 1 < n && classEscape(u[*i + 1])) {
    *i += 2;
    return true;
  }
  if (u[*i] != '[') {
    // One character outside a class.
    const uint32_t c = u[*i];
    if (c == '\\') {
      const int v = *i + 1 < n ? EscapedChar(u[*i + 1]) : -1;
      if (v < 0) return false;
      set_[v] = true;
      *i += 2;
      return true;
    }
    if (c == 0 || c >= 256 || IsMeta(c)) return false;
    set_[c] = true;
    ++*i;
    return true;
  }
  size_t j = *i + 1;
  const bool negated = j < n && u[j] == '^';
  if (negated) ++j;
  int items = 0;
  for (;;) {
    if (j >= n) return false;
    if (u[j] == ']') {
      if (items == 0) return false;
      ++j;
      break;
    }
    if (u[j] == '\\' && j + 1 < n && classEscape(u[j + 1])) {
      j += 2;
      if (j < n && u[j] == '-') return false;  // a class cannot start a range
      ++items;
      continue;
    }
    const int lo = ClassChar(u, n, &j);
    if (lo < 0) return false;
    int hi = lo;
    if (j < n && u[j] == '-') {
      ++j;
      if (j >= n || u[j] == ']') return false;
      hi = ClassChar(u, n, &j);
      if (hi < lo) return false;
    }
    AddRange(uint32_t(lo), uint32_t(hi));
    ++items;
  }
  if (negated) {
    for (bool& b : set_) b = !b;
    high_ = !high_;
  }
  *i = j;
  return true;
}

bool PlainPattern::MatchesLineBreak() const {
  if (kind_ == Kind::kSet) return set_[size_t{'\n'}] || set_[size_t{'\r'}];
  for (uint32_t u : units_)
    if (u == '\n' || u == '\r') return true;
  return false;
}

bool PlainPattern::Analyse(const uint32_t* u, size_t n, bool caseless, bool extended) {
  kind_ = Kind::kNone;
  if (caseless || extended || n == 0) return false;

  // A class or a class escape, alone or with +, or one character with +. A lone
  // character falls through to the fixed strings.
  const bool setForm = u[0] == '[' || (u[0] == '\\' && n > 1 && ((u[1] | 0x20) == 'd' ||
                                                                 (u[1] | 0x20) == 'w' ||
                                                                 (u[1] | 0x20) == 's'));
  size_t i = 0;
  if (ParseSet(u, n, &i)) {
    const bool plus = i + 1 == n && u[i] == '+';
    if (plus || (i == n && setForm)) {
      repeat_ = plus;
      // The members as ranges, when there are few of them.
      ranges_ = 0;
      for (int c = 0; c < 256;) {
        if (!set_[c]) {
          ++c;
          continue;
        }
        int e = c;
        while (e + 1 < 256 && set_[e + 1]) ++e;
        if (ranges_ == kMaxRanges) {
          ranges_ = 0;
          break;
        }
        lo_[ranges_] = uint8_t(c);
        span_[ranges_] = uint8_t(e - c);
        ++ranges_;
        c = e + 1;
      }
      kind_ = Kind::kSet;
      return true;
    }
  }

  // A fixed string.
  units_.clear();
  for (i = 0; i < n;) {
    const uint32_t c = u[i];
    if (c == '\\') {
      const int v = i + 1 < n ? EscapedChar(u[i + 1]) : -1;
      if (v < 0) return false;
      units_.push_back(uint32_t(v));
      i += 2;
    } else if (IsMeta(c) || c == 0) {
      return false;
    } else {
      units_.push_back(c);
      ++i;
    }
  }
  bytes_.clear();
  for (uint32_t c : units_) bytes_.push_back(char(c));  // used only without k (bytes)
  kind_ = Kind::kString;
  return true;
}

size_t PlainPattern::FindSetByte(const uint8_t* s, size_t n, size_t i) const {
#if defined(__SSE2__)
  if (ranges_ > 0) {
    __m128i lo[kMaxRanges], span[kMaxRanges];
    for (int r = 0; r < ranges_; ++r) {
      lo[r] = _mm_set1_epi8(char(lo_[r]));
      span[r] = _mm_set1_epi8(char(span_[r]));
    }
    while (n - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i hit = _mm_setzero_si128();
      for (int r = 0; r < ranges_; ++r) {
        // c - lo <= span, unsigned: the byte lies in the range.
        const __m128i d = _mm_sub_epi8(v, lo[r]);
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(d, span[r]), d));
      }
      const unsigned m = unsigned(_mm_movemask_epi8(hit));
      if (m) return i + unsigned(__builtin_ctz(m));
      i += 16;
    }
  }
#endif
  while (i < n && !set_[s[i]]) ++i;
  return i;
}

// The first place at or after i where the string of len >= 2 bytes starts, or n.
// Candidates are the places where both its first and its last byte are in place,
// thirty-two (with AVX2) or sixteen at a time; each is then compared whole.
size_t PlainPattern::FindString(const uint8_t* s, size_t n, size_t i) const {
  const auto* w = reinterpret_cast<const uint8_t*>(bytes_.data());
  const size_t len = bytes_.size();
  if (n - i < len) return n;
  const size_t last = n - len;  // the last place it can start
#if defined(YZ_WIDE_SEARCH)
  if (last - i >= 32 && WideSearch()) {
    const size_t at = FindStringAvx2(s, n, i, w, len, &i);
    if (at < n) return at;
  }
#endif
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(char(w[0])), final = _mm_set1_epi8(char(w[len - 1]));
  while (last - i >= 16) {  // the loads reach s[i + 15 + len - 1] <= s[n - 1]
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + len - 1));
    unsigned m = unsigned(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
    while (m) {
      const size_t at = i + unsigned(__builtin_ctz(m));
      if (Same(s + at + 1, w + 1, len - 2)) return at;
      m &= m - 1;
    }
    i += 16;
  }
#endif
  for (; i <= last; ++i)
    if (s[i] == w[0] && Same(s + i + 1, w + 1, len - 1)) return i;
  return n;
}

bool PlainPattern::Find(const uint8_t* s, size_t n, size_t from, size_t* ms, size_t* me) const {
  if (from >= n) return false;
  if (kind_ == Kind::kString) {
    const size_t len = bytes_.size();
    size_t at;
    if (len == 1) {
      const void* hit = std::memchr(s + from, uint8_t(bytes_[0]), n - from);
      at = hit ? size_t(static_cast<const uint8_t*>(hit) - s) : n;
    } else {
      at = FindString(s, n, from);
    }
    if (at >= n) return false;
    *ms = at;
    *me = at + len;
    return true;
  }
  const size_t i = FindSetByte(s, n, from);
  if (i >= n) return false;
  size_t j = i + 1;
  if (repeat_)
    while (j < n && set_[s[j]]) ++j;
  *ms = i;
  *me = j;
  return true;
}

bool PlainPattern::Find(const uint32_t* s, size_t n, size_t from, size_t* ms, size_t* me) const {
  if (from >= n) return false;
  if (kind_ == Kind::kString) {
    const size_t len = units_.size();
    const uint32_t first = units_[0];
    for (size_t i = from; n - i >= len; ++i) {
      if (s[i] == first && std::memcmp(s + i + 1, units_.data() + 1, (len - 1) * 4) == 0) {
        *ms = i;
        *me = i + len;
        return true;
      }
    }
    return false;
  }
  size_t i = from;
  while (i < n && !Member(s[i])) ++i;
  if (i >= n) return false;
  size_t j = i + 1;
  if (repeat_)
    while (j < n && Member(s[j])) ++j;
  *ms = i;
  *me = j;
  return true;
}

}  // namespace yzregexp
