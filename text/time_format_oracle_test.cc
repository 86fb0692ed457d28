// FormatTime against the C library's strftime of this system (the GNU C library) over
// every conversion, flag, width and modifier at many times in several zones: the two
// agree but on %c, %x and %X, which are the component's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "text/time_format.h"

namespace {

struct Zone {
  explicit Zone(const char* tz) {
    if (const char* old = getenv("TZ")) saved = old, had = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool had = false;
};

std::vector<time_t> Times() {
  std::vector<time_t> times;
  auto add = [&](int year, int mon, int day, int hour, int min, int sec) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = mon;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_isdst = -1;
    times.push_back(mktime(&t));
  };
  // Every weekday of the year at its start and end (where ISO weeks change years),
  // over years with each of the calendar's shapes; spread days and hours between.
  for (int year = 1969; year <= 2040; year += 1) {
    for (int day = 1; day <= 4; ++day) add(year, 0, day, day * 5, day, day);
    for (int day = 28; day <= 31; ++day) add(year, 11, day, 23 - day % 4, 59, 59);
    for (int day = 15; day < 365; day += 47) add(year, 0, day, (day * 7) % 24, day % 60, (day * 3) % 60);
  }
  return times;
}

TEST(FormatTimeOracle, AgreesWithTheCLibrary) {
  const std::string conversions = "aAbBCdDeFgGhHIjklmMnpPrRsStTuUVwWyYzZ%qQ1 ";
  const char* const flags[] = {"", "_", "-", "0", "^", "#", "^#", "_^", "+"};
  const char* const widths[] = {"", "1", "3", "6", "12"};
  const char* const modifiers[] = {"", "E", "O"};
  const std::vector<time_t> times = Times();
  for (const char* tz : {"UTC0", "Asia/Tokyo", "America/New_York", "Asia/Kolkata", "America/St_Johns"}) {
    Zone zone(tz);
    long compared = 0;
    for (time_t when : times) {
      struct tm t;
      ASSERT_TRUE(localtime_r(&when, &t));
      for (char c : conversions)
        for (const char* flag : flags)
          for (const char* width : widths)
            for (const char* modifier : modifiers) {
              const std::string format = std::string("<%") + flag + width + modifier + c + ">";
              char want[256], got[256];
              const size_t n = strftime(want, sizeof want, format.c_str(), &t);
              ASSERT_EQ(std::string(got, FormatTime(got, sizeof got, format.c_str(), t)), std::string(want, n))
                  << format << " in " << tz << " at " << when;
              ++compared;
            }
    }
    EXPECT_GT(compared, 0);
  }
  // Formats that end inside a conversion, and text around conversions.
  Zone utc("UTC0");
  const time_t when = 1000000000;
  struct tm t;
  ASSERT_TRUE(localtime_r(&when, &t));
  for (const char* format : {"%", "abc%", "%_", "%5", "%E", "%O", "%-5E", "%^", "x%%y", "%Y%m%d%H%M%S", "%%%Y%%"}) {
    char want[256], got[256];
    const size_t n = strftime(want, sizeof want, format, &t);
    EXPECT_EQ(std::string(got, FormatTime(got, sizeof got, format, t)), std::string(want, n)) << format;
  }
}

}  // namespace
