// The angle correction's maths: the direction difference, its guard and
// inputs that are not finite.
#include "quorin/app/adjust.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(AngleAdjust, DirectionDifferenceGuardAndNonFiniteInputs) {
  const TOriginAdjust o{50, 50, 10, 10, 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The first row gives atan(1/100) against a level second direction, hence 0.00999967. The guard
  // looks at each axis, not at the distance: (0.0009, -0.0009) is 0.00127 long and too short,
  // while 0.0011 along X alone passes.
  struct Case {
    double m2x, m2y, n2x, n2y;
    TAngleAdjustResult result;
    double angle;
  } cases[] = {
      {150, 51, 110, 10, TAngleAdjustResult::Ok, 0.0099996666866652},
      {50, 150, 10, 110, TAngleAdjustResult::Ok, 0.0},
      {50.0009, 49.9991, 110, 10, TAngleAdjustResult::TooShort, 0},
      {50.0011, 50, 110, 10, TAngleAdjustResult::Ok, 0.0},  // just beyond the guard in x
      {nan, 51, 110, 10, TAngleAdjustResult::NotFinite, 0},
      {150, 51, inf, 10, TAngleAdjustResult::NotFinite, 0},
  };
  for (const auto& c : cases) {
    // 99 is no expected result, so finding it again proves that a refused correction leaves the
    // caller's angle untouched.
    double angle = 99;
    EXPECT_EQ(ComputeAngleAdjust(o, c.m2x, c.m2y, c.n2x, c.n2y, angle), c.result) << c.m2x;
    if (c.result == TAngleAdjustResult::Ok)
      EXPECT_NEAR(angle, c.angle, 1e-12);
    else
      EXPECT_EQ(angle, 99);
  }
  // The stored origin is checked for finite values too, not just the four coordinates passed in.
  TOriginAdjust bad = o;
  bad.nx = nan;
  double angle = 0;
  EXPECT_EQ(ComputeAngleAdjust(bad, 150, 51, 110, 10, angle), TAngleAdjustResult::NotFinite);
}

}  // namespace
