// Test support: bytes placed at the very end of readable memory, right before a page
// that cannot be read, so that a converter reading one byte past its input crashes.
#pragma once

#include <cstring>
#include <string>

#include "platform/virtual_memory.h"

class GuardPageBytes {
 public:
  explicit GuardPageBytes(const std::string& bytes) : size_(bytes.size()) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const size_t page = si.dwPageSize;
    const size_t pages = (size_ + page - 1) / page + 1;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!base_) return;
    char* guard = base_ + (pages - 1) * page;
    DWORD old;
    VirtualProtect(guard, page, PAGE_NOACCESS, &old);
    data_ = guard - size_;
    if (size_) std::memcpy(data_, bytes.data(), size_);
  }
  ~GuardPageBytes() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardPageBytes(const GuardPageBytes&) = delete;
  GuardPageBytes& operator=(const GuardPageBytes&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  char* base_ = nullptr;
  char* data_ = nullptr;
};
