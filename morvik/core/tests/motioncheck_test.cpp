// The motion check as a property test: random targets, speeds, backlash,
// resolutions and clock rates for single-axis, fast and linked moves, each
// with a tick budget of twice its predicted duration. Every case must land
// on its target in counts, in the receiver and in the motion core alike,
// with uncounted steps only for backlash on a reversal, and pass the
// checker's shape, speed and acceleration rules on every word.
#include <gtest/gtest.h>

#include <random>

#include "motioncheck.h"

namespace {

using motioncheck::Rig;

// A default-constructed Rng starts from the same seed, so each test that makes its own replays the
// same sequence from one run to the next with a given standard library. Both bounds are inclusive,
// and lo must not exceed hi. Adding, removing or reordering a draw changes the cases that follow
// it.
struct Rng {
  std::mt19937 gen{20261212};
  int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
};

// Counts per micrometre are logical / physical: {1000, 200} gives 0.2 and {500, 1000} gives 2,
// while 1000/333 does not divide evenly and so brings rounding into the conversions.
struct Res {
  std::uint32_t physical, logical;
} const kRes[] = {{1000, 1000}, {1000, 200}, {500, 1000}, {1000, 333}};

// Gives each axis one of the resolutions above and a backlash that is zero in about a third of the
// draws, else 1 to 80 µm. The drawn backlash goes back through bl_um, because the tests need it to
// predict step counts.
void setup_axes(Rng& r, std::uint32_t bl_um[4]) {
  for (int n = 0; n < 4; ++n) {
    const Res& res = kRes[r(0, 3)];
    ctrl_set_resolution(n, res.physical, res.logical);
    bl_um[n] = r(0, 2) == 0 ? 0 : static_cast<std::uint32_t>(r(1, 80));
  }
  ctrl_set_backlash(bl_um[0], bl_um[1], bl_um[2], bl_um[3], 100);
}

// Converts with the resolution the axis has at the time of the call, so it must run after
// setup_axes. A result below zero becomes no backlash.
std::uint32_t bl_counts(int n, std::uint32_t um) {
  std::int32_t c = um_to_count(n, static_cast<std::int32_t>(um));
  return c > 0 ? static_cast<std::uint32_t>(c) : 0u;
}

// Start and end are never above top, and top is at most half the clock rate because a step needs
// one high and one low tick. With cb = 2000, top is 100 to 1000 Hz and the rates are 1000 to 8000
// Hz/s. The values stay inside the clamps of trapezoid_seconds, which therefore predicts with them
// unchanged.
AxisSpeeds random_speeds(Rng& r, std::uint32_t cb) {
  const int half = static_cast<int>(cb / 2);
  AxisSpeeds s;
  s.top = static_cast<std::uint32_t>(r(half / 10, half));
  s.start = static_cast<std::uint32_t>(r(10, static_cast<int>(s.top)));
  s.end = static_cast<std::uint32_t>(r(10, static_cast<int>(s.top)));
  s.acc = static_cast<std::uint32_t>(r(static_cast<int>(cb) / 2, static_cast<int>(cb) * 4));
  s.dec = static_cast<std::uint32_t>(r(static_cast<int>(cb) / 2, static_cast<int>(cb) * 4));
  return s;
}

// The fixed 200 ticks keep very short moves from failing on rounding: 0.5 s at 2000 Hz allows 2200
// ticks, and a prediction of 0 still allows 200.
long budget_ticks(double seconds, std::uint32_t cb) { return static_cast<long>(2 * seconds * cb) + 200; }

// Moves the axis one count in `dir` so that its last direction is known.
void prime_direction(Rig& rig, int n, int dir) {
  const std::int32_t to = ctrl_get_axis_count(n) + dir;
  ASSERT_TRUE(ctrl_move_axis_cnt(n, to, 1000, 1000, 1000, 100000, 100000));
  ASSERT_GT(rig.run(10000), 0);
  // The priming step must not count as the first edge of the move under test, or the edge total
  // and the measured duration would both be wrong.
  rig.chk.clear_edges();
}

TEST(MotionCheck, RandomSingleAxisMoves) {
  Rng r;
  for (int k = 0; k < 40; ++k) {
    const std::uint32_t cb = r(0, 1) ? 2000 : 5000;
    Rig rig(cb, static_cast<std::size_t>(r(0, 1) ? 0 : r(1, 300)));
    ASSERT_TRUE(rig.ok);
    std::uint32_t bl_um[4];
    setup_axes(r, bl_um);
    const int n = r(0, 3);
    const int before = r(0, 1) ? 1 : -1;
    prime_direction(rig, n, before);
    const std::int32_t from = ctrl_get_axis_count(n);
    std::int32_t dist = r(-1500, 1500);
    // A move of zero counts could leave no edges, and the timing below reads the first and last
    // one.
    if (dist == 0) dist = 7;
    const AxisSpeeds s = random_speeds(r, cb);
    // Set only after priming, so that these limits judge the tested move alone. Axis 2, for
    // example, owns bits 0x30 and may use do-not-count bit 0x4. The checker does not tell speeding
    // up from slowing down, so it gets the larger of the two rates.
    rig.chk.owned = 3u << (2 * n);
    rig.chk.nocount_allowed = 1u << n;
    rig.chk.limits[n] = {static_cast<double>(s.top), static_cast<double>(std::max(s.acc, s.dec))};
    const std::uint32_t bl = bl_counts(n, bl_um[n]);
    const bool reverses = (dist > 0) != (before > 0);
    // Backlash steps belong to the same speed profile as the move. With a last direction of +1,
    // dist = -100 and 16 counts of backlash, 116 steps are expected: the raw position changes by
    // -116 and the counted one by -100.
    const std::uint32_t steps = static_cast<std::uint32_t>(std::abs(dist)) + (reverses ? bl : 0);
    const double want_s = motioncheck::trapezoid_seconds(steps, s.start, s.top, s.end, s.acc, s.dec, cb);
    const std::int32_t raw0 = rig.be.raw[n], pos0 = rig.be.pos[n];
    ASSERT_TRUE(ctrl_move_axis_cnt(n, from + dist, s.start, s.top, s.end, s.acc, s.dec));
    const long t = rig.run(budget_ticks(want_s, cb));
    SCOPED_TRACE("case " + std::to_string(k) + " axis " + std::to_string(n) + " dist " + std::to_string(dist) +
                 " speeds " + std::to_string(s.start) + "/" + std::to_string(s.top) + "/" + std::to_string(s.end) +
                 " rates " + std::to_string(s.acc) + "/" + std::to_string(s.dec) + " cb " + std::to_string(cb));
    ASSERT_GT(t, 0) << "tick budget exhausted";
    EXPECT_EQ(rig.be.pos[n] - pos0, dist);
    EXPECT_EQ(ctrl_get_axis_count(n), from + dist);
    EXPECT_EQ(rig.be.raw[n] - raw0, dist + (reverses ? (dist > 0 ? 1 : -1) * static_cast<std::int32_t>(bl) : 0));
    const auto& e = rig.chk.edges[n];
    ASSERT_EQ(e.size(), steps);
    // Edges carry the tick at which the word was made, not when the receiver output it, so the
    // queue's latency does not enter the duration.
    const double got_s = static_cast<double>(e.back().tick - e.front().tick) / cb;
    // First to last rising edge leaves out about half a step period at each end.
    EXPECT_NEAR(got_s, want_s, want_s * 0.01 + 1.0 / s.start + 1.0 / s.end + 4.0 / cb);
    // Works on the complete edge list, so it runs after the move, and before expect_clean, which
    // reports what it finds.
    rig.chk.check_acceleration(n);
    expect_clean(rig);
  }
}

TEST(MotionCheck, RandomFastMovesWithCancels) {
  Rng r;
  for (int k = 0; k < 30; ++k) {
    const std::uint32_t cb = r(0, 1) ? 2000 : 5000;
    Rig rig(cb, static_cast<std::size_t>(r(0, 200)));
    ASSERT_TRUE(rig.ok);
    std::uint32_t bl_um[4];
    setup_axes(r, bl_um);
    AxisSpeeds sp[4];
    std::int32_t tgt[4], from[4], pos0[4];
    double want_s = 0;
    for (int n = 0; n < 4; ++n) {
      sp[n] = random_speeds(r, cb);
      rig.chk.limits[n] = {static_cast<double>(sp[n].top), static_cast<double>(std::max(sp[n].acc, sp[n].dec))};
      from[n] = ctrl_get_axis_count(n);
      pos0[n] = rig.be.pos[n];
      const bool moves = r(0, 3) != 0;
      tgt[n] = moves ? from[n] + r(-1200, 1200) : CTRL_KEEP_POSITION;
      if (moves) {
        // The axes are not primed here, so backlash is added whether or not it will be needed. The
        // sum is used only for the tick budget, where too many steps do no harm.
        const std::uint32_t steps = static_cast<std::uint32_t>(std::abs(tgt[n] - from[n])) + bl_counts(n, bl_um[n]);
        want_s = std::max(want_s, motioncheck::trapezoid_seconds(steps, sp[n].start, sp[n].top, sp[n].end, sp[n].acc,
                                                                 sp[n].dec, cb));
      }
    }
    rig.chk.nocount_allowed = 0xF;
    ASSERT_EQ(ctrl_move_fast_xyza_cnt(tgt[0], tgt[1], tgt[2], tgt[3], sp), 0);
    const bool cancel = r(0, 3) == 0;
    long at = -1;
    if (cancel) {
      // The wait is drawn from the whole predicted duration, so the cancel can fall in any phase.
      // The loop also ends when the move finishes first; the cancel is still sent, and the state
      // is still expected to be -1.
      const long wait = r(1, static_cast<int>(want_s * cb) + 1);
      for (long i = 0; i < wait && ctrl_get_state() > 0; ++i) rig.tick();
      at = rig.now;
      ctrl_cancel();
    }
    SCOPED_TRACE("case " + std::to_string(k));
    ASSERT_GT(rig.run(budget_ticks(want_s, cb)), 0) << "tick budget exhausted";
    for (int n = 0; n < 4; ++n) {
      // Holds for cancelled moves too: wherever the axis stopped, the core and the receiver must
      // have counted the same distance. It relies on run() having drained the queue.
      EXPECT_EQ(ctrl_get_axis_count(n) - from[n], rig.be.pos[n] - pos0[n]) << n;
      if (cancel) {
        rig.chk.check_slowing(n, at);
      } else {
        if (tgt[n] != CTRL_KEEP_POSITION) {
          EXPECT_EQ(ctrl_get_axis_count(n), tgt[n]) << n;
        }
        rig.chk.check_acceleration(n);
      }
    }
    EXPECT_EQ(ctrl_get_state(), cancel ? -1 : 0);
    expect_clean(rig);
  }
}

TEST(MotionCheck, RandomLinkedMoves) {
  Rng r;
  const std::int32_t lo[4] = {-100000, -100000, -100000, -100000}, hi[4] = {100000, 100000, 100000, 100000};
  for (int k = 0; k < 30; ++k) {
    const std::uint32_t cb = r(0, 1) ? 2000 : 5000;
    Rig rig(cb, static_cast<std::size_t>(r(0, 200)));
    ASSERT_TRUE(rig.ok);
    std::uint32_t bl_um[4];
    setup_axes(r, bl_um);
    const std::uint32_t accel = static_cast<std::uint32_t>(r(0, 1) ? 100 : 20000);
    ctrl_set_axis_accel(accel, accel, accel, accel);
    const int axes = r(2, 4);
    std::vector<PolyPoint> pts;
    std::int32_t p[4] = {};
    for (int n = 0; n < 4; ++n) p[n] = count_to_um(n, ctrl_get_axis_count(n));
    const int np = r(1, 5);
    for (int i = 0; i < np; ++i) {
      for (int n = 0; n < axes; ++n) p[n] += r(-1500, 1500);
      // Z and A were advanced above, but an arc point has no room for them, so the next straight
      // element takes up their change.
      if (r(0, 4) == 0 && i > 0) {
        // An arc element in XY about a centre near the last point.
        const std::int32_t cx = p[0] + r(-800, 800), cy = p[1] + r(-800, 800);
        pts.push_back(PolyPoint{p[0], p[1], cx, cy, r(20000, 200000), POLY_ARC | (r(0, 1) ? POLY_CCW : 0u)});
      } else {
        pts.push_back(PolyPoint{p[0], p[1], p[2], p[3], r(20000, 300000), 0});
      }
    }
    const LinkedSpeeds line = {r(3000, 20000), 300000, r(3000, 20000), static_cast<std::uint32_t>(r(100000, 800000)),
                               static_cast<std::uint32_t>(r(100000, 800000))};
    // The line follower keeps pointers into this holder's records and segments, so it must not be
    // planned again before check_master_ramps has run.
    PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
    std::int32_t pos0[4], cnt0[4];
    for (int n = 0; n < 4; ++n) {
      pos0[n] = rig.be.pos[n];
      cnt0[n] = ctrl_get_axis_count(n);
    }
    SCOPED_TRACE("case " + std::to_string(k));
    const int planned = ctrl_move_poly_um(h, static_cast<int>(pts.size()), pts.data(), line, line, lo, hi);
    if (planned != 0) continue;  // an arc whose centre made a radius of 0
    std::int64_t want_raw[4] = {}, want_cnt[4] = {};
    double want_s = 0;
    for (const polydatalist& s : h.segs) {
      for (int i = 0; i < s.nrec; ++i) {
        const polydata& rec = h.recs[s.first + i];
        for (int n = 0; n < 4; ++n) {
          want_raw[n] += static_cast<std::int64_t>(rec.sign[n]) * rec.count[n];
          // A backlash segment moves the raw position only: 16 backlash steps followed by 100
          // ordinary ones give 116 raw and 100 counted.
          if (!s.backlash) want_cnt[n] += static_cast<std::int64_t>(rec.sign[n]) * rec.count[n];
        }
      }
      // Slowest plausible pace: every step at the segment's lowest rate.
      double slowest = 1e18;
      for (int i = 0; i < s.nrec; ++i) {
        const polydata& rec = h.recs[s.first + i];
        std::uint32_t ph, lg;
        ctrl_get_resolution(rec.master_axis, &ph, &lg);
        // Steps per second for each µm/min of path speed. If the master axis covers the whole path
        // at 0.2 counts per µm, 3000 µm/min gives 3000 / 60 * 0.2 = 10 Hz. A record without path
        // length falls to the 10 Hz floor.
        const double f = rec.path_len > 0 ? rec.master_um / rec.path_len / 60.0 * lg / ph : 0;
        slowest = std::min(slowest, std::max(10.0, std::min<double>(cb / 2, f * std::min(s.start, s.end))));
      }
      want_s += static_cast<double>(s.drive_pulses) / slowest;
    }
    rig.chk.nocount_allowed = 0xF;
    // The zero turns off the per-axis acceleration check; check_master_ramps tests each record's
    // master axis against its segment's path acceleration instead.
    for (int n = 0; n < 4; ++n) rig.chk.limits[n] = {static_cast<double>(cb / 2), 0};
    // Takes the receiver's raw position as the start of the first record, so it belongs after
    // planning and before the first tick.
    rig.start_line_check(h);
    ctrl_run_poly(h);
    ASSERT_GT(rig.run(budget_ticks(want_s, cb)), 0) << "tick budget exhausted";
    EXPECT_EQ(rig.line.done(), rig.line.total());
    rig.line.check_master_ramps(rig.chk);
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(rig.be.pos[n] - pos0[n], want_cnt[n]) << n;
      EXPECT_EQ(ctrl_get_axis_count(n) - cnt0[n], want_cnt[n]) << n;
      // The fresh receiver starts with raw and counted positions equal, so their difference is
      // exactly the uncounted steps of this move.
      EXPECT_EQ(rig.be.raw[n] - rig.be.pos[n], want_raw[n] - want_cnt[n]) << n;
    }
    // The last point, quantised, is where the machine stands.
    const PolyPoint& last = pts.back();
    if (!(last.kind & POLY_ARC)) {
      const std::int32_t c[4] = {last.x, last.y, last.z, last.a};
      for (int n = 0; n < 4; ++n) EXPECT_EQ(ctrl_get_axis_count(n), um_to_count(n, c[n])) << n;
    }
    EXPECT_EQ(ctrl_get_state(), 0);
    expect_clean(rig);
  }
}

// A linked move cancelled at a random tick (backlash segments included)
// stops with the motion core and the receiver agreeing on every count, and
// the next move from there lands on its target.
TEST(MotionCheck, RandomLinkedMovesWithCancels) {
  Rng r;
  const std::int32_t lo[4] = {-100000, -100000, -100000, -100000}, hi[4] = {100000, 100000, 100000, 100000};
  for (int k = 0; k < 30; ++k) {
    const std::uint32_t cb = r(0, 1) ? 2000 : 5000;
    Rig rig(cb, static_cast<std::size_t>(r(0, 200)));
    ASSERT_TRUE(rig.ok);
    std::uint32_t bl_um[4];
    setup_axes(r, bl_um);
    // With a known last direction on every axis, the first record can already be a reversal that
    // needs backlash.
    for (int n = 0; n < 4; ++n) prime_direction(rig, n, r(0, 1) ? 1 : -1);
    std::vector<PolyPoint> pts;
    std::int32_t p[4] = {};
    for (int n = 0; n < 4; ++n) p[n] = count_to_um(n, ctrl_get_axis_count(n));
    const int np = r(1, 4);
    for (int i = 0; i < np; ++i) {
      for (int n = 0; n < 4; ++n) p[n] += r(-1500, 1500);
      pts.push_back(PolyPoint{p[0], p[1], p[2], p[3], r(20000, 300000), 0});
    }
    const LinkedSpeeds line = {r(3000, 20000), 300000, r(3000, 20000), static_cast<std::uint32_t>(r(100000, 800000)),
                               static_cast<std::uint32_t>(r(100000, 800000))};
    PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
    std::int32_t pos0[4], cnt0[4];
    for (int n = 0; n < 4; ++n) {
      pos0[n] = rig.be.pos[n];
      cnt0[n] = ctrl_get_axis_count(n);
    }
    SCOPED_TRACE("case " + std::to_string(k));
    ASSERT_EQ(ctrl_move_poly_um(h, static_cast<int>(pts.size()), pts.data(), line, line, lo, hi), 0);
    rig.chk.nocount_allowed = 0xF;
    ctrl_run_poly(h);
    const int wait = r(1, 3000);
    for (int i = 0; i < wait && ctrl_get_state() > 0; ++i) rig.tick();
    ctrl_cancel();
    // A cancelled move has no predicted duration, so a fixed budget stands in: 200 s of virtual
    // time at 2000 Hz, 80 s at 5000 Hz.
    ASSERT_GT(rig.run(400000), 0) << "tick budget exhausted";
    for (int n = 0; n < 4; ++n) EXPECT_EQ(ctrl_get_axis_count(n) - cnt0[n], rig.be.pos[n] - pos0[n]) << n;
    AxisSpeeds sp[4];
    for (AxisSpeeds& s : sp) s = {200, static_cast<std::uint32_t>(cb / 4), 200, cb * 2, cb * 2};
    // Returns to the starting counts from wherever the cancel left the axes. A step miscounted
    // around the cancel would show as a receiver position different from pos0.
    ASSERT_EQ(ctrl_move_fast_xyza_cnt(cnt0[0], cnt0[1], cnt0[2], cnt0[3], sp), 0);
    ASSERT_GT(rig.run(400000), 0) << "tick budget exhausted";
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(ctrl_get_axis_count(n), cnt0[n]) << n;
      EXPECT_EQ(rig.be.pos[n], pos0[n]) << n;
    }
    expect_clean(rig);
  }
}

}  // namespace
