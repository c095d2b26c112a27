// The per-tick pulse generator under the motion check: step encoding,
// limits, alarms, cancel and touch stops, backlash take-up (also behind a
// lagging stream ring), and jog requests for an axis that is still moving.
#include <gtest/gtest.h>

#include "motioncheck.h"

namespace {

using motioncheck::Rig;

constexpr std::uint32_t kAcc = 20000;  // Hz/s: ramps of a few hundred ticks at 10 kHz

TEST(PulseWord, StepEncodingAtTheHighestRate) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(ctrl_move_axis_cnt(1, 2, 5000, 5000, 5000, kAcc, kAcc));
  const std::uint32_t others = 0xA2u;  // the other axes hold their directions
  EXPECT_EQ(rig.tick() & 0x55u, 0x0u);  // the request is picked up: no step, the pins hold their directions
  EXPECT_EQ(rig.tick() & ~others, 0x4u);
  EXPECT_EQ(rig.tick() & ~others, 0x0u);
  EXPECT_EQ(rig.tick() & ~others, 0x4u);
  EXPECT_EQ(rig.tick() & ~others, 0x0u);
  EXPECT_EQ(ctrl_get_state(), 0);
  ASSERT_TRUE(ctrl_move_axis_cnt(1, 1, 5000, 5000, 5000, kAcc, kAcc));
  rig.tick();
  EXPECT_EQ(rig.tick() & ~others, 0xCu);
  EXPECT_EQ(rig.tick() & ~others, 0x8u);
  EXPECT_EQ(rig.be.pos[1], 1);
  expect_clean(rig);
}

TEST(PulseWord, BacklashStepIsMarkedNotCounted) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_backlash(0, 0, 3, 0, 100);  // 3 um = 3 counts
  rig.be.last_dir[2] = -1;             // the last step before the start was minus
  rig.chk.nocount_allowed = 0x4;
  ASSERT_TRUE(ctrl_move_axis_cnt(2, 1, 5000, 5000, 5000, kAcc, kAcc));
  rig.tick();
  EXPECT_EQ(rig.tick() & ~0x8Au, 0x04000010u);  // other axes hold their directions
  ASSERT_GT(rig.run(100), 0);
  EXPECT_EQ(rig.be.pos[2], 1);
  EXPECT_EQ(rig.be.raw[2], 4);
  expect_clean(rig);
}

TEST(PulseWord, JogIntoAnActiveLimitNeverSteps) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  rig.inputs = 0x1;  // X++
  ASSERT_TRUE(ctrl_move_axis_dir(0, 1, 1000, 2000, 1000, kAcc, kAcc));
  ASSERT_GT(rig.run(1000), 0);
  EXPECT_EQ(ctrl_get_state(), 0);
  EXPECT_EQ(ctrl_get_error(), 0x1u);
  EXPECT_TRUE(rig.chk.edges[0].empty());
  EXPECT_EQ(ctrl_get_axis_count(0), 0);
}

TEST(PulseWord, LimitDuringAFastMoveStopsEveryAxis) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  AxisSpeeds sp[4];
  for (AxisSpeeds& s : sp) s = {500, 3000, 500, kAcc, kAcc};
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(4000, 3000, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, sp), 0);
  for (int i = 0; i < 1500; ++i) rig.tick();
  const long hit = rig.now;
  rig.inputs = 0x4;  // Y++
  ASSERT_GT(rig.run(100), 0);
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error(), 0x4u);
  EXPECT_EQ(rig.chk.edges_after(1, hit - 1), 0);
  EXPECT_EQ(rig.chk.edges_after(0, hit), 0);
  // Every counted step reached the receiver: the counters agree.
  EXPECT_EQ(ctrl_get_axis_count(0), rig.be.pos[0]);
  EXPECT_EQ(ctrl_get_axis_count(1), rig.be.pos[1]);
  expect_clean(rig);
}

TEST(PulseWord, StepsCountedInTheStoppingTickAreOutput) {
  // X and Y step in the same ticks; Y runs into its limit in a tick in which
  // X has already counted its step: that step must still go out.
  Rig rig;
  ASSERT_TRUE(rig.ok);
  AxisSpeeds sp[4];
  for (AxisSpeeds& s : sp) s = {5000, 5000, 5000, kAcc, kAcc};
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(100, 100, CTRL_KEEP_POSITION, CTRL_KEEP_POSITION, sp), 0);
  std::uint32_t w = 0;
  for (int i = 0; i < 20 || (w & 0x5) != 0x5; ++i) w = rig.tick();  // a rising tick of both
  rig.tick();                                                       // falling
  rig.inputs = 0x4;                                                 // Y++ before the next rise
  w = rig.tick();
  EXPECT_EQ(w & 0x5, 0x1u);
  ASSERT_GT(rig.run(100), 0);
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error(), 0x4u);
  EXPECT_EQ(ctrl_get_axis_count(0), rig.be.pos[0]);
  EXPECT_EQ(ctrl_get_axis_count(1), rig.be.pos[1]);
  EXPECT_EQ(rig.be.pos[0], rig.be.pos[1] + 1);
  expect_clean(rig);
}

TEST(PulseWord, AxisStoppedDuringItsTakeUpDoesNotBlockALaterCancel) {
  // X starts a backlash take-up straight into its active limit; its
  // do-not-count bit must go with it, or the cancel of Y waits forever.
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_backlash(500, 0, 0, 0, 100);
  rig.be.last_dir[0] = -1;
  rig.inputs = 0x1;
  ASSERT_TRUE(ctrl_move_axis_dir(1, 1, 500, 2000, 500, kAcc, kAcc));
  ASSERT_TRUE(ctrl_move_axis_dir(0, 1, 500, 2000, 500, kAcc, kAcc));
  for (int i = 0; i < 500; ++i) rig.tick();
  EXPECT_EQ(ctrl_get_error(), 0x1u);
  ctrl_cancel();
  ASSERT_GT(rig.run(20000), 0);
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error(), 0x80000001u);
}

TEST(PulseWord, CancelDuringAFastMoveDecelerates) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  AxisSpeeds sp[4];
  for (AxisSpeeds& s : sp) s = {200, 4000, 200, 8000, 8000};
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(20000, -15000, 9000, CTRL_KEEP_POSITION, sp), 0);
  for (int i = 0; i < 8000; ++i) rig.tick();
  const long at = rig.now;
  ctrl_cancel();
  ASSERT_GT(rig.run(20000), 0);
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error(), 0x80000000u);
  for (int n = 0; n < 3; ++n) {
    rig.chk.check_slowing(n, at);
    EXPECT_GT(rig.chk.edges_after(n, at), 10) << n;  // it slowed down, it did not stop dead
    EXPECT_EQ(ctrl_get_axis_count(n), rig.be.pos[n]);
  }
  EXPECT_LT(ctrl_get_axis_count(0), 20000);
  expect_clean(rig);
}

TEST(PulseWord, AlarmStopsALinkedMoveInTheSameTick) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  const std::int32_t lo[4] = {-100000, -100000, -100000, -100000}, hi[4] = {100000, 100000, 100000, 100000};
  ctrl_move_line_um(8000, 5000, 0, 0, {10000, 180000, 10000, 360000, 360000}, lo, hi);
  for (int i = 0; i < 3000; ++i) rig.tick();
  const int suspends = rig.be.suspends;
  rig.alarm = 0x40000000;
  const long at = rig.now;
  rig.tick();
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error() & 0x40000000u, 0x40000000u);
  EXPECT_GT(rig.be.suspends, suspends);
  for (int i = 0; i < 100; ++i) rig.tick();
  EXPECT_EQ(rig.chk.edges_after(0, at - 1), 0);
  EXPECT_EQ(rig.chk.edges_after(1, at - 1), 0);
  // The positions were reloaded from the back end.
  EXPECT_EQ(ctrl_get_axis_count(0), rig.be.pos[0]);
}

TEST(PulseWord, JogReversalTakesUpBacklashFirst) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_backlash(50, 0, 0, 0, 100);
  rig.chk.nocount_allowed = 0x1;
  ASSERT_TRUE(ctrl_move_axis_cnt(0, 300, 500, 3000, 500, kAcc, kAcc));
  ASSERT_GT(rig.run(5000), 0);
  rig.chk.clear_edges();
  ASSERT_TRUE(ctrl_move_axis_cnt(0, 100, 500, 3000, 500, kAcc, kAcc));
  ASSERT_GT(rig.run(5000), 0);
  EXPECT_EQ(rig.be.pos[0], 100);
  EXPECT_EQ(rig.be.raw[0], 300 - 200 - 50);
  EXPECT_EQ(ctrl_get_axis_count(0), 100);
  EXPECT_EQ(rig.chk.edges[0].size(), 250u);
  expect_clean(rig);
}

TEST(PulseWord, BacklashFollowsTheGeneratorNotTheLaggingRing) {
  // 2000 words still queued: the back end's last direction is old news.
  Rig rig(10000, 2000);
  ASSERT_TRUE(rig.ok);
  ctrl_set_backlash(30, 0, 0, 0, 100);
  rig.chk.nocount_allowed = 0x1;
  auto move = [&](std::int32_t to) {
    ASSERT_TRUE(ctrl_move_axis_cnt(0, to, 1000, 4000, 1000, kAcc, kAcc));
    for (int i = 0; i < 20000 && (i < 2 || ctrl_get_state() > 0); ++i) rig.tick();
  };
  move(600);
  move(500);  // reverses: 30 uncounted
  move(700);  // reverses again, while the ring still shows the plus steps
  rig.be.drain();
  EXPECT_EQ(rig.be.pos[0], 700);
  EXPECT_EQ(ctrl_get_axis_count(0), 700);
  EXPECT_EQ(rig.be.raw[0], 700 - 30 + 30);
  std::size_t edges = rig.chk.edges[0].size();
  EXPECT_EQ(edges, 600u + 130u + 230u);
  expect_clean(rig);
}

TEST(PulseWord, SecondJogRequestStopsTheAxisThenStartsTheNewMove) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(ctrl_move_axis_dir(0, 1, 500, 3000, 500, kAcc, kAcc));
  for (int i = 0; i < 2000; ++i) rig.tick();
  const std::int32_t moved = ctrl_get_axis_count(0);
  EXPECT_GT(moved, 100);
  ASSERT_TRUE(ctrl_move_axis_cnt(0, 0, 500, 3000, 500, kAcc, kAcc));
  ASSERT_GT(rig.run(20000), 0);
  EXPECT_EQ(ctrl_get_state(), 0);
  EXPECT_EQ(ctrl_get_error(), 0u);
  EXPECT_EQ(rig.be.pos[0], 0);
  EXPECT_EQ(ctrl_get_axis_count(0), 0);
  // It went on forward while it slowed down, then came back.
  long plus = 0, minus = 0;
  for (const auto& e : rig.chk.edges[0]) (e.dir > 0 ? plus : minus) += 1;
  EXPECT_GT(plus, moved);
  EXPECT_EQ(plus, minus);
  expect_clean(rig);
}

TEST(PulseWord, DirectionJogEndsCleanlyOnStop) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  rig.chk.limits[3] = {3000, kAcc};
  ASSERT_TRUE(ctrl_move_axis_dir(3, 2, 500, 3000, 500, kAcc, kAcc));
  for (int i = 0; i < 3000; ++i) rig.tick();
  ctrl_stop_axis(3);
  ASSERT_GT(rig.run(5000), 0);
  EXPECT_EQ(ctrl_get_state(), 0);
  EXPECT_EQ(ctrl_get_error(), 0u);
  EXPECT_EQ(ctrl_get_axis_count(3), rig.be.pos[3]);
  EXPECT_LT(rig.be.pos[3], -500);
  rig.chk.check_acceleration(3);
  expect_clean(rig);
}

TEST(PulseWord, TouchStopInModeOne) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_touch_mode(1);
  ASSERT_TRUE(ctrl_move_axis_dir(2, 2, 500, 2000, 500, kAcc, kAcc));
  for (int i = 0; i < 1000; ++i) rig.tick();
  rig.inputs = 0x40000;
  const long at = rig.now;
  ASSERT_GT(rig.run(5000), 0);
  ctrl_set_touch_mode(0);
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error(), 0x40000u);
  rig.chk.check_slowing(2, at);
  EXPECT_EQ(ctrl_get_axis_count(2), rig.be.pos[2]);
  expect_clean(rig);
}

}  // namespace
