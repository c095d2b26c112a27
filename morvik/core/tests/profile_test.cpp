// Speed profiles: the deceleration start by formula, the clamps, the tick
// (events, finishing, stops) at 10 and 100 kHz, and linked segment
// preparation, whose shortcuts (early stop, closed-form bound, runs of equal
// rate) must give exactly what the full tick-by-tick simulation gives.
#include <gtest/gtest.h>

#include <random>

#include "config_fixture.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/ctrl_internal.h"

namespace {

// The wanted value is the step, counted from the start of the move, at which deceleration begins.
// A ramp takes (top² - end²) / (2 x dec) steps: (1000² - 100²) / 2000 = 495, so a move of 5000
// slows from step 5000 - 495 = 4505.
TEST(DecelStartCount, FormulaCases) {
  struct Case {
    std::uint32_t total;
    std::int32_t start, top, end;
    std::uint32_t acc, dec;
    std::uint32_t want;
  } cases[] = {
      {5000, 100, 1000, 100, 1000, 1000, 4505},  // a = d = 495
      {500, 100, 1000, 100, 1000, 1000, 250},    // ramps overlap: total x dec / (acc + dec)
      {500, 100, 1000, 100, 1000, 3000, 375},
      {5000, 100, 1000, 1000, 1000, 1000, 0},    // end not below top: no deceleration
      {0, 100, 1000, 100, 1000, 1000, 0},
      {5000, 2000, 1000, 100, 1000, 1000, 4505},  // start above top: no acceleration steps
      {5000, 100, 1000, 100, 1, 1, 2500},         // tiny rates: ramps far longer than the move
  };
  for (const Case& c : cases)
    EXPECT_EQ(ctrl_decel_start_count(c.total, c.start, c.top, c.end, c.acc, c.dec), c.want)
        << c.total << " " << c.start << " " << c.top << " " << c.end;
}

// With both rates 0 the shared-ramp formula would be 0 / 0; the move is then split in half. With
// just one rate at 0, the test demands no more than a result within the move.
TEST(DecelStartCount, ZeroRatesNeitherDivideNorHang) {
  EXPECT_EQ(ctrl_decel_start_count(1000, 100, 1000, 100, 0, 0), 500u);
  EXPECT_LE(ctrl_decel_start_count(1000, 100, 1000, 100, 0, 100), 1000u);
  EXPECT_LE(ctrl_decel_start_count(1000, 100, 1000, 100, 100, 0), 1000u);
}

// The clock rate decides the speed clamp, so it is set before each test: a step takes two events
// and a tick gives at most one, which makes 10000 / 2 = 5000 steps/s the ceiling.
class ProfileLog : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    ctrl_set_clockbase(10000);
  }
};

TEST_F(ProfileLog, SpeedsAreClamped) {
  SpeedProfile p;
  ctrl_profile_setup(p, 0, 100, 100, 8000, 100, 1000, 1000);
  EXPECT_EQ(p.top, 5000);
  EXPECT_NE(take_log().find("warning: top speed over 5000\n"), std::string::npos);

  ctrl_profile_setup(p, 1, 100, 0, 0, 0, 1000, 1000);
  EXPECT_EQ(p.start, 10);
  EXPECT_EQ(p.top, 10);  // a top speed of 0 would never arrive
  EXPECT_EQ(p.end, 10);
  std::string log = take_log();
  EXPECT_NE(log.find("warning: begin speed under 10\n"), std::string::npos);
  EXPECT_NE(log.find("warning: end speed under 10\n"), std::string::npos);
}

// The profile counts in half steps, the formula in whole ones: 5000 pulses become 10000, and the
// deceleration start 4505 becomes 9010. The log line carries the doubled numbers too.
TEST_F(ProfileLog, SetupLogsHalfSteps) {
  SpeedProfile p;
  ctrl_profile_setup(p, 2, 5000, 100, 1000, 100, 1000, 1000);
  EXPECT_EQ(p.slow_half, 9010u);
  EXPECT_EQ(p.remain_half, 10000u);
  EXPECT_NE(take_log().find("        axis=2, drivepulse = 10000, slow_count = 9010\n"), std::string::npos);
}

struct ProfileRun {
  long ticks = 0;
  std::uint64_t events = 0;
  bool double_event = false;
  std::int32_t peak = 0;
};

// Ticks a set-up profile until it finishes (or the budget runs out).
ProfileRun run_profile(SpeedProfile& p, long budget, long stop_at = -1) {
  // The budget is what ends the loop for a profile without a pulse count, which does not finish by
  // itself.
  ProfileRun r;
  // The restart lets a caller run the same set-up profile again from its beginning.
  ctrl_profile_restart(p);
  while (!p.finished && r.ticks < budget) {
    // The stop goes in before the tick of that number, so ticks - stop_at is the length of the
    // slowing down. The default of -1 never matches, as ticks count up from 0.
    if (r.ticks == stop_at) ctrl_profile_stop(p);
    if (ctrl_profile_tick(p)) ++r.events;
    r.peak = std::max(r.peak, p.current);
    ++r.ticks;
  }
  return r;
}

TEST(Profile, RunsExactlyItsHalfStepsAtBothClockRates) {
  struct Case {
    std::uint32_t clockbase, pulses;
    std::int32_t start, top, end;
    std::uint32_t acc, dec;
  } cases[] = {
      {10000, 2000, 100, 1000, 100, 1000, 1000},
      {10000, 300, 100, 4000, 100, 20000, 20000},  // never reaches top
      {10000, 500, 1000, 200, 100, 1000, 1000},    // top below start: slows first
      {10000, 700, 5000, 5000, 5000, 1000, 1000},  // one event per tick, flat
      {100000, 3000, 500, 40000, 500, 200000, 200000},
      {100000, 1000, 10, 50000, 10, 5000000, 5000000},
  };
  // In the second case the ramp to 4000 would need (4000² - 100²) / 40000, about 400 steps, more
  // than the whole move of 300. The event count must come out exact even so.
  for (const Case& c : cases) {
    ASSERT_TRUE(ctrl_set_clockbase(c.clockbase));
    SpeedProfile p;
    ctrl_profile_setup(p, 0, c.pulses, c.start, c.top, c.end, c.acc, c.dec);
    ProfileRun r = run_profile(p, 100000000);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(r.events, 2u * c.pulses) << c.clockbase << " " << c.pulses;
    // A profile may start above its top speed, so the higher of the two is the bound.
    EXPECT_LE(r.peak, std::max(p.top, p.start));
    EXPECT_LE(r.peak, static_cast<std::int32_t>(c.clockbase / 2));
  }
  // The clock rate is not part of the profile and outlives the test; later tests count on 10 kHz.
  ctrl_set_clockbase(10000);
}

// A pulse count of 0 means no end. From 100 to 2000 Hz at 4000 Hz/s takes 4750 ticks, so both the
// 20000 ticks of the first run and the stop at tick 10000 of the second find the profile at top
// speed.
TEST(Profile, UnlimitedRunsUntilStoppedThenSlowsToItsEndSpeed) {
  ctrl_set_clockbase(10000);
  SpeedProfile p;
  ctrl_profile_setup(p, 0, 0, 100, 2000, 100, 4000, 4000);
  ProfileRun r = run_profile(p, 20000);
  EXPECT_FALSE(p.finished);
  EXPECT_EQ(p.current, 2000);
  r = run_profile(p, 100000, 10000);
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(p.current, 100);
  // 2000 Hz down to 100 Hz at 4000 Hz/s takes 0.475 s.
  EXPECT_NEAR(r.ticks - 10000, 4750, 20);
}

// ---- linked segments -------------------------------------------------------------

polydata record(std::uint32_t cx, std::uint32_t cy) {
  // The master is the axis with more counts, X on a tie. For example, 30 by 40 gives master axis
  // 1, 40 master counts and a path length of 50.
  polydata r{};
  r.count[0] = cx;
  r.count[1] = cy;
  r.dist[0] = static_cast<std::int32_t>(cx);
  r.dist[1] = static_cast<std::int32_t>(cy);
  r.sign[0] = cx ? 1 : 0;
  r.sign[1] = cy ? 1 : 0;
  r.master_axis = cy > cx ? 1 : 0;
  r.master_count = std::max(cx, cy);
  r.master_um = r.master_count;
  r.path_len = std::sqrt(double(cx) * cx + double(cy) * cy);
  return r;
}

// The full tick-by-tick simulation, without any shortcut.
std::uint64_t reference_slow_count(const polydatalist& s, const polydata* recs, std::uint32_t cb) {
  using ctrl_detail::linked_increment;
  // An end speed below 10 is raised to 10 here, since the random cases go down to 0.
  const std::int64_t half = cb / 2, top = s.top, end = std::max<std::int32_t>(s.end, 10);
  std::uint64_t total = 0;
  for (int i = 0; i < s.nrec; ++i) total += recs[s.first + i].master_count;
  const int first = s.first, last = s.first + s.nrec - 1;
  auto sim = [&](std::int64_t acc, std::int64_t rate, auto stop, int dir, std::int64_t lo, std::int64_t& fin) {
    // Speeds are kept multiplied by the clock rate, so adding the rate once a tick needs no
    // division. At 10 kHz with a rate of 50000, each tick adds 5 um/min, and 10000 ticks add
    // 50000.
    std::int64_t phase = 0;
    std::uint64_t ev = 0, in = 0;
    int ri = dir > 0 ? first : last;
    for (;;) {
      acc += rate;
      // The test comes after the speed is raised and before the phase moves, so the tick that
      // reaches the target speed adds no event.
      if (stop(acc)) break;
      const polydata& r = recs[ri];
      std::uint32_t ph, lg;
      ctrl_get_resolution(r.master_axis, &ph, &lg);
      phase += linked_increment(static_cast<std::int32_t>(acc / cb), r.master_um, r.path_len, ph, lg, lo, half);
      if (phase >= half) {
        phase -= half;
        ++ev;
        // A record is used up after two events per master count. The last one in the walking
        // direction stays in use, so a ramp longer than the segment keeps counting and shows up
        // below as a negative remainder.
        if (++in >= 2ull * r.master_count && ri + dir >= first && ri + dir <= last) {
          ri += dir;
          in = 0;
        }
      }
    }
    fin = acc;
    return ev / 2;
  };
  std::uint64_t a = 0, d = 0;
  std::int64_t fin = top * cb, unused;
  if (s.start < top) a = sim(std::int64_t{s.start} * cb, s.acc, [&](std::int64_t x) { return x / cb >= top; }, 1, 0, fin);
  // The ramp down is simulated backwards: speeding up from the end speed, from the last record
  // towards the first, until it meets the speed the ramp up really reached. That can lie slightly
  // above top, hence fin and not top.
  if (end < top) d = sim(end * cb, s.dec, [&](std::int64_t x) { return x >= fin; }, -1, 10, unused);
  std::int64_t c = static_cast<std::int64_t>(total) - static_cast<std::int64_t>(a) - static_cast<std::int64_t>(d);
  // The ramps overlap, so the steps are shared out by the rates. Otherwise a + c equals total - d,
  // the step where slowing down starts.
  if (c < 0) return total * s.dec / (s.acc + s.dec);
  return a + static_cast<std::uint64_t>(c);
}

TEST(SegmentPrepare, ShortcutsGiveTheFullSimulationsResult) {
  // The fixed seed gives the same cases on every run, so a failing case number can be found again.
  std::mt19937 rng(4711);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::uint32_t res[][2] = {{1000, 1000}, {1000, 200}, {500, 1000}, {1000, 333}};
  for (std::uint32_t cb : {10000u, 100000u}) {
    ASSERT_TRUE(ctrl_set_clockbase(cb));
    for (int k = 0; k < 200; ++k) {
      for (int i = 0; i < 2; ++i) {
        const auto& r = res[k % 3 == 0 ? pick(0, 3) : 0];
        ctrl_set_resolution(i, r[0], r[1]);
      }
      std::vector<polydata> recs;
      const int n = pick(1, 4);
      // Half the cases are short chords, which the closed-form bound decides.
      const int most = k % 2 ? 3000 : 40;
      // Y gets at least one count, so no record has an empty master axis or a path length of 0.
      for (int j = 0; j < n; ++j) recs.push_back(record(pick(0, most), pick(1, most)));
      polydatalist s{};
      s.nrec = n;
      s.first = 0;
      s.start = pick(0, 4) == 0 ? pick(60000, 400000) : pick(1000, 30000);  // sometimes above top
      s.top = pick(20000, 360000);
      s.end = pick(0, 30000);
      s.acc = static_cast<std::uint32_t>(pick(50000, 2000000));
      s.dec = static_cast<std::uint32_t>(pick(50000, 2000000));
      ctrl_segment_prepare(s, recs.data());
      EXPECT_EQ(s.slow_count, reference_slow_count(s, recs.data(), cb))
          << "cb " << cb << " case " << k << " start " << s.start << " top " << s.top << " end " << s.end;
      std::uint64_t total = 0;
      for (const polydata& r : recs) total += r.master_count;
      EXPECT_EQ(s.drive_pulses, total);
    }
  }
  for (int i = 0; i < 4; ++i) ctrl_set_resolution(i, 1000, 1000);
  ctrl_set_clockbase(10000);
}

// From 10000 to 360000 at a rate of 1 takes 350000 s, or 35 billion ticks at 100 kHz, which no
// tick-by-tick run could get through here. The ramps overlap, and equal rates split the 3000000
// steps at 1500000.
TEST(SegmentPrepare, TinyRatesAndLongSegmentsFinishQuickly) {
  ctrl_set_clockbase(100000);
  std::vector<polydata> recs = {record(2000000, 0), record(1000000, 1000000)};
  polydatalist s{};
  s.nrec = 2;
  s.start = 10000;
  s.top = 360000;
  s.end = 10000;
  s.acc = 1;  // um/min/s: a ramp of days
  s.dec = 1;
  ctrl_segment_prepare(s, recs.data());
  EXPECT_EQ(s.slow_count, 1500000u);
  s.acc = s.dec = 360000;  // a ramp of a second, simulated in runs
  ctrl_segment_prepare(s, recs.data());
  // This ramp lasts 0.97 s at a mean of about 3083 um/s, some 3000 um of path. On the diagonal
  // last record that is about 2120 master counts, so slowing starts shortly before 3000000.
  EXPECT_GT(s.slow_count, 2900000u);
  EXPECT_LT(s.slow_count, 3000000u);
  ctrl_set_clockbase(10000);
}

TEST(SegmentPrepare, StartAboveTopDeceleratesOnlyFromTheTopSpeed) {
  ctrl_set_clockbase(10000);
  std::vector<polydata> recs = {record(6000, 0)};
  polydatalist s{};
  s.nrec = 1;
  s.start = 200000;  // above top: the ramp down must end at the top speed
  s.top = 60000;
  s.end = 10000;
  s.acc = s.dec = 60000;
  ctrl_segment_prepare(s, recs.data());
  // 1000 -> 166 counts/s at 1000 counts/s^2: about 486 steps of ramp down.
  EXPECT_NEAR(static_cast<double>(s.slow_count), 6000 - 486, 12);
  EXPECT_EQ(s.slow_count, reference_slow_count(s, recs.data(), 10000));
}

}  // namespace
