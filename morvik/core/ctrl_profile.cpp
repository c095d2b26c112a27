// ctrl_profile - speed profiles: the trapezoid that paces every moving axis.
//
// A profile is advanced once per tick in exact integer arithmetic: a 64-bit
// speed accumulator (speed x clockbase) gains the acceleration each tick, and
// a phase accumulator gains the current rate and yields an event (a half
// step) each time it passes clockbase / 2. So v Hz gives 2v events per
// second and the highest rate, clockbase / 2, one event per tick. Linked
// moves run the same profile in um/min and convert the path speed into the
// step rate of the current record's master axis every tick; that rate is
// clamped to clockbase / 2 as well, or the phase would run away and the axis
// would overshoot its deceleration.
//
// Where deceleration begins is decided before the move: by formula for
// single axes, by simulating the ramp ticks for linked segments. The
// simulation stops as soon as the outcome is decided, and is skipped when a
// closed-form lower bound of the steps a ramp covers already exceeds the
// segment: the short chords of arcs are decided without a single tick.
#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl_internal.h"
#include "morvik/core/debuglog.h"

using namespace ctrl_detail;

namespace {

constexpr std::int32_t kMinSpeed = 10;

// Steps covered while the speed ramps between lo and hi at rate (Hz/s), by
// the whole-millisecond formula the single-axis planner has always used.
std::int64_t ramp_steps(std::int32_t lo, std::int32_t hi, std::uint32_t rate) {
  std::uint32_t r = rate ? rate : 1;
  std::int64_t t = static_cast<std::int32_t>((static_cast<std::int64_t>(hi - lo) * 1000) / r);  // ms
  return (t * lo + t * (hi - lo) / 2) / 1000;
}

}  // namespace

std::uint32_t ctrl_decel_start_count(std::uint32_t total, std::int32_t start, std::int32_t top, std::int32_t end,
                                     std::uint32_t acc, std::uint32_t dec) {
  if (end >= top || total == 0) return 0;
  std::int64_t a = 0;
  if (start < top) a = ramp_steps(start, top, acc);
  DebugPrint("%d[hz] to %d[hz] : accel_pulsecount = %d\n", start, top, static_cast<int>(a));
  std::int64_t d = ramp_steps(end, top, dec);
  DebugPrint("%d[hz] to %d[hz] : accel_pulsecount = %d\n", top, end, static_cast<int>(d));
  std::int64_t c = static_cast<std::int64_t>(total) - a - d;
  DebugPrint("const speed pulsecount = %d\n", static_cast<int>(c));
  if (c < 0) {
    std::uint64_t sum = static_cast<std::uint64_t>(acc) + dec;
    if (sum == 0) return total / 2;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(total) * dec / sum);
  }
  return static_cast<std::uint32_t>(a + c);
}

void ctrl_profile_setup(SpeedProfile& p, int axis, std::uint32_t pulses, std::int32_t start, std::int32_t top,
                        std::int32_t end, std::uint32_t acc, std::uint32_t dec) {
  std::uint32_t cb = g_motion.clockbase;
  std::int32_t half = static_cast<std::int32_t>(cb / 2);
  p.axis = axis;
  DebugPrint("        axis=%d,begin=%d[Hz],top=%d[Hz],end=%d[Hz],clockbase=%d\n", axis, start, top, end,
             static_cast<int>(cb));
  if (start > half) {
    start = half;
    DebugPrint("warning: begin speed over %d\n", half);
  }
  if (top > half) {
    top = half;
    DebugPrint("warning: top speed over %d\n", half);
  }
  if (end > half) {
    end = half;
    DebugPrint("warning: end speed over %d\n", half);
  }
  if (start < kMinSpeed) {
    start = kMinSpeed;
    DebugPrint("warning: begin speed under %d\n", kMinSpeed);
  }
  // A top speed of 0 would never reach a target.
  if (top < kMinSpeed) {
    top = kMinSpeed;
    DebugPrint("warning: top speed under %d\n", kMinSpeed);
  }
  if (end < 1) {
    end = kMinSpeed;
    DebugPrint("warning: end speed under %d\n", kMinSpeed);
  }
  p.acc = acc ? acc : 1;
  p.dec = dec ? dec : 1;
  p.start = start;
  p.top = top;
  p.end = end;
  p.clockbase = cb;
  p.half = cb / 2;
  std::uint32_t slow = ctrl_decel_start_count(pulses, start, top, end, acc, dec);
  p.slow_half = std::uint64_t{slow} * 2;
  p.remain_half = std::uint64_t{pulses} * 2;
  p.linked = false;
  DebugPrint("        axis=%d, drivepulse = %d, slow_count = %d\n", axis, static_cast<int>(p.remain_half),
             static_cast<int>(p.slow_half));
}

void ctrl_profile_restart(SpeedProfile& p) {
  p.decel = false;
  p.stop_req = false;
  p.finished = false;
  p.current = p.start;
  p.speed_acc = std::int64_t{p.start} * p.clockbase;
  p.target = p.top;
  p.events = 0;
}

void ctrl_profile_stop(SpeedProfile& p) { p.stop_req = true; }

void ctrl_profile_from_segment(SpeedProfile& p, int axis, const polydatalist& s) {
  p.axis = axis;
  p.acc = s.acc ? s.acc : 1;
  p.dec = s.dec ? s.dec : 1;
  p.start = s.start;
  p.top = s.top;
  p.end = s.end;
  p.clockbase = g_motion.clockbase;
  p.half = g_motion.clockbase / 2;
  p.slow_half = s.slow_count * 2;
  p.remain_half = s.drive_pulses * 2;
  p.linked = true;
}

// Part of the pulse word's budget; see bench_motion.
bool ctrl_profile_tick(SpeedProfile& p) {
  p.event = false;
  if (p.finished) return false;
  if (p.current < p.target) {
    p.speed_acc += p.acc;
    p.current = static_cast<std::int32_t>(p.speed_acc / p.clockbase);
    if (p.current >= p.target) {
      p.current = p.target;
      DebugPrint("detect accel end point(axis%d, speed=%d,pulsecount=%d)\n", p.axis, p.current,
                 static_cast<int>(p.events));
    }
  } else if (p.current > p.target) {
    p.speed_acc -= p.dec;
    p.current = static_cast<std::int32_t>(p.speed_acc / p.clockbase);
    if (p.current <= p.target) {
      p.current = p.target;
      DebugPrint("detect deaccel end point(axis%d, speed=%d,pulsecount=%d)\n", p.axis, p.current,
                 static_cast<int>(p.events));
      if (p.decel && p.remain_half == 0) {
        DebugPrint("deaccel complete axis%d\n", p.axis);
        p.finished = true;
      }
      if (p.stop_req) {
        p.finished = true;
        DebugPrint("cancel complete axis%d\n", p.axis);
      }
      if (p.finished) return false;
    }
  }
  std::int64_t half = p.half;
  std::int64_t inc;
  if (p.linked) {
    inc = linked_increment(p.current, p.master_um, p.path_len, p.unit_physical, p.unit_logical, 10, half);
  } else {
    inc = std::min<std::int64_t>(p.current, half);
  }
  p.phase += inc;
  if (p.phase >= half) {
    p.phase -= half;
    p.event = true;
    ++p.events;
    if (p.slow_half && --p.slow_half == 0) {
      p.decel = true;
      DebugPrint("deaccel start(axis%d, pulsecount=%d)\n", p.axis, static_cast<int>(p.events));
    }
    if (p.remain_half && --p.remain_half == 0) {
      p.finished = true;
      DebugPrint("drive complete(axis%d, speed=%d,pulsecount=%d)\n", p.axis, p.current, static_cast<int>(p.events));
    }
  }
  if (p.decel || p.stop_req) {
    p.target = p.end;
    if (p.current <= p.end && (p.remain_half == 0 || p.stop_req)) p.finished = true;
  }
  return p.event;
}

// ---- linked segments --------------------------------------------------------------

namespace {

struct Units4 {
  std::uint32_t physical[CTRL_AXES];
  std::uint32_t logical[CTRL_AXES];
};

Units4 current_units() {
  Units4 u{};
  for (int i = 0; i < CTRL_AXES; ++i) ctrl_get_resolution(i, &u.physical[i], &u.logical[i]);
  return u;
}

// Ceiling of a non-negative value below 2^62, without a library call.
inline double ceil_pos(double x) {
  if (x >= 4.0e18) return x;
  const double t = static_cast<double>(static_cast<std::int64_t>(x));
  return t < x ? t + 1.0 : t;
}

// Events of one ramp simulation, walking the records forward (dir +1) or
// backward (dir -1). Each tick the accumulator moves by rate and the phase
// gains the record's step rate at the current speed; the ramp ends at the
// first tick whose accumulator reaches stop_acc. Gives up (returns false) as
// soon as `limit` events are exceeded, which decides the segment without the
// rest of the ramp.
//
// The ticks are taken in runs over which the rate does not change (the
// speed moves by a fraction of a count per second each tick), ending early
// at a record change or at the event that exceeds the limit, so the result
// is the one of ticking one by one at a fraction of the cost.
bool simulate_ramp(std::int64_t acc, std::int64_t rate, std::int64_t stop_acc, const polydata* recs, int first,
                   int last, int dir, std::int64_t lo, std::uint32_t cb, const Units4& u, std::uint64_t limit,
                   std::uint64_t& events, std::int64_t& final_acc) {
  const std::int64_t half = cb / 2;
  const std::int64_t max_cur = stop_acc / cb + 1;
  std::int64_t phase = 0;
  int ri = dir > 0 ? first : last;
  std::uint64_t in_rec = 0;
  int est_rec = -1;
  double um_per_count = 0.0, speed_per_um = 0.0;  // of the current record's master axis
  events = 0;
  for (;;) {
    const std::int64_t acc1 = acc + rate;
    if (acc1 >= stop_acc) break;
    const polydata& r = recs[ri];
    const int m = r.master_axis;
    const std::int32_t mu = static_cast<std::int32_t>(r.master_um);
    auto incr = [&](std::int64_t c) {
      return linked_increment(static_cast<std::int32_t>(c), mu, r.path_len, u.physical[m], u.logical[m], lo, half);
    };
    if (ri != est_rec) {
      est_rec = ri;
      const bool moving = mu > 0 && r.path_len > 0.0 && u.logical[m] > 0;
      um_per_count = moving ? static_cast<double>(u.physical[m]) / u.logical[m] : 0.0;
      speed_per_um = moving ? 60.0 * r.path_len / mu : 0.0;
    }
    const std::int64_t cur1 = acc1 / cb;
    const std::int64_t inc = incr(cur1);
    // The first speed whose rate is higher, estimated; where the rate changes
    // within a few ticks anyway, one tick at a time is cheaper.
    std::int64_t c = max_cur + 1;
    if (inc < half && speed_per_um > 0.0) {
      const double est = ceil_pos(ceil_pos(static_cast<double>(inc + 1) * um_per_count) * speed_per_um);
      if (est < static_cast<double>(max_cur)) c = static_cast<std::int64_t>(est);
    }
    if (c <= max_cur && (c - cur1) * cb <= 8 * rate) {
      acc = acc1;
      phase += inc;
      if (phase >= half) {
        phase -= half;
        ++events;
        if (events > limit) {
          final_acc = acc;
          return false;
        }
        if (++in_rec >= std::uint64_t{r.master_count} * 2 && ri + dir >= first && ri + dir <= last) {
          ri += dir;
          in_rec = 0;
        }
      }
      continue;
    }
    // Ticks k = 1..n from here all have the accumulator below stop_acc ...
    std::int64_t n = (stop_acc - acc + rate - 1) / rate - 1;
    // ... and the same rate: up to the first speed whose rate is higher.
    if (c <= max_cur) {
      if (c <= cur1) c = cur1 + 1;
      int guard = 0;
      while (c - 1 > cur1 && incr(c - 1) > inc && ++guard < 64) --c;
      while (c <= max_cur && incr(c) <= inc && ++guard < 64) ++c;
      if (guard >= 64) c = cur1 + 1;  // estimate far off: one tick
      if (c <= max_cur) n = std::min(n, (c * cb - acc + rate - 1) / rate - 1);
    }
    // ... and up to the event that leaves the record or exceeds the limit.
    const bool has_next = ri + dir >= first && ri + dir <= last;
    std::uint64_t need = limit + 1 - events;
    if (has_next) need = std::min<std::uint64_t>(need, std::uint64_t{r.master_count} * 2 - in_rec);
    if (inc > 0) {
      const std::int64_t k = (static_cast<std::int64_t>(need) * half - phase + inc - 1) / inc;
      n = std::min(n, k);
    }
    if (n < 1) n = 1;
    const std::int64_t total = phase + n * inc;
    const std::int64_t e = total / half;
    phase = total - e * half;
    events += static_cast<std::uint64_t>(e);
    acc += n * rate;
    if (events > limit) {
      final_acc = acc;
      return false;
    }
    in_rec += static_cast<std::uint64_t>(e);
    if (has_next && in_rec >= std::uint64_t{r.master_count} * 2) {
      ri += dir;
      in_rec = 0;
    }
  }
  final_acc = acc + rate;
  return true;
}

// A lower bound of the phase a ramp gathers in `ticks` ticks from
// accumulator acc0 at `rate` per tick, for any record of the segment:
// kappa = the smallest counts-per-um factor times um/s per um/min, lam = the
// largest counts per um. Each tick adds at least max(lo, min(half,
// kappa x (speed - 1) - lam - 1)), a straight line in the tick number, so the
// sum has a closed form.
double phase_lower_bound(std::int64_t acc0, std::int64_t rate, std::int64_t ticks, double kappa, double lam,
                         std::int64_t lo, std::uint32_t cb) {
  if (ticks <= 0 || kappa <= 0.0) return 0.0;
  const double half = cb / 2;
  const double beta = kappa * static_cast<double>(rate) / cb;
  const double alpha = kappa * (static_cast<double>(acc0) / cb - 1.0) - lam - 1.0;
  const double t = static_cast<double>(ticks);
  const double lod = static_cast<double>(lo);
  // i in 1..n_lo: at most lo; n_lo+1..i_hi-1: on the line; i_hi..ticks: half.
  double n_lo = std::floor((lod - alpha) / beta);
  n_lo = std::clamp(n_lo, 0.0, t);
  double i_hi = std::ceil((half - alpha) / beta);
  i_hi = std::clamp(i_hi, n_lo + 1.0, t + 1.0);
  const double m0 = n_lo + 1.0, m1 = i_hi - 1.0;
  double mid = 0.0;
  if (m1 >= m0) mid = (m1 - m0 + 1.0) * alpha + beta * (m0 + m1) * (m1 - m0 + 1.0) / 2.0;
  const double sum = n_lo * lod + mid + (t - i_hi + 1.0) * half;
  return sum - 2.0 * half - 1e-9 * std::fabs(sum);  // rounding margin
}

}  // namespace

void ctrl_segment_prepare(polydatalist& s, const polydata* recs) {
  const std::uint32_t cb = g_motion.clockbase;
  const std::int64_t end = std::max<std::int32_t>(s.end, kMinSpeed);
  const std::int64_t top = s.top;
  std::uint64_t total = 0;
  for (int i = 0; i < s.nrec; ++i) total += recs[s.first + i].master_count;
  s.drive_pulses = total;
  const int first = s.first, last = s.first + s.nrec - 1;
  const Units4 u = current_units();
  const std::int64_t acc_rate = s.acc ? s.acc : 1;
  const std::int64_t dec_rate = s.dec ? s.dec : 1;

  // Bounds of the step rate over the records, for deciding a ramp without
  // simulating it.
  double kappa = 1e300, lam = 0.0;
  for (int i = first; i <= last; ++i) {
    const polydata& r = recs[i];
    const int m = r.master_axis;
    const double cpu = static_cast<double>(u.logical[m]) / u.physical[m];
    const double f = r.path_len > 0.0 ? r.master_um / r.path_len / 60.0 : 0.0;
    kappa = std::min(kappa, f * cpu * (1.0 - 1e-9));
    lam = std::max(lam, cpu);
  }
  auto surely_more = [&](std::int64_t acc0, std::int64_t rate, std::int64_t stop_acc, std::int64_t lo,
                         std::uint64_t limit) {
    const std::int64_t ticks = (stop_acc - acc0 + rate - 1) / rate - 1;  // before the stopping tick
    return phase_lower_bound(acc0, rate, ticks, kappa, lam, lo, cb) >=
           static_cast<double>(limit + 1) * static_cast<double>(cb / 2);
  };

  // Once acceleration and deceleration steps exceed the total, the slow count
  // no longer depends on them.
  bool overlap = false;
  std::uint64_t a = 0, d = 0;
  std::int64_t final_acc = top * cb;  // without acceleration the ramp down ends at the top speed
  if (s.start < top && total > 0 && surely_more(std::int64_t{s.start} * cb, acc_rate, top * cb, 0, 2 * total + 1)) {
    overlap = true;
  } else if (s.start < top && total > 0) {
    std::uint64_t events = 0;
    std::int64_t fa = 0;
    bool done = simulate_ramp(std::int64_t{s.start} * cb, acc_rate, top * cb, recs, first, last, +1, 0, cb, u,
                              2 * total + 1, events, fa);
    a = events / 2;
    if (!done) overlap = true;
    else final_acc = fa;
  }
  if (!overlap && end < top && total > 0 &&
      surely_more(end * cb, dec_rate, final_acc, 10, 2 * (total - std::min(a, total)) + 1)) {
    overlap = true;
  } else if (!overlap && end < top && total > 0) {
    std::uint64_t events = 0;
    std::int64_t fa = 0;
    std::uint64_t limit = 2 * (total - std::min(a, total)) + 1;
    bool done = simulate_ramp(end * cb, dec_rate, final_acc, recs, first, last, -1, 10, cb, u, limit, events, fa);
    d = events / 2;
    if (!done) overlap = true;
  }
  std::int64_t c = static_cast<std::int64_t>(total) - static_cast<std::int64_t>(a) - static_cast<std::int64_t>(d);
  if (overlap || c < 0) {
    s.slow_count = total * static_cast<std::uint64_t>(dec_rate) / static_cast<std::uint64_t>(acc_rate + dec_rate);
  } else {
    s.slow_count = a + static_cast<std::uint64_t>(c);
  }
}
