// The ASCII runs against a plain loop: every length up to 40 and every place of the
// first unit (or byte) that is not ASCII, the run copied exactly and nothing written
// past the room the caller gave.
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xA5;

TEST(AsciiRuns, NarrowMatchesAPlainLoop) {
  for (size_t units = 0; units <= 40; ++units) {
    for (size_t bad = 0; bad <= units; ++bad) {  // bad == units: all ASCII
      for (uint16_t odd : {0x0080, 0x00FF, 0x0100, 0x3042, 0xFFFF}) {
        std::vector<uint8_t> s(2 * units + 1);  // + 1: a source not aligned to 2
        uint8_t* src = s.data() + 1;
        for (size_t k = 0; k < units; ++k) {
          const uint16_t u = k == bad ? odd : static_cast<uint16_t>((k * 37 + 1) % 0x80);
          src[2 * k] = static_cast<uint8_t>(u);
          src[2 * k + 1] = static_cast<uint8_t>(u >> 8);
        }
        std::vector<uint8_t> d(units + 16, kGuard);
        ASSERT_EQ(NarrowAsciiRun<true>(src, units, d.data()), bad) << units << " " << bad;
        ASSERT_EQ(NarrowAsciiRun<false>(src, units, nullptr), bad);
        for (size_t k = 0; k < bad; ++k) ASSERT_EQ(d[k], src[2 * k]) << units << " " << bad << " " << k;
        for (size_t k = units; k < d.size(); ++k) ASSERT_EQ(d[k], kGuard) << units << " " << bad << " " << k;
        if (bad == units) break;
      }
    }
  }
}

TEST(AsciiRuns, WidenMatchesAPlainLoop) {
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t bad = 0; bad <= n; ++bad) {
      for (uint8_t odd : {0x80, 0xC3, 0xFF}) {
        std::vector<uint8_t> s(n);
        for (size_t k = 0; k < n; ++k) s[k] = k == bad ? odd : static_cast<uint8_t>((k * 37 + 1) % 0x80);
        std::vector<uint8_t> d(2 * n + 1 + 32, kGuard);
        uint8_t* dst = d.data() + 1;  // a destination not aligned to 2
        ASSERT_EQ(WidenAsciiRun<true>(s.data(), n, dst), bad) << n << " " << bad;
        ASSERT_EQ(WidenAsciiRun<false>(s.data(), n, nullptr), bad);
        for (size_t k = 0; k < bad; ++k) {
          ASSERT_EQ(dst[2 * k], s[k]) << n << " " << bad << " " << k;
          ASSERT_EQ(dst[2 * k + 1], 0) << n << " " << bad << " " << k;
        }
        ASSERT_EQ(d[0], kGuard);
        for (size_t k = 2 * n; k + 1 < d.size(); ++k) ASSERT_EQ(dst[k], kGuard) << n << " " << bad << " " << k;
        if (bad == n) break;
      }
    }
  }
}

}  // namespace
