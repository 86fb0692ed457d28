// The printf format reader, checked against the C library's own reading of formats
// (glibc's parse_printf_format): whatever the reader accepts must ask the C library
// for at most the one value, of the C type the sprintf method passes.
#include "text/printf_format.h"

#include <gtest/gtest.h>
#include <printf.h>

#include <random>
#include <string>

namespace {

// Whether the C library's argument type of the one conversion is what the sprintf
// method passes for the kind and size: an int for no size, hh and h (the smaller types
// are promoted to int), a long for l, a long long for ll, a double, a char pointer.
bool TypeFits(int type, ValueKind kind, SizePrefix size) {
  static_assert(sizeof(long) == sizeof(long long), "the C library reads ll as l here");
  switch (kind) {
    case ValueKind::Integer:
      if (size == SizePrefix::Long || size == SizePrefix::LongLong)
        return type == (PA_INT | PA_FLAG_LONG) || type == (PA_INT | PA_FLAG_LONG_LONG);
      return type == PA_INT || type == PA_CHAR || type == (PA_INT | PA_FLAG_SHORT);
    case ValueKind::Double:
      return type == PA_DOUBLE;
    case ValueKind::String:
      return type == PA_STRING;
  }
  return false;
}

// A random format built from pieces that printf formats are made of, well formed or not.
std::string RandomFormat(std::mt19937& rng) {
  static const char* const kSizes[] = {"", "", "", "hh", "h", "l", "ll", "L", "j", "z", "t", "q", "I"};
  static const char kConversions[] = "diouxXcCeEfFgGaAsSpnm%yZ$*";
  static const char* const kText[] = {"", "a", "%%", " ", "100%%", "\x81%"};
  std::string f;
  int pieces = static_cast<int>(rng() % 3);
  for (int i = 0; i <= pieces; ++i) {
    f += kText[rng() % 6];
    if (rng() % 4 == 0) continue;
    f += '%';
    if (rng() % 8 == 0) f += std::to_string(rng() % 3 + 1) + "$";
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) f += "-+ #0'"[rng() % 6];
    switch (rng() % 5) {
      case 0: f += std::to_string(rng() % 5000); break;
      case 1: f += '*'; break;
      default: break;
    }
    if (rng() % 3 == 0) {
      f += '.';
      switch (rng() % 4) {
        case 0: f += std::to_string(rng() % 5000); break;
        case 1: f += '*'; break;
        default: break;
      }
    }
    f += kSizes[rng() % 13];
    if (rng() % 10) f += kConversions[rng() % (sizeof kConversions - 1)];
  }
  return f;
}

TEST(CheckFormat, AcceptsOnlyWhatReadsTheOneValue) {
  std::mt19937 rng(16);
  int accepted[3] = {};
  for (int round = 0; round < 200000; ++round) {
    std::string f = RandomFormat(rng);
    for (ValueKind kind : {ValueKind::Integer, ValueKind::Double, ValueKind::String}) {
      FormatCheck check = CheckFormat(f.c_str(), kind);
      if (!check.ok) continue;
      ++accepted[static_cast<int>(kind)];
      int types[4] = {-1, -1, -1, -1};
      size_t n = parse_printf_format(f.c_str(), 4, types);
      ASSERT_EQ(n, check.converts ? 1u : 0u) << f;
      if (!n) continue;
      ASSERT_TRUE(TypeFits(types[0], kind, check.size)) << f << " " << types[0];
      char buf[4096];
      switch (kind) {
        case ValueKind::Integer:
          if (check.size == SizePrefix::Long) snprintf(buf, sizeof buf, f.c_str(), -1L);
          else if (check.size == SizePrefix::LongLong) snprintf(buf, sizeof buf, f.c_str(), -1LL);
          else snprintf(buf, sizeof buf, f.c_str(), -1);
          break;
        case ValueKind::Double: snprintf(buf, sizeof buf, f.c_str(), -1e300); break;
        case ValueKind::String: snprintf(buf, sizeof buf, f.c_str(), "text"); break;
      }
    }
  }
  // The generator reaches every kind's accepted formats, not only refusals.
  for (int count : accepted) EXPECT_GT(count, 1000);
}

TEST(CheckFormat, FieldsUpToTheBufferSize) {
  struct Case {
    const char* format;
    bool ok;
  } cases[] = {
      {"%4095d", true},  {"%.4095d", true},  {"%4095.4095d", true}, {"%04095d", true},
      {"%4096d", false}, {"%.4096d", false}, {"%00004096d", false}, {"%.", false},
      {"%.d", true},     {"%-0+ #d", true},  {"%", false},          {"a%%b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckFormat(c.format, ValueKind::Integer).ok, c.ok) << c.format;
}

}  // namespace
