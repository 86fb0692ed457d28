/*
 * Checks localtime_s against localtime_r and mktime at one instant, then its EINVAL for null
 * pointers and for a time out of range.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(LocalTime, FieldsOfTheLocalTime) {
  const time_t when = 1700000000;
  struct tm a{}, b{};
  ASSERT_EQ(localtime_s(&a, &when), 0);
  ASSERT_NE(localtime_r(&when, &b), nullptr);
  EXPECT_EQ(mktime(&a), when);
  EXPECT_EQ(a.tm_yday, b.tm_yday);
  EXPECT_EQ(a.tm_hour, b.tm_hour);
  EXPECT_EQ(localtime_s(nullptr, &when), EINVAL);
  EXPECT_EQ(localtime_s(&a, nullptr), EINVAL);
  // The year of this time does not fit the int tm_year, so the conversion must fail.
  const time_t far = static_cast<time_t>(LLONG_MAX);
  EXPECT_EQ(localtime_s(&a, &far), EINVAL);
}

}  // namespace
