// ctrl_move - single-axis moves (to a target or in a direction until
// stopped) and the fast move of up to four axes, each on its own profile.
//
// A single-axis move is only a request: it is written under the motion lock
// and the next tick starts it (after decelerating the axis first when it is
// still moving), so several axes can be jogged at once. A fast move writes
// all four axis records, holding the motion lock from the first write to
// the state change, so a tick never sees half a start. Both take up
// backlash when an axis reverses; the decision is made in counts, so a
// backlash too small for one count adds nothing.
#include <cinttypes>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl_internal.h"
#include "morvik/core/debuglog.h"

using namespace ctrl_detail;

namespace {

std::uint32_t backlash_um(int axis) {
  std::lock_guard<MotionLock> lk(g_lock);
  return g_motion.backlash_um[axis];
}

std::uint32_t to_counts(int axis, std::uint32_t um) {
  if (um > 0x7FFFFFFFu) um = 0x7FFFFFFFu;
  std::int32_t c = um_to_count(axis, static_cast<std::int32_t>(um));
  return c > 0 ? static_cast<std::uint32_t>(c) : 0u;
}

bool request_move(const char* fn, int axis, int dir, std::int32_t target, std::uint32_t start, std::uint32_t top,
                  std::uint32_t end, std::uint32_t acc, std::uint32_t dec) {
  if (axis < 0 || axis >= CTRL_AXES) {
    DebugPrint("%s: bad axis %d\n", fn, axis);
    return false;
  }
  if (acc == 0 || dec == 0) {
    DebugPrint("%s: acceleration or deceleration is zero (%u, %u)\n", fn, acc, dec);
    return false;
  }
  const std::uint32_t bl = to_counts(axis, backlash_um(axis));
  {
    std::lock_guard<MotionLock> lk(g_lock);
    Axis& ax = g_motion.axis[axis];
    ax.req_dir = static_cast<ReqDir>(dir);  // 1 or 2 from ctrl_move_axis_dir, 0 for a target
    ax.req_target = dir ? 0 : target;
    ax.req_start = start;
    ax.req_top = top;
    ax.req_end = end;
    ax.req_acc = acc;
    ax.req_dec = dec;
    ax.req_backlash = bl;
    ax.start_req = kStartMove;
    ax.active_limit = 0;
    if (g_motion.state > 0) return true;
    set_state_locked(2);
  }
  return backend_resume();
}

}  // namespace

bool ctrl_move_axis_um(int axis, std::int32_t target_um, std::uint32_t start, std::uint32_t top, std::uint32_t end,
                       std::uint32_t acc, std::uint32_t dec) {
  if (axis < 0 || axis >= CTRL_AXES) return false;
  return ctrl_move_axis_cnt(axis, um_to_count(axis, target_um), start, top, end, acc, dec);
}

bool ctrl_move_axis_cnt(int axis, std::int32_t target_cnt, std::uint32_t start, std::uint32_t top, std::uint32_t end,
                        std::uint32_t acc, std::uint32_t dec) {
  return request_move("ctrl_move_axis_cnt", axis, 0, target_cnt, start, top, end, acc, dec);
}

bool ctrl_move_axis_dir(int axis, int dir, std::uint32_t start, std::uint32_t top, std::uint32_t end,
                        std::uint32_t acc, std::uint32_t dec) {
  if (dir != 1 && dir != 2) {
    DebugPrint("ctrl_move_axis_dir: bad direction %d\n", dir);
    return false;
  }
  return request_move("ctrl_move_axis_dir", axis, dir, 0, start, top, end, acc, dec);
}

void ctrl_stop_axis(int axis) {
  if (axis < 0 || axis >= CTRL_AXES) return;
  std::lock_guard<MotionLock> lk(g_lock);
  if (g_motion.axis[axis].mode == kModeSingle) g_motion.axis[axis].start_req = kStartStop;
}

int ctrl_move_fast_xyza_um(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a,
                           const AxisSpeeds sp[CTRL_AXES]) {
  std::int32_t um[CTRL_AXES] = {x, y, z, a};
  std::int32_t cnt[CTRL_AXES];
  for (int n = 0; n < CTRL_AXES; ++n) {
    if (um[n] == CTRL_KEEP_POSITION) {
      cnt[n] = CTRL_KEEP_POSITION;
      continue;
    }
    // A target at the current position never moves the axis through
    // quantisation.
    std::int32_t cur = ctrl_get_axis_count(n);
    cnt[n] = um[n] == count_to_um(n, cur) ? cur : um_to_count(n, um[n]);
  }
  return ctrl_move_fast_xyza_cnt(cnt[0], cnt[1], cnt[2], cnt[3], sp);
}

int ctrl_move_fast_xyza_cnt(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a,
                            const AxisSpeeds sp[CTRL_AXES]) {
  std::int32_t tgt[CTRL_AXES] = {x, y, z, a};
  std::uint32_t bl[CTRL_AXES];
  for (int n = 0; n < CTRL_AXES; ++n) {
    if (tgt[n] != CTRL_KEEP_POSITION && (sp[n].acc == 0 || sp[n].dec == 0)) {
      DebugPrint("ctrl_move_fast_xyza_cnt: axis%d acceleration or deceleration is zero\n", n);
      return -1;
    }
    bl[n] = to_counts(n, backlash_um(n));
  }
  {
    std::lock_guard<MotionLock> lk(g_lock);
    Axis& zax = g_motion.axis[2];
    if (g_motion.zadj) {
      if (tgt[2] == CTRL_KEEP_POSITION) tgt[2] = zax.logical;
      std::int32_t xc = tgt[0] == CTRL_KEEP_POSITION ? axis_count_locked(0) : tgt[0];
      std::int32_t yc = tgt[1] == CTRL_KEEP_POSITION ? axis_count_locked(1) : tgt[1];
      std::int32_t adjusted = tgt[2] + ctrl_zadjust_offset(xc, yc);
      zax.zi_phys_start = zax.phys;
      zax.zi_phys_end = adjusted;
      zax.zi_log_start = zax.logical;
      zax.zi_log_end = tgt[2];
      tgt[2] = adjusted;
    }
    DebugPrint("ctrl_move_fast_xyza_cnt: current position %d,%d,%d,%d\n", g_motion.axis[0].phys, g_motion.axis[1].phys,
               g_motion.axis[2].phys, g_motion.axis[3].phys);
    DebugPrint("ctrl_move_fast_xyza_cnt: move to %d,%d,%d,%d\n", tgt[0], tgt[1], tgt[2], tgt[3]);
    std::int64_t dist[CTRL_AXES] = {};
    for (int n = 0; n < CTRL_AXES; ++n)
      if (tgt[n] != CTRL_KEEP_POSITION) dist[n] = std::int64_t{tgt[n]} - axis_count_locked(n);
    for (int n = 0; n < CTRL_AXES; ++n) {
      Axis& ax = g_motion.axis[n];
      ax.active_limit = 0;
      ax.backlash_left = 0;
      g_motion.nocount_bits &= ~nocount_bit(n);
    }
    static const char* const kAxisLetter = "xyza";
    for (int n = 0; n < CTRL_AXES; ++n) {
      if (dist[n] == 0) continue;
      Axis& ax = g_motion.axis[n];
      std::uint64_t pulses = static_cast<std::uint64_t>(dist[n] < 0 ? -dist[n] : dist[n]);
      if (bl[n]) {
        int d = last_dir_locked(n);
        if ((d < 0 && dist[n] > 0) || (d > 0 && dist[n] < 0)) {
          pulses += bl[n];
          ax.backlash_left = bl[n];
          DebugPrint("ctrl_move_fast_xyza_cnt: append backlash %c+%d\n", kAxisLetter[n], static_cast<int>(bl[n]));
        }
      }
      if (pulses > 0xFFFFFFFFu) pulses = 0xFFFFFFFFu;
      ax.toggle = false;
      ax.dir_code = dist[n] < 0 ? kDirMinus : kDirPlus;
      ax.mode = kModeFast;
      if (n == 2) ax.zi_active = g_motion.zadj;
      ctrl_profile_setup(ax.prof, n, static_cast<std::uint32_t>(pulses), static_cast<std::int32_t>(sp[n].start),
                         static_cast<std::int32_t>(sp[n].top), static_cast<std::int32_t>(sp[n].end), sp[n].acc,
                         sp[n].dec);
      ctrl_profile_restart(ax.prof);
    }
    set_state_locked(1);
  }
  backend_resume();
  return 0;
}
