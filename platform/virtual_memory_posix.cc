// VirtualAlloc and its kin over mmap, mprotect and munmap. The size and protection of
// each block are kept, since munmap needs the size that VirtualFree is not given.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

struct Block {
  // The size after rounding up to whole pages, as mmap was given it.
  size_t size;
  // Set once by VirtualAlloc; VirtualProtect reports it but does not update it.
  DWORD protect;
};

std::mutex gMutex;
// Keyed by start address and guarded by gMutex. The map is never destroyed, so it can still be
// used while static objects are torn down at exit.
std::map<uintptr_t, Block>& Blocks() {
  static auto* blocks = new std::map<uintptr_t, Block>;
  return *blocks;
}

bool ProtectionOf(DWORD protect, int* prot) {
  switch (protect) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
    default: return false;
  }
}

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
  *info = SYSTEM_INFO{};
  info->dwPageSize = static_cast<DWORD>(PageSize());
  info->dwAllocationGranularity = info->dwPageSize;
  // sysconf returns -1 when it cannot tell; the count is then 1.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = online > 0 ? static_cast<DWORD>(online) : 1;
}

void* VirtualAlloc(void* address, size_t size, DWORD type, DWORD protect) {
  int prot;
  if (address || size == 0 || !(type & MEM_COMMIT) || (type & ~(MEM_COMMIT | MEM_RESERVE)) ||
      !ProtectionOf(protect, &prot)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t page = PageSize();
  // Keeps the rounding below from wrapping around to a tiny size.
  if (size > SIZE_MAX - page) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 = 8192.
  size = (size + page - 1) / page * page;
  void* p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  Blocks()[reinterpret_cast<uintptr_t>(p)] = {size, protect};
  return p;
}

BOOL VirtualProtect(void* address, size_t size, DWORD protect, DWORD* oldProtect) {
  int prot;
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::lock_guard<std::mutex> lock(gMutex);
  // upper_bound finds the first block starting above at, so the one before it is the only block
  // that can contain at. If there is none before it, at lies below every block.
  auto it = Blocks().upper_bound(at);
  const bool inside = it != Blocks().begin() && (--it, at + size <= it->first + it->second.size);
  // mprotect comes last in the chain, so a request that fails an earlier check leaves the pages as
  // they were.
  if (!inside || !oldProtect || !ProtectionOf(protect, &prot) || at % PageSize() != 0 ||
      mprotect(address, size, prot) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *oldProtect = it->second.protect;
  return TRUE;
}

BOOL VirtualFree(void* address, size_t size, DWORD type) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Only the exact start address matches; a pointer into the middle of a block is refused.
  auto it = Blocks().find(reinterpret_cast<uintptr_t>(address));
  if (it == Blocks().end() || size != 0 || type != MEM_RELEASE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Unmapping and erasing happen under one lock. Otherwise another thread could be given the same
  // address by mmap and record it, only to have its new entry erased here.
  munmap(address, it->second.size);
  Blocks().erase(it);
  return TRUE;
}
