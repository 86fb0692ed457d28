// The growable buffers of a record, kept across calls: the output, NUL-terminated on
// demand and bounded so that a replacement that multiplies its target fails cleanly,
// and the split list. Their storage is a Block (block.h).
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "libs/yzregexp/block.h"

namespace yzregexp {

class OutBuf {
 public:
  static constexpr size_t kMax = size_t(1) << 30;

  void Clear() { n_ = 0; }
  // Makes room for `more` bytes and the NUL. False when that passes kMax or memory
  // runs out (the buffer then keeps what it had).
  bool Reserve(size_t more) {
    if (more > kMax || n_ + more > kMax) return false;
    if (n_ + more + 1 <= b_.capacity()) return true;
    size_t cap = b_.capacity() ? b_.capacity() : 256;
    while (cap < n_ + more + 1) cap *= 2;
    return b_.Grow(cap);
  }
  bool Append(const char* s, size_t n) {
    if (!Reserve(n)) return false;
    if (n) std::memcpy(data() + n_, s, n);
    n_ += n;
    return true;
  }
  // Appends without a check: Reserve must have made the room.
  void PutUnchecked(char c) { data()[n_++] = c; }
  // Sets the size after writing through data(); Reserve must have made the room.
  void Resize(size_t n) { n_ = n; }

  char* data() { return static_cast<char*>(b_.data()); }
  size_t size() const { return n_; }
  // Writes the NUL after the text (Reserve always leaves room for it).
  bool Terminate() {
    if (!Reserve(0)) return false;
    data()[n_] = 0;
    return true;
  }

 private:
  Block b_;
  size_t n_ = 0;
};

// A list of pointers (the split list: start and end of each piece), at most kMax.
class PointerList {
 public:
  static constexpr size_t kMax = size_t(2) << 26;

  void Clear() { n_ = 0; }
  // Appends a pair; false when the list would pass kMax. Throws std::bad_alloc when
  // memory runs out.
  bool Push(char* a, char* b) {
    if (cap_ - n_ < 2 && !Grow()) return false;
    p_[n_] = a;
    p_[n_ + 1] = b;
    n_ += 2;
    return true;
  }
  // Drops the last pair (there must be one).
  void PopPair() { n_ -= 2; }

  char** data() { return p_ ? p_ : &none_; }
  size_t size() const { return n_; }
  char* operator[](size_t i) const { return p_[i]; }

 private:
  bool Grow() {
    if (cap_ >= kMax) return false;
    size_t cap = cap_ ? cap_ * 2 : 64;
    if (cap > kMax) cap = kMax;
    if (!b_.Grow(cap * sizeof(char*))) throw std::bad_alloc();
    p_ = static_cast<char**>(b_.data());
    cap_ = b_.capacity() / sizeof(char*);
    return true;
  }

  Block b_;
  char** p_ = nullptr;
  char* none_ = nullptr;  // what data() gives before the first pair
  size_t n_ = 0, cap_ = 0;
};

}  // namespace yzregexp
