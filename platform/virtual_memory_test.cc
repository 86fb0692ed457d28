/*
 * Exercises the page-block functions through one block's whole life, from allocation through a
 * guard page to release, and then the requests VirtualAlloc must refuse. Sizes are built from the
 * reported page size, so the first test does not depend on a particular one.
 */
#include "platform/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VirtualMemory, BlockOfZeroedPagesWithAGuard) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const size_t page = si.dwPageSize;
  ASSERT_GE(page, 4096u);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
  // Five bytes short of two pages, so the loop below also proves the rounding up.
  char* p = static_cast<char*>(VirtualAlloc(nullptr, 2 * page - 5, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < 2 * page; ++i) ASSERT_EQ(p[i], 0) << i;  // whole pages, zeroed
  memset(p, 'x', 2 * page);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(p + page, page, PAGE_NOACCESS, &old));
  EXPECT_EQ(old, static_cast<DWORD>(PAGE_READWRITE));
  // The faulting read happens in a child process, so the test goes on afterwards.
  EXPECT_DEATH(static_cast<void>(*static_cast<volatile char*>(p + page)), "");
  EXPECT_EQ(p[page - 1], 'x');
  // Starts at the second page but asks for two.
  EXPECT_FALSE(VirtualProtect(p + page, 2 * page, PAGE_READWRITE, &old));  // past the block
  EXPECT_FALSE(VirtualFree(p + page, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, page, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));  // released already
}

TEST(VirtualMemory, RefusesWhatItDoesNotDo) {
  SetLastError(0);
  int here;
  EXPECT_EQ(VirtualAlloc(&here, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
  // Reserving without committing is refused.
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x40), nullptr);
}

}  // namespace
