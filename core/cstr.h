// CStr: a growable byte string in which text results are assembled. It may hold NUL
// bytes (pieces are copied by length) and keeps a NUL behind its bytes once anything
// was added. It grows by the size needed plus 2048 bytes, never by doubling.
//
// When the heap refuses a block the buffer is emptied and std::bad_alloc is thrown
// ("CStr out of space"): the method that owns the buffer ends there, and the guard of
// its vtable entry answers E_OUTOFMEMORY, unless the method catches it to report its
// own error value.
#pragma once

#include <cstddef>

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

class CStr {
 public:
  CStr() = default;
  ~CStr();
  CStr(const CStr&) = delete;
  CStr& operator=(const CStr&) = delete;

  // Appends n bytes (nothing when n < 1).
  void Append(const void* p, size_t n);
  void Append(const char* text);  // a NUL-terminated text
  void AppendChar(char c);
  // Makes room for n more bytes at once (for callers that know the size ahead).
  void Reserve(size_t n);
  // Frees the block; the buffer is empty again.
  void Release();
  // Hands the block to the caller (free() it) and empties the buffer; null when empty.
  char* Detach();

  const char* data() const { return data_; }  // null until something was added
  const char* c_str() const { return data_ ? data_ : ""; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }

 private:
  void Grow(size_t extra);
  char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
};

#pragma GCC visibility pop
