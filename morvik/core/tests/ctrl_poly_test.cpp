// The linked-move planner and runner: segment splits at speed changes and
// reversals, backlash segments, the per-tick rate ceiling with the default
// speeds, backlash below one count, planning again from a new start, and
// runs that keep every axis on the straight line of its record.
#include <gtest/gtest.h>

#include "morvik/core/ctrl_internal.h"
#include "motioncheck.h"

namespace {

using motioncheck::Rig;

const std::int32_t kLo[4] = {-1000000, -1000000, -1000000, -1000000};
const std::int32_t kHi[4] = {1000000, 1000000, 1000000, 1000000};
const LinkedSpeeds kLine = {10000, 360000, 10000, 360000, 360000};  // the defaults

PolyPoint pt(std::int32_t x, std::int32_t y, std::int32_t z = 0, std::int32_t speed = 360000) {
  return PolyPoint{x, y, z, 0, speed, 0};
}

// Plans into the list holder, runs it under the line check; the ticks used.
long plan_and_run(Rig& rig, const std::vector<PolyPoint>& pts, long budget = 400000) {
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  EXPECT_EQ(ctrl_move_poly_um(h, static_cast<int>(pts.size()), pts.data(), kLine, kLine, kLo, kHi), 0);
  rig.start_line_check(h);
  ctrl_run_poly(h);
  long t = rig.run(budget);
  EXPECT_GT(t, 0) << "tick budget exhausted";
  EXPECT_EQ(rig.line.done(), rig.line.total());
  return t;
}

TEST(Poly, LineToTheCurrentPositionPlansNothing) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  EXPECT_EQ(ctrl_move_line_um(0, 0, 0, 0, kLine, kLo, kHi), 0);
  EXPECT_TRUE(ctrl_poly_holder(CTRL_HOLDER_MOVE).segs.empty());
  EXPECT_EQ(ctrl_get_state(), 0);
}

TEST(Poly, CollinearPointsFormOneSegment) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  std::vector<PolyPoint> pts = {pt(1000, 500), pt(3000, 1500)};
  ASSERT_EQ(ctrl_move_poly_um(h, 2, pts.data(), kLine, kLine, kLo, kHi), 0);
  ASSERT_EQ(h.segs.size(), 1u);
  EXPECT_EQ(h.segs[0].nrec, 2);
  EXPECT_EQ(h.segs[0].drive_pulses, 3000u);
  EXPECT_EQ(h.axis_mask, 0x3u);
}

TEST(Poly, RightAngleTurnSplitsTheSegment) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  std::vector<PolyPoint> pts = {pt(2000, 0, 0, 60000), pt(2000, 2000, 0, 60000)};
  ASSERT_EQ(ctrl_move_poly_um(h, 2, pts.data(), kLine, kLine, kLo, kHi), 0);
  ASSERT_EQ(h.segs.size(), 2u);
  for (const polydatalist& s : h.segs) {
    EXPECT_EQ(s.start, kLine.start);
    EXPECT_EQ(s.end, kLine.end);
    EXPECT_GT(s.slow_count, 0u);
    EXPECT_LT(s.slow_count, s.drive_pulses);
  }
  rig.chk.limits[0] = rig.chk.limits[1] = {1000, 6000};
  plan_and_run(rig, pts);
  EXPECT_EQ(rig.be.pos[0], 2000);
  EXPECT_EQ(rig.be.pos[1], 2000);
  rig.chk.check_acceleration(0);
  rig.chk.check_acceleration(1);
  expect_clean(rig);
}

TEST(Poly, ReversalInsertsABacklashSegment) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_backlash(40, 0, 0, 0, 50);
  rig.chk.nocount_allowed = 0x3;  // every axis of the move during a take-up
  std::vector<PolyPoint> pts = {pt(1000, 200), pt(500, 400)};
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  ASSERT_EQ(ctrl_move_poly_um(h, 2, pts.data(), kLine, kLine, kLo, kHi), 0);
  ASSERT_EQ(h.segs.size(), 3u);
  EXPECT_EQ(h.segs[1].backlash, 1);
  EXPECT_EQ(h.segs[1].top, kLine.top * 50 / 100);
  EXPECT_EQ(h.recs[h.segs[1].first].count[0], 40u);
  EXPECT_EQ(h.recs[h.segs[1].first].sign[0], -1);
  plan_and_run(rig, pts);
  EXPECT_EQ(rig.be.pos[0], 500);
  EXPECT_EQ(rig.be.raw[0], 460);
  EXPECT_EQ(ctrl_get_axis_count(0), 500);
  EXPECT_EQ(rig.be.pos[1], 400);
  expect_clean(rig);
}

TEST(Poly, BacklashBelowOneCountAddsNothing) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_resolution(0, 1000, 1);  // 1 count per mm
  ctrl_set_backlash(40, 0, 0, 0, 100);
  std::vector<PolyPoint> pts = {pt(5000, 0), pt(2000, 0)};
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  ASSERT_EQ(ctrl_move_poly_um(h, 2, pts.data(), kLine, kLine, kLo, kHi), 0);
  for (const polydatalist& s : h.segs) EXPECT_EQ(s.backlash, 0);
  plan_and_run(rig, pts);
  EXPECT_EQ(rig.be.pos[0], 2);
  EXPECT_EQ(ctrl_get_state(), 0);
}

TEST(Poly, DefaultSpeedsNeverOutrunTheClock) {
  // 360000 um/min at 1 um per count is 6000 steps/s; a 10 kHz clock allows
  // 5000. The rate is clamped: no step is lost and the next move starts slow.
  Rig rig;
  ASSERT_TRUE(rig.ok);
  rig.chk.limits[0] = {5000, 0};
  plan_and_run(rig, {pt(20000, 0)});
  EXPECT_EQ(rig.be.pos[0], 20000);
  EXPECT_EQ(ctrl_get_axis_count(0), 20000);
  const auto& e = rig.chk.edges[0];
  ASSERT_GT(e.size(), 10u);
  // Deceleration happened: the last steps are slow again.
  EXPECT_GT(e.back().tick - e[e.size() - 2].tick, 20);
  const std::size_t first_next = e.size();
  plan_and_run(rig, {pt(0, 0)});
  EXPECT_EQ(rig.be.pos[0], 0);
  EXPECT_GT(rig.chk.edges[0][first_next + 1].tick - rig.chk.edges[0][first_next].tick, 20);
  expect_clean(rig);
}

TEST(Poly, SegmentsSplitExactlyWhereARateJumpsByTheThreshold) {
  // At one path speed, consecutive pieces share a segment exactly when no
  // axis's step rate changes by FRQACC / 50 or more between them.
  Rig rig;
  ASSERT_TRUE(rig.ok);
  ctrl_set_axis_accel(5000, 2000, 100, 100);  // thresholds 100, 40, 2, 2 Hz
  std::vector<PolyPoint> pts;
  std::int32_t x = 0, y = 0, z = 0;
  for (int i = 0; i < 80; ++i) {
    x += 400 + (i / 5 % 2) * 3;        // a few Hz more: below X's threshold
    y += 100 * (i / 4 % 3) - 100;      // turns every fourth piece
    z += i % 20 == 0 ? 30 : 0;
    pts.push_back(pt(x, y, z, 150000));
  }
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  ASSERT_EQ(ctrl_move_poly_um(h, static_cast<int>(pts.size()), pts.data(), kLine, kLine, kLo, kHi), 0);
  ASSERT_EQ(h.recs.size(), pts.size());
  const std::int64_t thr[4] = {100, 40, 2, 2};
  auto rates = [](const polydata& r, std::int64_t out[4]) {
    const std::int64_t m = ctrl_detail::linked_increment(150000, static_cast<std::int32_t>(r.master_um), r.path_len,
                                                         1000, 1000, 10, INT64_MAX);
    for (int n = 0; n < 4; ++n) out[n] = r.sign[n] * (m * r.count[n] / r.master_count);
  };
  std::vector<int> seg_of(h.recs.size());
  for (std::size_t s = 0; s < h.segs.size(); ++s)
    for (int i = 0; i < h.segs[s].nrec; ++i) seg_of[h.segs[s].first + i] = static_cast<int>(s);
  int joins = 0, splits = 0;
  for (std::size_t i = 1; i < h.recs.size(); ++i) {
    std::int64_t a[4], b[4];
    rates(h.recs[i - 1], a);
    rates(h.recs[i], b);
    bool jump = false;
    for (int n = 0; n < 4; ++n) jump = jump || std::llabs(b[n] - a[n]) >= thr[n];
    EXPECT_EQ(seg_of[i] != seg_of[i - 1], jump) << i;
    (jump ? splits : joins) += 1;
  }
  EXPECT_GT(joins, 5);
  EXPECT_GT(splits, 5);
}

TEST(Poly, PlanAgainWhenTheStartMoved) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  std::vector<PolyPoint> pts = {pt(1000, 1000)};
  ASSERT_EQ(ctrl_move_poly_um(h, 1, pts.data(), kLine, kLine, kLo, kHi), 0);
  EXPECT_TRUE(ctrl_poly_is_current(h));
  plan_and_run(rig, pts);
  EXPECT_FALSE(ctrl_poly_is_current(h));  // running the old plan again would overshoot
  ASSERT_EQ(ctrl_move_poly_um(h, 1, pts.data(), kLine, kLine, kLo, kHi), 0);
  EXPECT_TRUE(h.segs.empty());  // already there
}

TEST(Poly, ArcElementOfPlaneThreeFailsThePlan) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  std::vector<PolyPoint> pts = {pt(1000, 0), PolyPoint{0, 0, 500, 0, 100000, POLY_ARC | 3}};
  EXPECT_EQ(ctrl_move_poly_um(h, 2, pts.data(), kLine, kLine, kLo, kHi), -1);
  EXPECT_TRUE(h.segs.empty());
  ctrl_run_poly(h);
  EXPECT_EQ(ctrl_get_state(), 0);
  // A point outside the travel fails alike.
  std::vector<PolyPoint> far = {pt(2000000, 0)};
  EXPECT_EQ(ctrl_move_poly_um(h, 1, far.data(), kLine, kLine, kLo, kHi), -1);
}

TEST(Poly, ArcElementRunsOnItsChords) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  // From (5000, 0) a ccw half circle about (0, 0) in XY, then a line. With
  // a high FRQACC the chords share one segment instead of ramping each.
  ctrl_set_axis_accel(100000, 100000, 100000, 100000);
  std::vector<PolyPoint> pts = {pt(5000, 0), PolyPoint{-5000, 0, 0, 0, 120000, POLY_ARC | POLY_CCW},
                                pt(-5000, -3000)};
  plan_and_run(rig, pts);
  EXPECT_EQ(rig.be.pos[0], -5000);
  EXPECT_EQ(rig.be.pos[1], -3000);
  expect_clean(rig);
}

TEST(Poly, CancelEndsTheMoveAfterItsSegmentSlowsDown) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  std::vector<PolyPoint> pts = {pt(4000, 3000, 0, 120000), pt(0, 6000, 0, 120000), pt(-4000, 0, 0, 120000)};
  ASSERT_EQ(ctrl_move_poly_um(h, 3, pts.data(), kLine, kLine, kLo, kHi), 0);
  rig.start_line_check(h);
  ctrl_run_poly(h);
  for (int i = 0; i < 3000; ++i) rig.tick();
  const long at = rig.now;
  ctrl_cancel();
  ASSERT_GT(rig.run(100000), 0);
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error(), 0x80000000u);
  rig.chk.check_slowing(0, at);
  EXPECT_EQ(ctrl_get_axis_count(0), rig.be.pos[0]);
  EXPECT_EQ(ctrl_get_axis_count(1), rig.be.pos[1]);
  EXPECT_LT(rig.be.pos[1], 6000);
  expect_clean(rig);
}

}  // namespace
