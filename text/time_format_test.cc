// FormatTime at fixed times, the same on every system: the texts are those the GNU C
// library's strftime writes for the same times (time_format_oracle_test.cc compares
// with it over many more).
#include "text/time_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "platform/time_zone.h"

namespace {

// The broken-down time of a UTC date, with its weekday and day of the year.
struct tm Fields(int year, int month, int day, int hour, int minute, int second) {
  // Days since 1970-01-01 of the civil date.
  const int y = year - (month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long days = era * 146097L + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  t.tm_yday = kBefore[month - 1] + day - 1 + (leap && month > 2);
  t.tm_isdst = 0;
  return t;
}

std::string Format(const char* format, const struct tm& t) {
  char buf[512];
  const size_t n = FormatTime(buf, sizeof buf, format, t);
  EXPECT_EQ(n, strlen(buf));
  return std::string(buf, n);
}

// Days 1-9, ISO weeks that belong to the year before or after, noon and midnight.
TEST(FormatTime, EveryConversionAtFixedTimes) {
  const char* const kC99 = "%e|%F|%T|%D|%C|%G|%g|%V|%u|%k|%l|%P|%R|%r|%h";
  const char* const kModified = "%Ey|%EY|%EC|%OH|%Om|%Od|%Oe|%j|%U|%W|%w|%n%t|%a %A %b %B %p %H %I %M %S %y %Y %m %d";
  const char* const kFlags = "%-d|%_5m|%^a|%#b|%10A|%-I|%05e|%^P|%#p|%Q|%Ea|%5%|%";
  const char* const kOwnForms = "%x|%X|%c|%#x|%#X|%Ex|%^c";
  struct Case {
    struct tm t;
    const char* c99;
    const char* modified;
    const char* flags;
    const char* own;
  } cases[] = {
      {Fields(2000, 1, 1, 0, 0, 0), " 1|2000-01-01|00:00:00|01/01/00|20|1999|99|52|6| 0|12|am|00:00|12:00:00 AM|Jan",
       "00|2000|20|00|01|01| 1|001|00|00|6|\n\t|Sat Saturday Jan January AM 00 12 00 00 00 2000 01 01",
       "1|    1|SAT|JAN|  Saturday|12|00001|am|am|%Q|%Ea|    %|%",
       "1/1/00|0:00:00|1/1/00 0:00:00|Saturday, January 01, 2000|0:00:00|01/01/00|SAT JAN  1 00:00:00 2000"},
      {Fields(2008, 12, 29, 12, 5, 9), "29|2008-12-29|12:05:09|12/29/08|20|2009|09|01|1|12|12|pm|12:05|12:05:09 PM|Dec",
       "08|2008|20|12|12|29|29|364|52|52|1|\n\t|Mon Monday Dec December PM 12 12 05 09 08 2008 12 29",
       "29|   12|MON|DEC|    Monday|12|00029|pm|pm|%Q|%Ea|    %|%",
       "12/29/08|12:05:09|12/29/08 12:05:09|Monday, December 29, 2008|12:05:09|12/29/08|MON DEC 29 12:05:09 2008"},
      {Fields(2010, 1, 3, 23, 59, 59), " 3|2010-01-03|23:59:59|01/03/10|20|2009|09|53|7|23|11|pm|23:59|11:59:59 PM|Jan",
       "10|2010|20|23|01|03| 3|003|01|00|0|\n\t|Sun Sunday Jan January PM 23 11 59 59 10 2010 01 03",
       "3|    1|SUN|JAN|    Sunday|11|00003|pm|pm|%Q|%Ea|    %|%",
       "1/3/10|23:59:59|1/3/10 23:59:59|Sunday, January 03, 2010|23:59:59|01/03/10|SUN JAN  3 23:59:59 2010"},
      {Fields(2024, 2, 29, 13, 7, 30), "29|2024-02-29|13:07:30|02/29/24|20|2024|24|09|4|13| 1|pm|13:07|01:07:30 PM|Feb",
       "24|2024|20|13|02|29|29|060|08|09|4|\n\t|Thu Thursday Feb February PM 13 01 07 30 24 2024 02 29",
       "29|    2|THU|FEB|  Thursday|1|00029|pm|pm|%Q|%Ea|    %|%",
       "2/29/24|13:07:30|2/29/24 13:07:30|Thursday, February 29, 2024|13:07:30|02/29/24|THU FEB 29 13:07:30 2024"},
      {Fields(2027, 1, 2, 1, 5, 9), " 2|2027-01-02|01:05:09|01/02/27|20|2026|26|53|6| 1| 1|am|01:05|01:05:09 AM|Jan",
       "27|2027|20|01|01|02| 2|002|00|00|6|\n\t|Sat Saturday Jan January AM 01 01 05 09 27 2027 01 02",
       "2|    1|SAT|JAN|  Saturday|1|00002|am|am|%Q|%Ea|    %|%",
       "1/2/27|1:05:09|1/2/27 1:05:09|Saturday, January 02, 2027|1:05:09|01/02/27|SAT JAN  2 01:05:09 2027"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c99);
    EXPECT_EQ(Format(kC99, c.t), c.c99);
    EXPECT_EQ(Format(kModified, c.t), c.modified);
    EXPECT_EQ(Format(kFlags, c.t), c.flags);
    EXPECT_EQ(Format(kOwnForms, c.t), c.own);
  }
}

// %z is the offset of the local time from UTC, as the difference between localtime_r
// and gmtime_r of the same moment shows it; %Z a name, lower-cased by '#'.
TEST(FormatTime, ZoneOfTheLocalTime) {
  const time_t now = time(nullptr);
  struct tm local, utc;
  ASSERT_TRUE(localtime_r(&now, &local));
  ASSERT_TRUE(gmtime_r(&now, &utc));
  long days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1) : local.tm_yday - utc.tm_yday;
  long offset = ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60;
  long a = offset < 0 ? -offset : offset;
  char expected[16];
  snprintf(expected, sizeof expected, "%c%02ld%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  EXPECT_EQ(Format("%z", local), expected);
  EXPECT_EQ(TimeZoneOf(local).offset, offset);
  const std::string name = Format("%Z", local);
  EXPECT_FALSE(name.empty());
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  EXPECT_EQ(Format("%#Z", local), lower);
  // A time whose daylight saving is unknown has no offset.
  struct tm unknown = local;
  unknown.tm_isdst = -1;
  EXPECT_EQ(Format("[%z]", unknown), "[]");
}

// What does not fit gives 0 and "", however large the width asked.
TEST(FormatTime, TooLongGivesNothing) {
  const struct tm t = Fields(2001, 9, 11, 8, 46, 0);
  char buf[12];
  EXPECT_EQ(FormatTime(buf, sizeof buf, "%Y-%m-%d", t), 10u);
  EXPECT_STREQ(buf, "2001-09-11");
  EXPECT_EQ(FormatTime(buf, sizeof buf, "%Y-%m-%d %H", t), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(FormatTime(buf, sizeof buf, "%A%A", t), 0u);
  char big[4000];
  EXPECT_EQ(FormatTime(big, sizeof big, "%2147483647d", t), 0u);
  EXPECT_EQ(FormatTime(big, sizeof big, "%99999999999A|%99999c", t), 0u);
  EXPECT_EQ(FormatTime(big, sizeof big, "%4000d", t), 0u);
  EXPECT_EQ(FormatTime(big, sizeof big, "%3999d", t), 3999u);
  EXPECT_EQ(FormatTime(big, sizeof big, "", t), 0u);
}

}  // namespace
