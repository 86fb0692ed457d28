// Test support: bytes placed at the very end of readable memory, right before a page
// that cannot be read, so that a converter reading one byte past its input crashes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

class GuardPageBytes {
 public:
  explicit GuardPageBytes(const std::string& bytes) : size_(bytes.size()) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (size_ + page - 1) / page + 1;
    length_ = pages * page;
    void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    if (!base_) return;
    char* guard = base_ + length_ - page;
    mprotect(guard, page, PROT_NONE);
    data_ = guard - size_;
    if (size_) std::memcpy(data_, bytes.data(), size_);
  }
  ~GuardPageBytes() {
    if (base_) munmap(base_, length_);
  }
  GuardPageBytes(const GuardPageBytes&) = delete;
  GuardPageBytes& operator=(const GuardPageBytes&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  size_t length_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};
