// The growable output buffer of a record: kept across calls, NUL-terminated on
// demand, bounded so that a replacement that multiplies its target fails cleanly.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace yzregexp {

class OutBuf {
 public:
  static constexpr size_t kMax = size_t(1) << 30;

  OutBuf() = default;
  ~OutBuf() { std::free(p_); }
  OutBuf(const OutBuf&) = delete;
  OutBuf& operator=(const OutBuf&) = delete;

  void Clear() { n_ = 0; }
  // Makes room for `more` bytes and the NUL. False when that passes kMax or memory
  // runs out (the buffer then keeps what it had).
  bool Reserve(size_t more) {
    if (more > kMax || n_ + more > kMax) return false;
    if (n_ + more + 1 <= cap_) return true;
    size_t cap = cap_ ? cap_ : 256;
    while (cap < n_ + more + 1) cap *= 2;
    char* p = static_cast<char*>(std::realloc(p_, cap));
    if (!p) return false;
    p_ = p;
    cap_ = cap;
    return true;
  }
  bool Append(const char* s, size_t n) {
    if (!Reserve(n)) return false;
    if (n) std::memcpy(p_ + n_, s, n);
    n_ += n;
    return true;
  }
  // Appends without a check: Reserve must have made the room.
  void PutUnchecked(char c) { p_[n_++] = c; }
  // Sets the size after writing through data(); Reserve must have made the room.
  void Resize(size_t n) { n_ = n; }

  char* data() { return p_; }
  size_t size() const { return n_; }
  // Writes the NUL after the text (Reserve always leaves room for it).
  bool Terminate() {
    if (!Reserve(0)) return false;
    p_[n_] = 0;
    return true;
  }

 private:
  char* p_ = nullptr;
  size_t n_ = 0, cap_ = 0;
};

}  // namespace yzregexp
