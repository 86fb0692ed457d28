// Growable byte string.
#include "core/cstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Keeps the contents and a closing NUL in one realloc'd block; the appending methods and Reserve
// check for room first and leave all enlarging to Grow.
CStr::~CStr() { Release(); }

void CStr::Release() {
  free(data_);
  data_ = nullptr;
  capacity_ = 0;
  length_ = 0;
}

char* CStr::Detach() {
  char* p = data_;
  data_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  return p;
}

void CStr::Grow(size_t extra) {
  // capacity_ stays at or below 0x7FFFFFFF, so this subtraction cannot wrap.
  if (extra > static_cast<size_t>(0x7FFFFFFF) - capacity_) {
    Release();
    throw std::bad_alloc();
  }
  size_t cap = capacity_ + extra;
  char* p = static_cast<char*>(realloc(data_, cap));
  // A failed realloc leaves the old block allocated, so Release still has to free it.
  if (!p) {
    Release();
    throw std::bad_alloc();
  }
  data_ = p;
  capacity_ = cap;
  data_[length_] = 0;  // a block that Reserve made holds the empty text
}

void CStr::Append(const void* p, size_t n) {
  if (n < 1) return;
  // Equality also grows, which keeps a byte for the NUL.
  if (length_ + n >= capacity_) Grow(n + 2048);
  memcpy(data_ + length_, p, n);
  length_ += n;
  data_[length_] = 0;
}

void CStr::Append(const char* text) { Append(text, strlen(text)); }

void CStr::AppendChar(char c) {
  if (length_ + 1 >= capacity_) Grow(2048);
  data_[length_++] = c;
  data_[length_] = 0;
}

void CStr::Reserve(size_t n) {
  if (length_ + n >= capacity_) Grow(length_ + n + 1 - capacity_);
}
