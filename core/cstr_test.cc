// The growable byte string.
#include "core/cstr.h"

#include <gtest/gtest.h>

#include <string>

// Pins down the exact growth steps of the buffer, its handling of NUL bytes and Detach, and the
// text it shows before anything is added.
TEST(CStr, GrowsByNeedPlus2048) {
  CStr a;
  a.Append("", 0);
  EXPECT_EQ(a.data(), nullptr);
  a.Append("x", 1);
  EXPECT_EQ(a.capacity(), 2049u);
  EXPECT_EQ(a.length(), 1u);
  CStr b;
  b.AppendChar('y');
  EXPECT_EQ(b.capacity(), 2048u);
  EXPECT_EQ(b.length(), 1u);
  EXPECT_EQ(b.data()[1], '\0');
  std::string big(5000, 'z');
  b.Append(big.data(), big.size());
  // 1 + 5000 passes 2048, so Grow adds 5000 + 2048 to the present capacity.
  EXPECT_EQ(b.capacity(), 2048u + 5000u + 2048u);
  EXPECT_EQ(b.length(), 5001u);
}

TEST(CStr, HoldsNulBytesAndDetaches) {
  CStr s;
  s.Append("a\0b", 3);
  s.AppendChar('\0');
  EXPECT_EQ(s.length(), 4u);
  EXPECT_EQ(std::string(s.data(), s.length()), std::string("a\0b\0", 4));
  char* p = s.Detach();
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.length(), 0u);
  free(p);
  EXPECT_STREQ(s.c_str(), "");
}

TEST(CStr, ReservedBufferHoldsTheEmptyText) {
  // Even 0 allocates: 0 + 0 >= 0 leads to Grow(1).
  for (size_t n : {0u, 1u, 5000u}) {
    CStr s;
    s.Reserve(n);
    EXPECT_STREQ(s.c_str(), "") << n;
  }
}
