/*
 * Zeroes the middle 38 bytes of a 40-byte block and checks that the byte on either side keeps
 * 0xA5.
 */
#include "platform/secure_zero.h"

#include <gtest/gtest.h>

namespace {

TEST(SecureZeroMemory, ZeroesTheBlockAndGivesItBack) {
  unsigned char block[40];
  memset(block, 0xA5, sizeof block);
  EXPECT_EQ(SecureZeroMemory(block + 1, 38), block + 1);
  EXPECT_EQ(block[0], 0xA5);
  for (int i = 1; i < 39; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(block[39], 0xA5);
}

}  // namespace
