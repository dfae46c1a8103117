// The palette path's rules, one at a time: the linear table, the methods'
// tables, the Bayer offsets, matching, and small lines worked by hand.
#include "convert/dither.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Dither, TheLinearTableIsTheCurveRounded) {
  for (int s = 0; s < 256; ++s) {
    const double u = s / 255.0;
    const double f = u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    EXPECT_EQ(LINEAR[static_cast<std::size_t>(s)], static_cast<int>(std::floor(4095.0 * f + 0.5)))
        << s;
  }
}

}  // namespace
