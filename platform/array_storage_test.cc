// Array storage through SafeArrayRedim: whatever the sizes (heap blocks, blocks of their
// own pages, and the moves between them), the bytes kept are the bytes written and every
// byte added reads zero, also where a shrink had left written bytes behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/oleauto.h"

namespace {

// The first n bytes of the array: byte i is the mark plus i.
void Fill(SAFEARRAY* psa, size_t n, unsigned char mark) {
  auto* p = static_cast<unsigned char*>(psa->pvData);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(mark + i);
}

// How many of bytes [from, to) differ from what Fill wrote (mark) or from zero.
size_t Wrong(SAFEARRAY* psa, size_t from, size_t to, int mark) {
  auto* p = static_cast<const unsigned char*>(psa->pvData);
  size_t wrong = 0;
  for (size_t i = from; i < to; ++i) wrong += p[i] != (mark < 0 ? 0 : static_cast<unsigned char>(mark + i));
  return wrong;
}

TEST(ArrayStorage, RedimKeepsTheBytesAndZeroesWhatItAdds) {
  const size_t kMiB = 1u << 20;
  // Each row: from a filled array of `from` bytes, to `to`, then back to `again`.
  struct Row {
    size_t from, to, again;
  } rows[] = {
      {100, 5000, 100},                // heap blocks
      {600 * 1024, 3 * kMiB, 600 * 1024},  // heap to own pages and back
      {2 * kMiB, 40 * kMiB, 2 * kMiB},     // own pages, into the huge-page sizes
      {40 * kMiB + 123, 9 * kMiB + 5, 12 * kMiB},  // a shrink within a page, then a growth
      {3 * kMiB, 10, 3 * kMiB},            // own pages to a few bytes
      {0, 2 * kMiB, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to) + " -> " + std::to_string(r.again));
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(r.from));
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(Wrong(psa, 0, r.from, -1), 0u);  // created zeroed
    Fill(psa, r.from, 7);
    SAFEARRAYBOUND to{static_cast<ULONG>(r.to), 0};
    ASSERT_EQ(SafeArrayRedim(psa, &to), S_OK);
    const size_t kept = std::min(r.from, r.to);
    EXPECT_EQ(Wrong(psa, 0, kept, 7), 0u);
    EXPECT_EQ(Wrong(psa, kept, r.to, -1), 0u);
    SAFEARRAYBOUND again{static_cast<ULONG>(r.again), 0};
    ASSERT_EQ(SafeArrayRedim(psa, &again), S_OK);
    const size_t still = std::min(kept, r.again);
    EXPECT_EQ(Wrong(psa, 0, still, 7), 0u);
    EXPECT_EQ(Wrong(psa, still, r.again, -1), 0u);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    EXPECT_EQ(memcmp(copy->pvData, psa->pvData, r.again), 0);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

}  // namespace
