// motioncheck - drives the pulse generator tick by tick in virtual time and
// checks that the engine never loses a step.
//
// A fake back end stands behind the motion core: it receives every pulse
// word, optionally through a queue of `latency` words (the stream ring), and
// counts rising step edges per axis, signed by the direction bit, leaving
// out the steps that carry the do-not-count bit. Its positions and last
// directions are what the motion core reads back, so resynchronisation and
// backlash decisions meet the same lag they meet on a real ring.
//
// The checker watches every word: pulse shape (direction never changes
// while a step is high, no bits the move does not own, edges at least two
// ticks apart), speed (never faster than the axis's top speed allows, one
// tick of quantisation), acceleration (successive step rates change by at
// most the configured rate over their time, plus quantisation), and for
// linked moves that every axis stays within one count of the straight line
// of its current record and that all axes finish each record together.
// Failures are collected with the tick where they happened; a test prints
// the first few.
//
// Everything runs on the test's thread, no clocks, no sleeps. Include this
// header from any test that moves the machine through the motion core.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/tests/engine_globals.h"

namespace motioncheck {

constexpr int kAxes = CTRL_AXES;
constexpr std::uint32_t kGeneratorBits = 0x0F0000FFu;

// ---- fake back end ---------------------------------------------------------------

struct FakeBackend {
  // What the receiver has output (counted steps) and the direction of its
  // last step per axis: -1, 0 (none yet), +1.
  std::int32_t pos[kAxes] = {};
  std::int32_t raw[kAxes] = {};  // counted and uncounted steps
  std::int32_t last_dir[kAxes] = {};
  std::uint32_t prev_word = 0;
  std::deque<std::uint32_t> queue;
  std::size_t latency = 0;

  int start_result = 0;
  int starts = 0, stops = 0, suspends = 0, resumes = 0;
  std::uint32_t alarm_mask = 0;
  std::vector<std::uint32_t> clear_masks;
  std::vector<std::string> calls;  // slot names in call order
  bool in_tick = false;
  int calls_in_tick = 0;

  // Output of one word by the receiver.
  void output(std::uint32_t w) {
    for (int n = 0; n < kAxes; ++n) {
      const std::uint32_t step = 1u << (2 * n);
      if ((w & step) && !(prev_word & step)) {
        const int d = (w & (step << 1)) ? -1 : 1;
        raw[n] += d;
        last_dir[n] = d;
        if (!(w & (1u << (24 + n)))) pos[n] += d;
      }
    }
    prev_word = w;
  }
  void push(std::uint32_t w) {
    queue.push_back(w);
    while (queue.size() > latency) {
      output(queue.front());
      queue.pop_front();
    }
  }
  void drain() {
    while (!queue.empty()) {
      output(queue.front());
      queue.pop_front();
    }
  }
  void discard() { queue.clear(); }
  void note(const char* name) {
    calls.emplace_back(name);
    if (in_tick) ++calls_in_tick;
  }

  BackendTable table() const;
};

inline FakeBackend* g_fake = nullptr;

inline BackendTable FakeBackend::table() const {
  BackendTable t{};
  t.BackendOpen = [](std::uint32_t) { return 0; };
  t.BackendClose = []() {};
  t.BackendStart = [](std::uint32_t) {
    g_fake->note("Start");
    ++g_fake->starts;
    return g_fake->start_result;
  };
  t.BackendStop = []() {
    g_fake->note("Stop");
    ++g_fake->stops;
    return 0;
  };
  t.BackendSuspend = []() {
    ++g_fake->suspends;
    if (g_fake->in_tick) ++g_fake->calls_in_tick;
    return true;
  };
  t.BackendResume = []() {
    g_fake->note("Resume");
    ++g_fake->resumes;
    return true;
  };
  t.BackendSetEmergency = []() {
    g_fake->note("SetEmergency");
    return true;
  };
  t.BackendClearEmergency = [](std::uint32_t m) {
    g_fake->note("ClearEmergency");
    g_fake->clear_masks.push_back(m);
    return true;
  };
  t.BackendGetPosition = [](std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
    g_fake->note("GetPosition");
    std::int32_t* o[kAxes] = {x, y, z, a};
    for (int n = 0; n < kAxes; ++n)
      if (o[n]) *o[n] = g_fake->pos[n];
    return true;
  };
  t.BackendSetPosition = [](std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a) {
    g_fake->note("SetPosition");
    g_fake->pos[0] = x;
    g_fake->pos[1] = y;
    g_fake->pos[2] = z;
    g_fake->pos[3] = a;
    return true;
  };
  t.BackendIsRunning = []() { return false; };
  t.BackendSetFastTiming = [](bool) {
    g_fake->note("SetFastTiming");
    return true;
  };
  t.BackendSetAlarmMask = [](std::uint32_t m) {
    g_fake->note("SetAlarmMask");
    g_fake->alarm_mask = m;
    return true;
  };
  t.BackendSetInputInvert = [](std::uint32_t) {
    g_fake->note("SetInputInvert");
    return true;
  };
  t.BackendSetLimitInvert = [](bool) {
    g_fake->note("SetLimitInvert");
    return true;
  };
  t.BackendSpindle = [](bool, bool, std::uint32_t) {
    g_fake->note("Spindle");
    return true;
  };
  t.BackendSetTouch = [](std::uint32_t) {
    g_fake->note("SetTouch");
    return true;
  };
  t.BackendGetTouch = [](std::uint32_t* tr, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                         std::int32_t* b, std::int32_t* c) {
    g_fake->note("GetTouch");
    if (tr) *tr = 0x40000;
    std::int32_t* o[6] = {x, y, z, a, b, c};
    for (int n = 0; n < 6; ++n)
      if (o[n]) *o[n] = n + 1;
    return true;
  };
  t.BackendGetRawInputs = [](std::uint32_t* b) {
    g_fake->note("GetRawInputs");
    if (b) *b = 0x15;
    return true;
  };
  t.BackendGetStreamInfo = [](std::uint32_t* r, std::uint32_t* s, std::uint32_t* f) {
    g_fake->note("GetStreamInfo");
    if (r) *r = 10000;
    if (s) *s = 409600;
    if (f) *f = 409600;
    return true;
  };
  t.BackendGetLastDirection = [](int axis, std::int32_t* d) {
    g_fake->note("GetLastDirection");
    if (axis < 0 || axis >= kAxes) return false;
    if (d) *d = g_fake->last_dir[axis];
    return true;
  };
  return t;
}

// ---- checker ---------------------------------------------------------------------

struct AxisLimits {
  double top_hz = 0;   // 0: speed not checked
  double rate_hz_s = 0;  // largest acceleration or deceleration; 0: not checked
};

struct Failure {
  long tick;
  std::string what;
};

class Checker {
 public:
  std::uint32_t clockbase = 10000;
  std::uint32_t owned = 0xFF;          // step/direction bits the moves may use
  std::uint32_t nocount_allowed = 0;   // do-not-count bits the moves may use
  AxisLimits limits[kAxes];
  std::vector<Failure> failures;
  // Rising edges per axis: tick and direction.
  struct Edge {
    long tick;
    int dir;
  };
  std::vector<Edge> edges[kAxes];

  void fail(long tick, std::string what) {
    if (failures.size() < 50) failures.push_back({tick, std::move(what)});
  }

  void word(long tick, std::uint32_t w) {
    if (w & ~kGeneratorBits) fail(tick, "bits outside the generator's: " + hex(w));
    const std::uint32_t axis_bits = w & 0xFF;
    if (axis_bits & ~owned & 0x55) fail(tick, "step on an axis the move does not own: " + hex(w));
    if ((w >> 24) & 0xF & ~nocount_allowed) fail(tick, "unexpected do-not-count bit: " + hex(w));
    for (int n = 0; n < kAxes; ++n) {
      const std::uint32_t step = 1u << (2 * n), dir = step << 1;
      if ((prev_ & step) && ((prev_ ^ w) & dir)) fail(tick, "direction changed while step high, axis " + num(n));
      if ((w & step) && !(prev_ & step)) {
        const int d = (w & dir) ? -1 : 1;
        std::vector<Edge>& e = edges[n];
        if (!e.empty()) {
          const long gap = tick - e.back().tick;
          if (gap < 2) fail(tick, "two steps within one tick pair, axis " + num(n));
          if (limits[n].top_hz > 0) {
            const double min_gap = std::floor(clockbase / limits[n].top_hz) - 1;
            if (gap < min_gap) fail(tick, "axis " + num(n) + " faster than its top speed, gap " + num(gap));
          }
        }
        e.push_back({tick, d});
      }
    }
    prev_ = w;
  }

  // Successive step rates of each axis change by at most its rate over their
  // time plus one tick of quantisation at either end.
  void check_acceleration(int n) { check_rate_changes(n, limits[n].rate_hz_s, 0, LONG_MAX); }

  // The same for the edges of axis n between two ticks, at `rate` Hz/s. The
  // rate is measured over windows of a few steps, so that the one-tick
  // quantisation of each edge stays small against the change it checks.
  void check_rate_changes(int n, double rate, long from_tick, long to_tick) {
    if (rate <= 0) return;
    constexpr std::size_t kWindow = 6;
    std::vector<Edge> e;
    for (const Edge& x : edges[n])
      if (x.tick > from_tick && x.tick <= to_tick) e.push_back(x);  // the record's own steps
    double prev_r = 0, prev_t = 0;
    long prev_end = -1;
    for (std::size_t i = 0; i + kWindow < e.size(); i += kWindow) {
      const Edge &a = e[i], &b = e[i + kWindow];
      bool same_dir = true;
      for (std::size_t j = i; j < i + kWindow; ++j) same_dir = same_dir && e[j].dir == e[j + 1].dir;
      const double t = static_cast<double>(b.tick - a.tick);  // ticks of kWindow steps
      const double r = kWindow * clockbase / t;
      if (same_dir && prev_end == a.tick && prev_r > 0) {
        const double quant = prev_r / std::max(1.0, prev_t - 1.0) + r / std::max(1.0, t - 1.0);
        const double allowed = rate * (prev_t + t) / 2.0 / clockbase + quant;
        if (std::fabs(r - prev_r) > allowed + 1e-9)
          fail(b.tick, "axis " + num(n) + " rate jumps " + num(static_cast<long>(prev_r)) + " -> " +
                           num(static_cast<long>(r)) + " Hz");
      }
      prev_r = same_dir ? r : 0;
      prev_t = t;
      prev_end = b.tick;
    }
  }

  // After a cancel at `tick`, the axis only slows down (one tick of slack).
  void check_slowing(int n, long tick) {
    const std::vector<Edge>& e = edges[n];
    long prev_gap = -1;
    for (std::size_t i = 1; i < e.size(); ++i) {
      if (e[i - 1].tick < tick) continue;
      const long gap = e[i].tick - e[i - 1].tick;
      if (prev_gap > 0 && gap < prev_gap - 1) fail(e[i].tick, "axis " + num(n) + " speeds up after the cancel");
      prev_gap = gap;
    }
  }

  long last_edge(int n) const { return edges[n].empty() ? -1 : edges[n].back().tick; }
  long edges_after(int n, long tick) const {
    long c = 0;
    for (const Edge& x : edges[n])
      if (x.tick > tick) ++c;
    return c;
  }
  void clear_edges() {
    for (auto& e : edges) e.clear();
  }

  std::string report() const {
    std::string s;
    for (std::size_t i = 0; i < failures.size() && i < 8; ++i)
      s += "tick " + num(failures[i].tick) + ": " + failures[i].what + "\n";
    return s;
  }

  static std::string num(long v) { return std::to_string(v); }
  static std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
  }

 private:
  std::uint32_t prev_ = 0;
};

// Follows a planned linked move record by record on the receiver's raw
// steps: every axis within one count of the record's straight line, and
// every axis at the record's end in the word in which its master axis ends.
class LineFollower {
 public:
  void start(const PolyHolder& h, const std::int32_t raw[kAxes]) {
    recs_.clear();
    segs_.clear();
    spans_.clear();
    for (const polydatalist& s : h.segs) {
      if (s.drive_pulses == 0) continue;
      for (int i = 0; i < s.nrec; ++i) {
        recs_.push_back(&h.recs[s.first + i]);
        segs_.push_back(&s);
      }
    }
    idx_ = 0;
    begin_ = -1;
    for (int n = 0; n < kAxes; ++n) base_[n] = raw[n];
  }
  std::size_t done() const { return idx_; }

  // The master axis of each finished record changes its step rate by at
  // most the segment's path acceleration, converted to its steps.
  void check_master_ramps(Checker& c) const {
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      const polydata& r = *recs_[i];
      const polydatalist& s = *segs_[i];
      if (r.path_len <= 0) continue;
      std::uint32_t ph = 1000, lg = 1000;
      ctrl_get_resolution(r.master_axis, &ph, &lg);
      const double per_um_min = r.master_um / r.path_len / 60.0 * lg / ph;
      c.check_rate_changes(r.master_axis, std::max(s.acc, s.dec) * per_um_min, spans_[i].first, spans_[i].second);
    }
  }
  std::size_t total() const { return recs_.size(); }

  void word(long tick, const std::int32_t raw[kAxes], Checker& c) {
    while (idx_ < recs_.size()) {
      const polydata& r = *recs_[idx_];
      const int m = r.master_axis;
      const std::int64_t pm = std::llabs(std::int64_t{raw[m]} - base_[m]);
      bool all_end = true;
      for (int n = 0; n < kAxes; ++n) {
        const std::int64_t moved = std::int64_t{raw[n]} - base_[n];
        const std::int64_t want_sign = r.sign[n];
        if (moved != 0 && (moved > 0 ? 1 : -1) != want_sign)
          c.fail(tick, "axis " + Checker::num(n) + " moves against its record " + Checker::num(static_cast<long>(idx_)));
        const double ideal = static_cast<double>(r.count[n]) * static_cast<double>(pm) / r.master_count;
        if (std::fabs(std::llabs(moved) - ideal) > 1.0 + 1e-9)
          c.fail(tick, "axis " + Checker::num(n) + " off the line of record " + Checker::num(static_cast<long>(idx_)) +
                           " by " + Checker::num(static_cast<long>(std::llabs(moved) - ideal)));
        if (std::llabs(moved) != r.count[n]) all_end = false;
      }
      if (pm == r.master_count && !all_end)
        c.fail(tick, "record " + Checker::num(static_cast<long>(idx_)) + ": axes do not finish together");
      if (!all_end) return;
      spans_.push_back({begin_, tick});
      begin_ = tick;
      for (int n = 0; n < kAxes; ++n) base_[n] = raw[n];
      ++idx_;
    }
  }

 private:
  std::vector<const polydata*> recs_;
  std::vector<const polydatalist*> segs_;
  std::vector<std::pair<long, long>> spans_;  // ticks at which each record began and ended
  long begin_ = -1;
  std::size_t idx_ = 0;
  std::int32_t base_[kAxes] = {};
};

// ---- the rig -------------------------------------------------------------------------

// Installs the fake back end, a clock base and default axes, and starts the
// motion core; ends it again on destruction.
class Rig {
  EngineGlobalsGuard globals_;  // first: taken before, put back after all else

 public:
  FakeBackend be;
  Checker chk;
  LineFollower line;
  bool follow_line = false;
  std::uint32_t inputs = 0;
  std::uint32_t alarm = 0;
  long now = 0;

  explicit Rig(std::uint32_t clockbase = 10000, std::size_t latency = 0) {
    g_fake = &be;
    be.latency = latency;
    ctrl_term();
    ctrl_set_clockbase(clockbase);
    chk.clockbase = clockbase;
    for (int n = 0; n < kAxes; ++n) ctrl_set_resolution(n, 1000, 1000);
    ctrl_set_backlash(0, 0, 0, 0, 100);
    ctrl_set_axis_accel(100, 100, 100, 100);
    ctrl_enable_zadjust(false);
    BackendTable t = be.table();
    ctrl_set_driver(&t);
    ok = ctrl_init(0) == 0;
    ctrl_set_state(0);  // nothing left over from an earlier rig
  }
  ~Rig() {
    ctrl_term();
    ctrl_set_driver(nullptr);
    g_fake = nullptr;
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  bool ok = false;

  std::uint32_t tick() {
    be.in_tick = true;
    const std::uint32_t w = NextPulseWord(inputs, alarm);
    be.in_tick = false;
    if (alarm) be.discard();  // the back end empties its ring on an alarm
    else be.push(w);
    chk.word(now, w);
    // The word the receiver output now was made `latency` ticks ago.
    if (follow_line && !alarm && be.queue.size() == be.latency)
      line.word(now - static_cast<long>(be.latency), be.raw, chk);
    ++now;
    return w;
  }

  // Ticks until the motion core is idle (or stopped) and the receiver has
  // output everything; the ticks used, or -1 when the budget ran out.
  long run(long budget) {
    const long t0 = now;
    while (now - t0 < budget) {
      tick();
      if (ctrl_get_state() <= 0) {
        drain();
        return now - t0;
      }
    }
    return -1;
  }

  // Lets the receiver output what is still queued, word by word.
  void drain() {
    while (!be.queue.empty()) {
      const long made = now - static_cast<long>(be.queue.size());
      be.output(be.queue.front());
      be.queue.pop_front();
      if (follow_line) line.word(made, be.raw, chk);
    }
  }

  // Puts an axis at `count` for the motion core and the receiver alike.
  void place(int axis, std::int32_t count) {
    be.pos[axis] = be.raw[axis] = count;
    ctrl_set_axis_count(axis, count);
  }

  void start_line_check(const PolyHolder& h) {
    line.start(h, be.raw);
    follow_line = true;
  }
};

// Every rule the checker holds the pulse words to was kept.
inline void expect_clean(const Rig& rig) { EXPECT_TRUE(rig.chk.failures.empty()) << rig.chk.report(); }

// ---- prediction ------------------------------------------------------------------------

// Seconds for a single-axis profile of `steps` (Hz, Hz/s) by the continuous
// trapezoid, with the generator's clamps and its deceleration start.
inline double trapezoid_seconds(std::uint32_t steps, double v0, double vt, double ve, double acc, double dec,
                                std::uint32_t clockbase) {
  const double half = clockbase / 2;
  v0 = std::min(v0, half);
  vt = std::min(vt, half);
  ve = std::min(ve, half);
  if (v0 < 10) v0 = 10;
  if (vt < 10) vt = 10;
  if (ve < 1) ve = 10;
  const double slow = ctrl_decel_start_count(steps, static_cast<std::int32_t>(v0), static_cast<std::int32_t>(vt),
                                             static_cast<std::int32_t>(ve), static_cast<std::uint32_t>(acc),
                                             static_cast<std::uint32_t>(dec));
  double t = 0, v = v0, s = 0;
  auto ramp = [&](double to, double rate, double s_end) {
    if (s >= s_end) return;
    const double need = std::fabs(to * to - v * v) / (2 * rate);
    if (need <= s_end - s) {
      t += std::fabs(to - v) / rate;
      s += need;
      v = to;
    } else {
      const double sign = to > v ? 1 : -1;
      const double nv = std::sqrt(std::max(0.0, v * v + sign * 2 * rate * (s_end - s)));
      t += std::fabs(nv - v) / rate;
      v = nv;
      s = s_end;
      return;
    }
    if (s < s_end) {
      t += (s_end - s) / v;
      s = s_end;
    }
  };
  const double s1 = slow > 0 ? slow : steps;
  ramp(vt, vt > v ? acc : dec, s1);
  if (slow > 0) ramp(ve, ve < v ? dec : acc, steps);
  return t;
}

}  // namespace motioncheck
