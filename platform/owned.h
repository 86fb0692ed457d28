// Owned holders: each releases what it holds when it goes away, moves, and never copies
// by accident. One of each for the things the platform hands out:
//   UniqueHandle  a HANDLE (CloseHandle)        UniqueFd  a file descriptor (close)
//   Bstr          a BSTR (SysFreeString)        Variant   a VARIANT (VariantClear)
//   ComPtr<I>     an interface pointer (Release)
// get() lends the value; release() gives it up to the caller, who then owns it.
#pragma once

#include <utility>

#include "platform/handle.h"
#include "platform/fileapi.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }
  HANDLE get() const { return h_; }
  // For a function that writes a new handle into its HANDLE* argument.
  HANDLE* out() {
    reset();
    return &h_;
  }
  // True for a handle that names an object (neither null nor INVALID_HANDLE_VALUE).
  bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now and reports whether close succeeded (a write may fail only there).
  bool Close();

 private:
  int fd_ = -1;
};

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(BSTR b) : b_(b) {}
  Bstr(Bstr&& o) noexcept : b_(o.release()) {}
  Bstr& operator=(Bstr&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Bstr() { reset(); }
  BSTR get() const { return b_; }
  // For a function that writes a new BSTR into its BSTR* argument.
  BSTR* out() {
    reset();
    return &b_;
  }
  UINT size() const { return SysStringLen(b_); }
  BSTR release() { return std::exchange(b_, nullptr); }
  void reset(BSTR b = nullptr) {
    if (b_ != b) SysFreeString(b_);
    b_ = b;
  }

 private:
  BSTR b_ = nullptr;
};

// A VARIANT that starts VT_EMPTY and is cleared at its end. Copying copies the value
// (VariantCopy), as a script's assignment does.
class Variant {
 public:
  Variant() { VariantInit(&v); }
  Variant(const Variant& o) {
    VariantInit(&v);
    VariantCopy(&v, &o.v);
  }
  Variant& operator=(const Variant& o) {
    if (this != &o) VariantCopy(&v, &o.v);
    return *this;
  }
  Variant(Variant&& o) noexcept : v(o.v) { VariantInit(&o.v); }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      VariantClear(&v);
      v = o.v;
      VariantInit(&o.v);
    }
    return *this;
  }
  ~Variant() { VariantClear(&v); }
  VARIANT* get() { return &v; }
  const VARIANT* get() const { return &v; }
  VARTYPE vt() const { return v.vt; }
  // Hands the value to *dest (which must hold nothing that needs clearing); this one
  // is left VT_EMPTY.
  void Detach(VARIANT* dest) {
    *dest = v;
    VariantInit(&v);
  }

  VARIANT v;  // the value; open so that tests and builders fill it in place
};

template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(I* p) : p_(p) {}  // takes over one reference
  ComPtr(ComPtr&& o) noexcept : p_(o.release()) {}
  ComPtr& operator=(ComPtr&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a function that writes a new reference into its I** argument.
  I** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  I* release() { return std::exchange(p_, nullptr); }
  void reset(I* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }

 private:
  I* p_ = nullptr;
};
