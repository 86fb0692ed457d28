// Blocks of pages with the Win32 names: VirtualAlloc, VirtualProtect, VirtualFree, and
// the page size through GetSystemInfo (anonymous mappings and mprotect here). On
// Windows they are kernel32's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fileapi.h"

#if !defined(_WIN32)

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READWRITE = 0x04;

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  uintptr_t dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

// Fills dwPageSize, dwAllocationGranularity (the page size here) and
// dwNumberOfProcessors (those online); the other fields are zero.
void GetSystemInfo(SYSTEM_INFO* info);

// A new block of size bytes (whole pages, zeroed) with protect (PAGE_NOACCESS,
// PAGE_READONLY of platform/fileapi.h, or PAGE_READWRITE). Only a new block: address
// must be null and type
// MEM_COMMIT | MEM_RESERVE (or MEM_COMMIT alone), else null with
// ERROR_INVALID_PARAMETER; null with ERROR_NOT_ENOUGH_MEMORY when the system refuses.
void* VirtualAlloc(void* address, size_t size, DWORD type, DWORD protect);
// Sets the protection of the pages of [address, address + size) inside a block of
// VirtualAlloc; *oldProtect gets the protection the block was made with.
BOOL VirtualProtect(void* address, size_t size, DWORD protect, DWORD* oldProtect);
// Releases a whole block: address as VirtualAlloc gave it, size 0, type MEM_RELEASE;
// FALSE with ERROR_INVALID_PARAMETER otherwise.
BOOL VirtualFree(void* address, size_t size, DWORD type);

#endif  // !_WIN32
