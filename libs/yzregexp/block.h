// The storage behind the growable buffers of a record. Small blocks live on the heap;
// from 2 MiB a block is mapped straight from the system and marked for 2 MiB pages,
// so that a buffer written at once costs a few page faults instead of hundreds (fresh
// pages are what a long output or split list mostly costs), and growing the mapping
// moves its pages without copying them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/pages.h"

namespace yzregexp {

class Block {
 public:
  static constexpr size_t kLarge = size_t(2) << 20;

  Block() = default;
  ~Block() { Release(); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  void* data() const { return p_; }
  size_t capacity() const { return cap_; }

  // Makes the capacity at least `bytes`, keeping the contents. False when memory
  // cannot be had (the block then keeps what it had).
  bool Grow(size_t bytes) {
    if (bytes <= cap_) return true;
    if (bytes < kLarge && !mapped_) {
      void* p = std::realloc(p_, bytes);
      if (!p) return false;
      p_ = p;
      cap_ = bytes;
      return true;
    }
    const size_t size = (bytes + kLarge - 1) / kLarge * kLarge;
    void* p = mapped_ ? RemapPages(p_, cap_, size) : MapPages(size);
    if (!p) return false;
    if (!mapped_) {
      if (cap_) std::memcpy(p, p_, cap_);
      std::free(p_);
    }
    p_ = p;
    cap_ = size;
    mapped_ = true;
    return true;
  }

 private:
  void Release() {
    if (mapped_) UnmapPages(p_, cap_);
    else std::free(p_);
  }

  void* p_ = nullptr;
  size_t cap_ = 0;
  bool mapped_ = false;
};

}  // namespace yzregexp
