// ctrl_pulse - the per-tick pulse generator.
//
// NextPulseWord is called once for every word of the stream, each word one
// timer tick. Under the motion lock it advances the speed profiles, turns
// each pair of profile events into one step (rising edge, then falling
// edge), enforces the limit inputs, turns alarms, cancels and touch stops
// into an orderly end, starts requested single-axis moves and counts every
// step it emits. Integer work only, except the one rate expression of a
// linked move; nothing is allocated and no lock but the motion lock is
// taken.
//
// Two rules keep the counters honest: a step that was counted is always
// output, even in the tick in which another axis stops the motion; and the
// direction used for backlash decisions is the one this generator emitted
// last (the back end's can lag by a whole ring of words), asked from the
// back end only when nothing has been emitted since the start or since an
// alarm threw the queued words away.
#include "morvik/core/ctrl_internal.h"
#include "morvik/core/debuglog.h"

namespace ctrl_detail {

namespace {

std::int32_t interpolated(const Axis& ax) {
  if (ax.zi_phys_end == ax.zi_phys_start) return ax.zi_log_end;
  std::int64_t v = std::int64_t{ax.zi_log_start} +
                   (std::int64_t{ax.zi_log_end} - ax.zi_log_start) * (std::int64_t{ax.phys} - ax.zi_phys_start) /
                       (std::int64_t{ax.zi_phys_end} - ax.zi_phys_start);
  return static_cast<std::int32_t>(v);
}

// Ends a move's hold on the logical position. Without Z adjustment it simply
// follows the counter: a jog never reads its position back, and a later
// Z-adjusted fast move without a Z target starts from the logical position.
void settle(Axis& ax, bool finished) {
  if (!ax.zi_active) {
    ax.logical = ax.phys;
    return;
  }
  ax.logical = finished ? ax.zi_log_end : interpolated(ax);
  ax.zi_active = false;
}


std::uint32_t held_dirs() {
  std::uint32_t w = 0;
  for (int n = 0; n < CTRL_AXES; ++n) w |= (g_motion.axis[n].out & 2u) << (2 * n);
  return w;
}

std::uint32_t compose() {
  std::uint32_t w = 0;
  for (int n = 0; n < CTRL_AXES; ++n) w |= (g_motion.axis[n].out & 3u) << (2 * n);
  return w;
}

void end_motion() {
  g_motion.state = -1;
  g_motion.linked_run = false;
  g_motion.nocount_bits = 0;
  backend_suspend();
}

bool all_idle() {
  for (const Axis& ax : g_motion.axis)
    if (ax.mode != kModeIdle) return false;
  return true;
}

int step_single(int n) {
  Axis& ax = g_motion.axis[n];
  SpeedProfile& p = ax.prof;
  if (ax.backlash_left) g_motion.nocount_bits |= nocount_bit(n);
  else g_motion.nocount_bits &= ~nocount_bit(n);
  if (!p.event) return p.finished ? kDone : kNothing;
  if (ax.toggle) {
    ax.toggle = false;
    return p.finished ? kDone : kFall;
  }
  ax.toggle = true;
  if (ax.backlash_left) --ax.backlash_left;
  return p.finished ? kDone : static_cast<StepResult>(ax.dir_code);
}

int step_linked(int n) {
  Axis& ax = g_motion.axis[n];
  const SpeedProfile& p = g_motion.axis[g_motion.master].prof;
  if (g_motion.backlash_seg) g_motion.nocount_bits |= nocount_bit(n);
  else g_motion.nocount_bits &= ~nocount_bit(n);
  if (!p.event) return p.finished ? kDone : kNothing;
  if (n == g_motion.master) ++g_motion.master_half;
  const polydata& r = g_motion.run->recs[g_motion.rec];
  ax.accum += r.count[n];
  if (ax.accum >= r.master_count) {
    ax.accum -= r.master_count;
    if (ax.toggle) {
      ax.toggle = false;
      return p.finished ? kDone : kFall;
    }
    ax.toggle = true;
    if (p.finished) return kDone;
    return r.sign[n] > 0 ? kPlus : (r.sign[n] < 0 ? kMinus : kFall);
  }
  return p.finished ? kDone : kNothing;
}

void apply(int n, int r, std::uint32_t in, std::uint32_t& rising, std::uint32_t& rising_nc) {
  Axis& ax = g_motion.axis[n];
  switch (r) {
    case kPlus:
    case kMinus: {
      const bool plus = r == kPlus;
      const std::uint32_t lim = plus ? ax.plus_mask : ax.minus_mask;
      ax.active_limit = lim;
      if (in & lim) {
        DebugPrint(plus ? "axis%d plus limit error\n" : "axis%d minus limit error\n", n);
        error_stop_locked(n, lim);
        settle(ax, false);
        resync_axis_locked(n);
        ax.out = plus ? 0u : 2u;
        return;
      }
      ax.out = plus ? 1u : 3u;
      if (!(g_motion.nocount_bits & nocount_bit(n))) ax.phys += plus ? 1 : -1;
      else rising_nc |= nocount_bit(n);
      ax.last_dir = plus ? 1 : -1;
      rising |= step_bit(n);
      return;
    }
    case kFall:
      ax.out &= ~1u;
      return;
    case kDone:
      ax.out &= ~1u;
      ax.mode = kModeIdle;
      settle(ax, true);
      g_motion.nocount_bits &= ~nocount_bit(n);
      return;
    default:
      return;
  }
}

// Starts the requested single-axis move of axis n; false when there is
// nothing to move.
bool start_single(int n) {
  Axis& ax = g_motion.axis[n];
  const std::uint32_t bit = nocount_bit(n);
  ax.backlash_left = 0;
  g_motion.nocount_bits &= ~bit;
  std::uint64_t pulses = 0;
  int sign;
  if (ax.req_dir == kReqPlus || ax.req_dir == kReqMinus) {
    sign = ax.req_dir == kReqPlus ? 1 : -1;
  } else {
    std::int64_t dist = std::int64_t{ax.req_target} - axis_count_locked(n);
    if (dist == 0) return false;
    sign = dist < 0 ? -1 : 1;
    pulses = static_cast<std::uint64_t>(dist < 0 ? -dist : dist);
  }
  if (ax.req_backlash) {
    int d = last_dir_locked(n);
    if ((d < 0 && sign > 0) || (d > 0 && sign < 0)) {
      ax.backlash_left = ax.req_backlash;
      if (pulses) pulses += ax.req_backlash;
    }
  }
  if (pulses > 0xFFFFFFFFu) {
    DebugPrint("ctrl_move_axis: axis%d distance too long, cut\n", n);
    pulses = 0xFFFFFFFFu;
  }
  ax.toggle = false;
  ax.dir_code = sign > 0 ? kDirPlus : kDirMinus;
  ax.mode = kModeSingle;
  ctrl_profile_setup(ax.prof, n, static_cast<std::uint32_t>(pulses), static_cast<std::int32_t>(ax.req_start),
                     static_cast<std::int32_t>(ax.req_top), static_cast<std::int32_t>(ax.req_end), ax.req_acc,
                     ax.req_dec);
  ctrl_profile_restart(ax.prof);
  // The axis's latched limit inputs no longer apply.
  if (g_motion.inited && g_motion.drv.BackendClearEmergency) g_motion.drv.BackendClearEmergency(~(plus_limit_bit(n) | minus_limit_bit(n)));
  return true;
}

}  // namespace

std::int32_t axis_count_locked(int n) {
  Axis& ax = g_motion.axis[n];
  if (ax.zi_active) return interpolated(ax);
  ax.logical = ax.phys;
  return ax.logical;
}

void set_state_locked(int state) {
  g_motion.stop_req.store(kStopNone, std::memory_order_relaxed);
  g_motion.latched = kStopNone;
  g_motion.stopping = false;
  g_motion.error = 0;
  g_motion.state = state;
}

void error_stop_locked(int axis, std::uint32_t bits) {
  g_motion.error |= bits;
  g_motion.linked_run = false;
  auto stop = [](int n) {
    Axis& ax = g_motion.axis[n];
    ax.out &= ~1u;
    if (ax.mode != kModeIdle) settle(ax, false);
    ax.mode = kModeIdle;
    ax.start_req = kStartNone;
    ax.backlash_left = 0;
    g_motion.nocount_bits &= ~nocount_bit(n);
  };
  if (g_motion.state != 1 && axis >= 0 && axis < CTRL_AXES) {
    stop(axis);
    return;
  }
  for (int n = 0; n < CTRL_AXES; ++n) stop(n);
  g_motion.stopping = true;
}

}  // namespace ctrl_detail

using namespace ctrl_detail;

void ctrl_set_state(int state) {
  std::lock_guard<MotionLock> lk(g_lock);
  set_state_locked(state);
}

// Measured: about 30 ns per word for a four-axis line or an arc at 100 kHz
// (bench_motion; goal under 50 ns, so a 100 kHz stream costs under 0.5%).
// Its log lines only format into the log's queue and never wait on the file
// or console, so logging costs nothing measurable: about 40 ns a word with
// the log on and off alike, on short moves whose start and ramp log a line
// every hundred words or so and whose every word also asks the state
// (bench_motion LoggingTicks). Most of a word is the motion lock's atomic
// lock and unlock, which glibc skips in a process of one thread: a bench
// without a second thread understates the engine's cost.
std::uint32_t NextPulseWord(std::uint32_t in, std::uint32_t alarm) {
  std::lock_guard<MotionLock> lk(g_lock);

  if (alarm) {
    error_stop_locked(-1, alarm);
    g_motion.state = -1;
    g_motion.linked_run = false;
    g_motion.nocount_bits = 0;
    backend_suspend();
    if (g_motion.resync) {
      g_motion.resync = false;
      for (Axis& ax : g_motion.axis) settle(ax, false);
      resync_all_locked();
      // The back end threw the queued words away: its direction is the truth.
      for (Axis& ax : g_motion.axis) ax.last_dir = kDirUnknown;
    }
    return held_dirs();
  }
  g_motion.resync = true;
  if (g_motion.touch_mode == 1 && (in & CTRL_ERR_TOUCH)) g_motion.stop_req.store(kStopTouch, std::memory_order_relaxed);

  if (g_motion.stopping) {
    end_motion();
    return held_dirs();
  }

  if (g_motion.stop_req.load(std::memory_order_relaxed) != kStopNone && g_motion.nocount_bits == 0) {
    const StopReq req = g_motion.stop_req.exchange(kStopNone, std::memory_order_acq_rel);
    if (req != kStopNone) {
      for (Axis& ax : g_motion.axis) ctrl_profile_stop(ax.prof);
      g_motion.latched = req;
    }
  }

  std::uint32_t rising = 0, rising_nc = 0;  // step and do-not-count bits emitted this tick
  if (g_motion.state >= 1) {
    for (int n = 0; n < CTRL_AXES; ++n) {
      Axis& ax = g_motion.axis[n];
      if (ax.mode == kModeSingle || ax.mode == kModeFast || (ax.mode == kModeLinked && n == g_motion.master))
        ctrl_profile_tick(ax.prof);
    }
    for (int n = 0; n < CTRL_AXES; ++n) {
      const AxisMode mode = g_motion.axis[n].mode;
      if (mode == kModeIdle) continue;
      apply(n, mode == kModeLinked ? step_linked(n) : step_single(n), in, rising, rising_nc);
    }
    if (g_motion.linked_run) advance_cursor_locked();
  }
  const std::uint32_t word = compose();

  for (int n = 0; n < CTRL_AXES; ++n) {
    Axis& ax = g_motion.axis[n];
    if (ax.active_limit & in) {
      DebugPrint("axis%d limit error(%08X)\n", n, ax.active_limit);
      error_stop_locked(n, ax.active_limit & in);
      settle(ax, false);
      resync_axis_locked(n);
      ax.active_limit = 0;
    }
  }

  if (g_motion.latched != kStopNone && all_idle())
    error_stop_locked(-1, g_motion.latched == kStopCancel ? CTRL_ERR_CANCEL : CTRL_ERR_TOUCH);

  if (g_motion.stopping) {
    // Steps emitted in this tick still go out, as counted or not; the rest
    // of the word holds.
    const std::uint32_t out = held_dirs() | rising | rising_nc;
    end_motion();
    return out;
  }

  for (int n = 0; n < CTRL_AXES; ++n) {
    Axis& ax = g_motion.axis[n];
    if (ax.start_req == kStartNone) continue;
    if (ax.mode == kModeSingle) {
      if (!ax.backlash_left && !(g_motion.nocount_bits & nocount_bit(n)) && !ax.prof.stop_req) ctrl_profile_stop(ax.prof);
    } else if (ax.mode == kModeIdle) {
      if (ax.start_req == kStartMove) start_single(n);
      ax.start_req = kStartNone;
    }
  }

  if (all_idle()) {
    g_motion.state = 0;
    g_motion.linked_run = false;
    g_motion.nocount_bits = 0;
    backend_suspend();
  }
  return word | g_motion.nocount_bits;
}
