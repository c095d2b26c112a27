// Single-axis and fast moves: a fast move that goes nowhere, backlash on a
// reversing fast move, the Z-adjust grid, quantisation of a target at the
// current position, refused zero rates, and speed and acceleration of each
// axis on its own profile.
#include <gtest/gtest.h>

#include "config_fixture.h"
#include "motioncheck.h"

namespace {

using motioncheck::Rig;

// Fields run start, top, end, acceleration, deceleration. The rows all differ, and Y ramps down
// faster than it ramps up, so an axis run on another axis's profile shows in its timing.
AxisSpeeds kFast[4] = {{500, 4000, 500, 30000, 30000},
                       {300, 2500, 300, 10000, 20000},
                       {200, 1500, 200, 8000, 8000},
                       {100, 1000, 100, 5000, 5000}};

TEST(FastMove, ToTheCurrentPositionMovesNothing) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_axis_count(0, 250);
  // X already stands at 250 and the other axes at 0, so the request is accepted and counts as busy
  // until the first tick ends it.
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(250, 0, 0, 0, kFast), 0);
  EXPECT_EQ(ctrl_get_state(), 1);
  rig.tick();
  EXPECT_EQ(ctrl_get_state(), 0);
  for (const auto& e : rig.chk.edges) EXPECT_TRUE(e.empty());
}

class FastMoveLog : public ConfigFixture {};

TEST_F(FastMoveLog, ReversalAddsBacklashStepsFirst) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_backlash(30, 0, 0, 0, 100);
  // With the last X step taken as minus, the plus move to 1000 is a reversal and needs the
  // take-up.
  rig.be.last_dir[0] = -1;
  rig.chk.nocount_allowed = 0x1;
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(1000, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, kFast), 0);
  EXPECT_NE(take_log().find("ctrl_move_fast_xyza_cnt: append backlash x+30\n"), std::string::npos);
  // Each output word is kept for the edge scan below. Two ticks run before the state is consulted,
  // and 20000 caps a move that never ends.
  std::vector<std::uint32_t> words;
  while (words.size() < 20000 && (words.size() < 2 || ctrl_get_state() > 0)) words.push_back(rig.tick());
  // Words may still be queued; the receiver's positions are final only once they are drained.
  rig.be.drain();
  EXPECT_EQ(rig.be.pos[0], 1000);
  // The raw count includes the take-up: 1000 counted steps plus 30 uncounted ones.
  EXPECT_EQ(rig.be.raw[0], 1030);
  EXPECT_EQ(ctrl_get_axis_count(0), 1000);
  // The first 30 rising edges carry bit 24, none after.
  int rises = 0;
  // A step is bit 0 going from low to high, so the words 1, 1, 0, 1 hold two steps, not three.
  std::uint32_t prev = 0;
  for (std::uint32_t w : words) {
    if ((w & 1) && !(prev & 1)) {
      EXPECT_EQ((w >> 24) & 1, rises < 30 ? 1u : 0u) << rises;
      ++rises;
    }
    prev = w;
  }
  EXPECT_EQ(rises, 1030);
  expect_clean(rig);
}

TEST(FastMove, EachAxisKeepsItsOwnSpeedAndRamps) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  for (int n = 0; n < 4; ++n)
    rig.chk.limits[n] = {static_cast<double>(kFast[n].top), static_cast<double>(std::max(kFast[n].acc, kFast[n].dec))};
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(6000, -3000, 1500, -800, kFast), 0);
  // The axes are not interpolated: X needs about 1.6 s and A about 1 s, well within the 4 s that
  // 40000 ticks last at 10 kHz.
  ASSERT_GT(rig.run(40000), 0);
  const std::int32_t want[4] = {6000, -3000, 1500, -800};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(rig.be.pos[n], want[n]);
    EXPECT_EQ(ctrl_get_axis_count(n), want[n]);
    rig.chk.check_acceleration(n);
    const double want_s = motioncheck::trapezoid_seconds(std::abs(want[n]), kFast[n].start, kFast[n].top,
                                                         kFast[n].end, kFast[n].acc, kFast[n].dec, 10000);
    // First to last edge spans one interval fewer than there are steps, hence the slack of two
    // start-rate periods, 4 ms for X, on top of 1 percent.
    const double got_s = (rig.chk.edges[n].back().tick - rig.chk.edges[n].front().tick) / 10000.0;
    EXPECT_NEAR(got_s, want_s, want_s * 0.01 + 2.0 / kFast[n].start) << n;
  }
  EXPECT_EQ(ctrl_get_state(), 0);
  expect_clean(rig);
}

TEST(FastMove, ZAdjustRaisesTheTarget) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  // The XY target below selects this cell, so a Z target of 0 becomes 500.
  ctrl_set_zadjust(2, 3, 500);
  ctrl_enable_zadjust(true);
  AxisSpeeds sp[4];
  for (AxisSpeeds& s : sp) s = {1000, 5000, 1000, 200000, 200000};
  ASSERT_EQ(ctrl_move_fast_xyza_um(25000, 31000, 0, CTRL_KEEP_POSITION, sp), 0);
  ASSERT_GT(rig.run(100000), 0);
  ctrl_enable_zadjust(false);
  // Cleared again because the next test enables the adjustment and relies on a grid of zeros.
  ctrl_set_zadjust(2, 3, 0);
  EXPECT_EQ(rig.be.pos[2], 500);
  EXPECT_EQ(ctrl_get_axis_position(2), 500);
  EXPECT_EQ(rig.be.pos[0], 25000);
  EXPECT_EQ(rig.be.pos[1], 31000);
}

// A fast move that leaves Z out keeps Z where it is, even when Z was last
// jogged (a jog never reads its position back) and Z adjustment is on.
TEST(FastMove, ZAdjustWithoutZTargetKeepsAJoggedZ) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(ctrl_move_axis_dir(2, 1, 500, 2000, 500, 20000, 20000));
  for (int i = 0; i < 2000; ++i) rig.tick();
  ctrl_stop_axis(2);
  ASSERT_GT(rig.run(20000), 0);
  // Read only after the run, since the axis still steps while it slows down.
  const std::int32_t jogged = rig.be.pos[2];
  ASSERT_GT(jogged, 0);
  ctrl_enable_zadjust(true);  // every cell 0: no correction
  AxisSpeeds sp[4];
  for (AxisSpeeds& s : sp) s = {1000, 5000, 1000, 200000, 200000};
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(3000, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, sp), 0);
  ASSERT_GT(rig.run(100000), 0);
  ctrl_enable_zadjust(false);
  EXPECT_EQ(rig.be.pos[0], 3000);
  EXPECT_EQ(rig.be.pos[2], jogged);
  EXPECT_EQ(ctrl_get_axis_count(2), jogged);
  expect_clean(rig);
}

TEST(FastMove, TargetAtTheCurrentPositionIgnoresQuantisation) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_resolution(0, 3, 1000);  // 1000 counts per 3 um
  ctrl_set_axis_count(0, 1);        // reads back as 0 um
  // Count 1 is 0.003 um. Converting the target of 0 um to count 0 would cause a stray minus step.
  ASSERT_EQ(ctrl_move_fast_xyza_um(0, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, kFast), 0);
  rig.run(100);
  EXPECT_TRUE(rig.chk.edges[0].empty());
  EXPECT_EQ(ctrl_get_axis_count(0), 1);
}

TEST(Moves, ZeroRatesAreRefused) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  EXPECT_FALSE(ctrl_move_axis_cnt(0, 100, 100, 1000, 100, 0, 1000));
  EXPECT_FALSE(ctrl_move_axis_dir(0, 1, 100, 1000, 100, 1000, 0));
  // Directions are 1 for plus and 2 for minus; 3 is refused even with valid rates.
  EXPECT_FALSE(ctrl_move_axis_dir(0, 3, 100, 1000, 100, 1000, 1000));
  AxisSpeeds sp[4] = {kFast[0], kFast[1], kFast[2], kFast[3]};
  sp[1].dec = 0;
  EXPECT_EQ(ctrl_move_fast_xyza_cnt(10, 10, 0, 0, sp), -1);
  // An axis that does not move may carry anything.
  EXPECT_EQ(ctrl_move_fast_xyza_cnt(10, CTRL_KEEP_POSITION, 0, 0, sp), 0);
  rig.run(1000);
  EXPECT_EQ(ctrl_get_state(), 0);
}

TEST(Moves, SeveralAxesJogAtOnce) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(ctrl_move_axis_cnt(0, 800, 500, 3000, 500, 20000, 20000));
  // 50 ticks are 5 ms, while X needs over 260 ms for 800 steps, so Y starts while X is still
  // moving.
  for (int i = 0; i < 50; ++i) rig.tick();
  ASSERT_TRUE(ctrl_move_axis_cnt(1, -600, 500, 2000, 500, 20000, 20000));
  EXPECT_EQ(ctrl_get_state(), 2);
  ASSERT_GT(rig.run(20000), 0);
  EXPECT_EQ(rig.be.pos[0], 800);
  EXPECT_EQ(rig.be.pos[1], -600);
  EXPECT_EQ(ctrl_get_state(), 0);
  expect_clean(rig);
}

}  // namespace
