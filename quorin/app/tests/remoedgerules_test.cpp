// The measuring wizard's rules: which choices a figure offers and the step
// each choice leads to.
#include "quorin/app/remoedgerules.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoEdgeRules, ChoicesOfRoundAndOtherFigures) {
  for (int n = 1; n <= kEdgeChoiceCount; ++n) {
    // Only the circle is reserved for round figures; hole and centre are open to both sorts.
    // Choices count from 1, so 0 is refused below.
    EXPECT_EQ(EdgeChoiceEnabled(n, true), n == kChoiceHole || n == kChoiceCircle || n == kChoiceCentre) << n;
    EXPECT_EQ(EdgeChoiceEnabled(n, false), n != kChoiceCircle) << n;
  }
  EXPECT_FALSE(EdgeChoiceEnabled(0, false));
  EXPECT_FALSE(EdgeChoiceEnabled(12, false));
}

TEST(RemoEdgeRules, NextStepModes) {
  struct Case {
    int kind, choice;
    bool automatic;
    // Mode -1 with pendant 0 means the choice has no next step for that kind, as a hole has none
    // for kind 1. For kind 2 the automatic mode of UpperRight and its three siblings is the manual
    // one plus 14, 2 becoming 16, with pendant 9 instead of 5. The hole goes from 1 to 0 instead,
    // and the circle ignores the flag.
    int mode, pendant;
  } cases[] = {
      {1, kChoiceCentre, false, 11, 5},      {1, kChoiceTopLeft, false, 12, 5},
      {1, kChoiceTopRight, false, 13, 5},    {1, kChoiceBottomLeft, false, 14, 5},
      {1, kChoiceBottomRight, false, 15, 5}, {1, kChoiceHole, false, -1, 0},
      {1, kChoiceUpperRight, true, -1, 0},   {2, kChoiceHole, true, 0, 9},
      {2, kChoiceHole, false, 1, 5},         {2, kChoiceCircle, true, 6, 5},
      {2, kChoiceCircle, false, 6, 5},       {2, kChoiceUpperRight, true, 16, 9},
      {2, kChoiceLowerRight, true, 17, 9},   {2, kChoiceUpperLeft, true, 18, 9},
      {2, kChoiceLowerLeft, true, 19, 9},    {2, kChoiceUpperRight, false, 2, 5},
      {2, kChoiceLowerRight, false, 3, 5},   {2, kChoiceUpperLeft, false, 4, 5},
      {2, kChoiceLowerLeft, false, 5, 5},
  };
  for (const auto& c : cases) {
    const TEdgeNext n = EdgeNextStep(c.kind, c.choice, c.automatic);
    EXPECT_EQ(n.mode, c.mode) << c.kind << " " << c.choice << " " << c.automatic;
    EXPECT_EQ(n.pendantmode, c.pendant) << c.kind << " " << c.choice;
  }
}

}  // namespace
