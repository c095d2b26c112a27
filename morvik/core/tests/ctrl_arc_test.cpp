// Arc and spiral moves: chord counts, chord ends on the radius, full and
// tiny arcs, radius 0, the spiral's rings, pitch <= 0 and sizes too large
// to plan, and runs under the motion check.
#include <gtest/gtest.h>

#include <cmath>

#include "motioncheck.h"

namespace {

using motioncheck::Rig;

// Travel limits for the moves in micrometres, one per axis: a metre either way, which leaves room
// for the arcs that are meant to run.
const std::int32_t kLo[4] = {-1000000, -1000000, -1000000, -1000000};
const std::int32_t kHi[4] = {1000000, 1000000, 1000000, 1000000};
const LinkedSpeeds kArc = {10000, 240000, 10000, 360000, 360000};

// Chord ends of the planned move, in um from the start position.
std::vector<std::array<std::int64_t, 4>> chord_ends(const PolyHolder& h, const std::int32_t start[4]) {
  // The records hold relative distances, so they are summed from the start in 64 bits, where
  // adding 32-bit steps cannot wrap. The start itself is not in the list: its size is the chord
  // count and its last entry is the planned target.
  std::vector<std::array<std::int64_t, 4>> out;
  std::array<std::int64_t, 4> p = {start[0], start[1], start[2], start[3]};
  for (const polydata& r : h.recs) {
    for (int n = 0; n < 4; ++n) p[n] += r.dist[n];
    out.push_back(p);
  }
  return out;
}

// Most tests place the rig, plan one move and read its chords back from the move holder; some then
// run the rig to see that the back end's counters arrive at the same target.
class Arc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.ok);
    ctrl_set_axis_accel(100000, 100000, 100000, 100000);  // chords share segments
  }
  Rig rig_;
};

TEST_F(Arc, QuarterCircleChordsLieOnTheRadius) {
  rig_.place(0, 10000);
  ASSERT_EQ(ctrl_move_ellipse_xy(true, 0, 10000, 0, 0, kArc, kLo, kHi), 0);
  const PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  // The quarter arc is 10000 * 1.5708 = 15708 um long; chords of 20 um give 785.4, cut to 785. The
  // last chord must still land exactly on the end point.
  EXPECT_EQ(h.recs.size(), 785u);
  const std::int32_t start[4] = {10000, 0, 0, 0};
  auto ends = chord_ends(h, start);
  for (const auto& e : ends) EXPECT_NEAR(std::hypot(double(e[0]), double(e[1])), 10000.0, 1.0);
  EXPECT_EQ(ends.back()[0], 0);
  EXPECT_EQ(ends.back()[1], 10000);
  // The line check needs the planned chords before the first tick. Comparing done with total
  // afterwards shows that the run covered the whole path, not just its end point.
  rig_.start_line_check(h);
  ASSERT_GT(rig_.run(400000), 0);
  EXPECT_EQ(rig_.line.done(), rig_.line.total());
  EXPECT_EQ(rig_.be.pos[0], 0);
  EXPECT_EQ(rig_.be.pos[1], 10000);
  expect_clean(rig_);
}

TEST_F(Arc, EndAtTheStartIsAFullCircle) {
  rig_.place(1, 2000);
  rig_.place(2, 5000);
  rig_.place(0, 2000);
  // Start and end are both X 2000, Z 5000, with the centre at X 0, Z 5000. The move must become a
  // whole turn of 628 chords (12566 um / 20, cut), not a move of length zero.
  ASSERT_EQ(ctrl_move_ellipse_xz(false, 2000, 5000, 0, 5000, kArc, kLo, kHi), 0);
  const PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  const std::int32_t start[4] = {2000, 2000, 5000, 0};
  auto ends = chord_ends(h, start);
  EXPECT_EQ(ends.size(), static_cast<std::size_t>(2000 * 6.2831853 / 20));
  EXPECT_EQ(ends.back()[0], 2000);
  EXPECT_EQ(ends.back()[2], 5000);
  for (const auto& e : ends) {
    EXPECT_EQ(e[1], 2000);  // Y keeps its place
    EXPECT_NEAR(std::hypot(double(e[0]), double(e[2] - 5000)), 2000.0, 1.0);
  }
  // Clockwise: the first chord goes to negative Z.
  EXPECT_LT(ends.front()[2], 5000);
  ASSERT_GT(rig_.run(400000), 0);
  EXPECT_EQ(rig_.be.pos[0], 2000);
  EXPECT_EQ(rig_.be.pos[2], 5000);
}

TEST_F(Arc, TinyArcHasFiveEqualChords) {
  rig_.place(0, 100000);
  // At radius 100000 this angle spans about 400 um and ends at (99999, 400) after rounding. Chords
  // of 20 um would make 20 of them, but five are expected, so the spacing seen at smaller radii
  // does not hold here.
  const double a = 0.004;
  const std::int32_t eu = nearest_half_away(std::cos(a) * 100000), ev = nearest_half_away(std::sin(a) * 100000);
  ASSERT_EQ(ctrl_move_ellipse_xy(true, eu, ev, 0, 0, kArc, kLo, kHi), 0);
  const PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  ASSERT_EQ(h.recs.size(), 5u);
  for (const polydata& r : h.recs) EXPECT_NEAR(r.path_len, h.recs[0].path_len, 1.5);
  ASSERT_GT(rig_.run(100000), 0);
  EXPECT_EQ(rig_.be.pos[0], eu);
  EXPECT_EQ(rig_.be.pos[1], ev);
}

TEST_F(Arc, RadiusZeroIsRefused) {
  // The rig has not been placed, so it stands on the centre given here and there is no radius to
  // turn about.
  EXPECT_EQ(ctrl_move_ellipse_xy(true, 0, 0, 0, 0, kArc, kLo, kHi), CTRL_MOVE_PLAN_FAILED);
  EXPECT_EQ(ctrl_move_spiral_xy(false, false, false, true, 0, 0, -1000, 500, kArc, kLo, kHi), CTRL_MOVE_PLAN_FAILED);
  EXPECT_EQ(ctrl_get_state(), 0);
}

TEST_F(Arc, ArcLeavingTheTravelFails) {
  rig_.place(0, 900000);
  // The half circle peaks at Y 900000, inside the limit of 1000000.
  EXPECT_EQ(ctrl_move_ellipse_xy(true, -900000, 0, 0, 0, kArc, kLo, kHi), 0);  // stays inside
  rig_.run(1);
  ctrl_cancel();
  rig_.run(1000000);
  // The cancelled move stopped part way round, so both axes are put back before the next plan.
  rig_.place(0, 500000);
  rig_.place(1, 0);
  // Only X can fail now: the start at 500000 is allowed, but the second half of the arc runs below
  // the lower limit of 0.
  const std::int32_t lo[4] = {0, 0, -1000, -1000};
  EXPECT_EQ(ctrl_move_ellipse_xy(true, -500000, 0, 0, 0, kArc, lo, kHi), CTRL_MOVE_PLAN_FAILED);
}

TEST_F(Arc, ArcChordLengthStaysAtLeastOneCount) {
  // 1000 counts per um: twenty counts are no micrometre at all.
  ctrl_set_resolution(0, 1, 1000);
  ctrl_set_resolution(1, 1, 1000);
  // The rig is placed in counts while the move takes micrometres, so this is a radius of 50 um.
  rig_.place(0, 50 * 1000);
  ASSERT_EQ(ctrl_move_ellipse_xy(true, 0, 50, 0, 0, kArc, kLo, kHi), 0);
  const PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  EXPECT_GE(h.recs.size(), 5u);
  // The quarter arc is about 78540 counts long; chords of 20 counts would need 3927 records, more
  // than this bound allows.
  EXPECT_LE(h.recs.size(), 3600u);
  ctrl_cancel();
  rig_.run(10);
}

TEST_F(Arc, SpiralAtItsDepthIsOneChordBetweenItsFlatRings) {
  rig_.place(0, 3000);
  rig_.place(2, -2000);
  ASSERT_EQ(ctrl_move_spiral_xy(false, false, false, true, 0, 0, -2000, 500, kArc, kLo, kHi), 0);
  EXPECT_EQ(ctrl_poly_holder(CTRL_HOLDER_MOVE).recs.size(), 1u);
  ASSERT_GT(rig_.run(100000), 0);

  // The first spiral moved X and Y away from the start, while Z is still at the target depth.
  rig_.place(0, 3000);
  rig_.place(1, 0);
  ASSERT_EQ(ctrl_move_spiral_xy(true, true, true, true, 0, 0, -2000, 500, kArc, kLo, kHi), 0);
  const PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  const std::size_t per_turn = static_cast<std::size_t>(3000 * 6.2831853 / 20);
  // With its first three flags set as well, the spiral gains two full turns of 942 chords each,
  // and the closing chord makes the count exceed 1884.
  EXPECT_GT(h.recs.size(), 2 * per_turn);
  const std::int32_t start[4] = {3000, 0, -2000, 0};
  auto ends = chord_ends(h, start);
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    EXPECT_EQ(ends[i][2], -2000);
    EXPECT_NEAR(std::hypot(double(ends[i][0]), double(ends[i][1])), 3000.0, 1.0);
  }
  EXPECT_EQ(ends.back()[0], 0);  // to the centre
  EXPECT_EQ(ends.back()[1], 0);
}

TEST_F(Arc, HelixReachesItsDepth) {
  rig_.place(0, 1000);
  // The depth is 3.75 pitches of 400, so the last turn must stop short at -1500 instead of
  // completing its pitch.
  ASSERT_EQ(ctrl_move_spiral_xy(false, true, false, false, 0, 0, -1500, 400, kArc, kLo, kHi), 0);
  const PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  const std::int32_t start[4] = {1000, 0, 0, 0};
  auto ends = chord_ends(h, start);
  std::int64_t prev_z = 0;
  for (const auto& e : ends) {
    // Equal heights are allowed, since a flat ring does not descend.
    EXPECT_LE(e[2], prev_z);  // only down
    EXPECT_GE(e[2], -1500);
    prev_z = e[2];
  }
  EXPECT_EQ(ends.back()[2], -1500);
  rig_.start_line_check(h);
  ASSERT_GT(rig_.run(400000), 0);
  EXPECT_EQ(rig_.be.pos[2], -1500);
  EXPECT_EQ(rig_.line.done(), rig_.line.total());
  expect_clean(rig_);
}

TEST_F(Arc, SpiralParametersAreChecked) {
  rig_.place(0, 1000);
  EXPECT_EQ(ctrl_move_spiral_xy(false, false, false, true, 0, 0, -1000, 0, kArc, kLo, kHi), CTRL_MOVE_BAD_PARAM);
  EXPECT_EQ(ctrl_move_spiral_xy(false, false, false, true, 0, 0, -1000, -5, kArc, kLo, kHi), CTRL_MOVE_BAD_PARAM);
  EXPECT_EQ(ctrl_move_spiral(3, false, false, false, true, 0, 0, -1000, 5, kArc, kLo, kHi), CTRL_MOVE_BAD_PARAM);
  // Two thousand million turns: refused before anything is allocated.
  EXPECT_EQ(ctrl_move_spiral_xy(false, false, false, true, 0, 0, -2000000000, 1, kArc, kLo, kHi),
            CTRL_MOVE_NO_MEMORY);
  EXPECT_EQ(ctrl_get_state(), 0);
}

// Circles so large that their far side lies beyond 32-bit micrometres are
// refused as leaving the travel, not computed into wrapped coordinates.
TEST_F(Arc, CirclesBeyondThirtyTwoBitsAreRefused) {
  // Start and end coincide, so this is a full circle, and its far side at X 4000000000 exceeds the
  // 32-bit maximum of 2147483647.
  EXPECT_EQ(ctrl_move_ellipse_xy(true, 0, 0, 2000000000, 0, kArc, kLo, kHi), CTRL_MOVE_PLAN_FAILED);
  EXPECT_EQ(ctrl_move_ellipse_xy(false, 0, 0, -2000000000, 0, kArc, kLo, kHi), CTRL_MOVE_PLAN_FAILED);
  EXPECT_EQ(ctrl_move_spiral_xy(true, false, false, true, 2000000000, 0, 0, 500, kArc, kLo, kHi),
            CTRL_MOVE_PLAN_FAILED);
  EXPECT_EQ(ctrl_move_spiral_xy(true, false, false, false, 0, -2000000000, 0, 500, kArc, kLo, kHi),
            CTRL_MOVE_PLAN_FAILED);
  // A polyline with a single arc point must meet the same refusal.
  const PolyPoint arc{0, 0, 0, 2000000000, 100000, POLY_ARC | POLY_CCW};
  EXPECT_EQ(ctrl_move_poly_um(ctrl_poly_holder(CTRL_HOLDER_LIST), 1, &arc, kArc, kArc, kLo, kHi), -1);
  EXPECT_EQ(ctrl_get_state(), 0);
}

TEST(ArcGeometry, AngleAboutAndRounding) {
  // The expected values are exact quarters of 6.2831853, the turn constant used here, and not of a
  // more precise pi.
  EXPECT_DOUBLE_EQ(angle_about(0, 0, 1, 1, 0, 5), 1.570796325);
  EXPECT_DOUBLE_EQ(angle_about(0, 0, 1, 1, 0, -5), 4.712388975);
  EXPECT_NEAR(angle_about(0, 0, 1, 1, -1, 0), 3.14159265, 1e-12);
  // Angles run from 0 up to a full turn: a point below the axis gives 315 degrees, not -45.
  EXPECT_NEAR(angle_about(0, 0, 1, 1, 1, -1), 6.2831853 - 0.785398163, 1e-8);
  EXPECT_NEAR(angle_about(0, 0, 2, 1, 1, 1), std::atan(2.0), 1e-12);  // v scaled by ru / rv
  EXPECT_EQ(nearest_half_away(2.5), 3);
  // Halves round away from zero on both sides; adding 0.5 and rounding down would give -2 here.
  EXPECT_EQ(nearest_half_away(-2.5), -3);
  EXPECT_EQ(nearest_half_away(-2.4), -2);
}

}  // namespace
