// The vector scanners against a plain loop, at every length up to 40 and every place
// of the first unit that does not fit.
#include "platform/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Scan, PlainAsciiUnitsRefuseNulAndAbove0x7F) {
  for (size_t units = 0; units <= 40; ++units) {
    for (size_t bad = 0; bad <= units; ++bad) {  // bad == units: every unit plain
      for (uint16_t odd : {0x0000, 0x0080, 0x00FF, 0x0100, 0x8000, 0xFFFF}) {
        std::vector<OLECHAR> s(units + 1);
        OLECHAR* text = s.data() + 1;  // not at the start of the block
        for (size_t k = 0; k < units; ++k) text[k] = static_cast<OLECHAR>(k == bad ? odd : 1 + (k * 37) % 0x7F);
        ASSERT_EQ(IsPlainAsciiUnits(text, units), bad == units) << units << " " << bad << " " << odd;
        if (bad == units) break;
      }
    }
  }
}

}  // namespace
