// Test support for the kconv stages: a stage run on bytes that end right before an
// unreadable page (a read past the input crashes the test), and text as UTF-16LE bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kconv/guard_page_test.h"
#include "platform/wintypes.h"

namespace kconv_test {

using Plain = std::unique_ptr<char[]> (*)(const char*, size_t, size_t*);
using Platform = std::unique_ptr<char[]> (*)(const char*, size_t, size_t*, UINT);

// The output of stage on in; "<null>" when it gives none. The output must end in a NUL.
inline std::string Stage(Plain stage, const std::string& in) {
  GuardPageBytes g(in);
  size_t length = 12345;
  std::unique_ptr<char[]> out = stage(g.data(), g.size(), &length);
  EXPECT_NE(out, nullptr);
  if (!out) return "<null>";
  EXPECT_EQ(out[length], '\0');
  return std::string(out.get(), length);
}

// The same for a stage of the platform's conversions, in the code page.
inline std::string Stage(Platform stage, const std::string& in, UINT codepage) {
  GuardPageBytes g(in);
  size_t length = 12345;
  std::unique_ptr<char[]> out = stage(g.data(), g.size(), &length, codepage);
  EXPECT_NE(out, nullptr);
  if (!out) return "<null>";
  return std::string(out.get(), length);
}

// Text as UTF-16LE bytes (the test sources are UTF-8).
inline std::string Le(const std::basic_string<OLECHAR>& text) {
  std::string out;
  for (OLECHAR u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace kconv_test
