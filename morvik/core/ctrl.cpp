// ctrl - the motion core's life cycle, its copy of the back-end table, the
// thin operations that forward to a back-end slot, settings, position
// queries and the Z-adjust grid.
//
// The motion lock and the alarm-mask lock are plain objects that live as
// long as the program: the back end's drive thread may already be calling
// NextPulseWord while ctrl_init runs, and may still call it while ctrl_term
// runs, so neither may ever see a lock that is being created or destroyed.
// ctrl_term stops the motion under the lock before it lets go of anything.
#include <cinttypes>
#include <cstring>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl_internal.h"
#include "morvik/core/debuglog.h"

namespace ctrl_detail {

// The two locks split this state: touch_mode and alarm_mask are written under g_alarm_lock, while
// axis counts, run state and settings are written under g_lock. No function here holds both at
// once, so there is no lock order to keep.
State g_motion;
MotionLock g_lock;
std::mutex g_alarm_lock;

// A back end without this slot is simply not suspended; nothing tells the caller so.
void backend_suspend() {
  if (g_motion.drv.BackendSuspend) g_motion.drv.BackendSuspend();
}

// Unlike the suspend above, a missing slot counts as a failure here.
bool backend_resume() { return g_motion.drv.BackendResume ? g_motion.drv.BackendResume() : false; }

// The slot delivers all four counts at once, so all are read and only the one asked for is taken
// over. If the back end cannot answer, the old counts stay. The caller holds g_lock.
void resync_axis_locked(int axis) {
  std::int32_t p[CTRL_AXES] = {};
  if (!g_motion.drv.BackendGetPosition || !g_motion.drv.BackendGetPosition(&p[0], &p[1], &p[2], &p[3])) return;
  g_motion.axis[axis].phys = p[axis];
  g_motion.axis[axis].logical = p[axis];
}

// Afterwards phys and logical are equal on every axis. A missing slot or a failed read changes
// nothing, so no axis is ever set from a half-filled answer. The caller holds g_lock.
void resync_all_locked() {
  std::int32_t p[CTRL_AXES] = {};
  if (!g_motion.drv.BackendGetPosition || !g_motion.drv.BackendGetPosition(&p[0], &p[1], &p[2], &p[3])) return;
  for (int i = 0; i < CTRL_AXES; ++i) {
    g_motion.axis[i].phys = p[i];
    g_motion.axis[i].logical = p[i];
  }
}

// The direction is cached: the back end is asked only while the value is kDirUnknown, and its
// answer is reduced to a sign, so -7 is kept as -1. A failed query is cached as 0 and not repeated
// until ctrl_init or ctrl_stream_drained marks the direction unknown again. The caller holds
// g_lock.
int last_dir_locked(int axis) {
  Axis& ax = g_motion.axis[axis];
  if (ax.last_dir == kDirUnknown) {
    std::int32_t d = 0;
    if (g_motion.drv.BackendGetLastDirection && g_motion.drv.BackendGetLastDirection(axis, &d))
      ax.last_dir = d < 0 ? -1 : (d > 0 ? 1 : 0);
    else
      ax.last_dir = 0;
  }
  return ax.last_dir;
}

}  // namespace ctrl_detail

using namespace ctrl_detail;

namespace {

// The Z-adjust grid: allocated once, with the program.
constexpr int kGrid = 1000;
// Stored row by row: cell (x, y) is at y * 1000 + x, so (2, 3) is element 3002. Being static, it
// starts out as all zeros, and neither ctrl_init nor ctrl_term clears it.
std::int16_t g_zgrid[kGrid * kGrid];

// Positions off the grid use its nearest edge cell: -5 becomes 0 and 1000 becomes 999. This keeps
// every grid access inside the array.
int clamp_index(int i) { return i < 0 ? 0 : (i > kGrid - 1 ? kGrid - 1 : i); }

bool valid_axis(int axis) { return axis >= 0 && axis < CTRL_AXES; }

}  // namespace

// ---- life cycle --------------------------------------------------------------------

int ctrl_set_driver(const BackendTable* table) {
  // The table is copied, so the caller's need not outlive this call. A null table puts a default
  // one in its place, which is why users of a slot test it before calling.
  std::lock_guard<MotionLock> lk(g_lock);
  if (table) g_motion.drv = *table;
  else g_motion.drv = BackendTable{};
  return 0;
}

bool ctrl_set_clockbase(std::uint32_t ticks_per_s) {
  // Both ends of the range are accepted. A refused rate leaves the old one and the step phases as
  // they were.
  if (ticks_per_s < 1000 || ticks_per_s > 100000) {
    DebugPrint("ctrl_set_clockbase: refused %u\n", ticks_per_s);
    return false;
  }
  std::lock_guard<MotionLock> lk(g_lock);
  // Setting the same rate again keeps the phases, so it does not disturb a step in progress.
  if (g_motion.clockbase != ticks_per_s) {
    // A step phase counted in the old rate could exceed the new half step.
    for (Axis& ax : g_motion.axis) ax.prof.phase = 0;
  }
  g_motion.clockbase = ticks_per_s;
  return true;
}

std::uint32_t ctrl_get_clockbase() { return g_motion.clockbase; }

// The order matters: the motion state is reset first, then the back end is started, then its
// counts are read, and inited is set last. Returns 0 on success and -1 when already initialized or
// when the back end does not start; after a failed start inited is still false, so the call can be
// repeated.
int ctrl_init(std::uint32_t start_param) {
  if (g_motion.inited) {
    DebugPrint("ctrl_init: already initialized\n");
    return -1;
  }
  {
    std::lock_guard<std::mutex> lk(g_alarm_lock);
    g_motion.touch_mode = 0;
    g_motion.alarm_mask = 0;
  }
  {
    std::lock_guard<MotionLock> lk(g_lock);
    g_motion.master = 0;
    g_motion.linked_run = false;
    g_motion.run = nullptr;
    g_motion.resync = true;
    for (int i = 0; i < CTRL_AXES; ++i) {
      Axis& ax = g_motion.axis[i];
      ax.plus_mask = plus_limit_bit(i);
      ax.minus_mask = minus_limit_bit(i);
      ax.active_limit = 0;
      ax.last_dir = kDirUnknown;  // asked from the back end before the first step
      // The last run's step phase counts in its clock base, which the back
      // end may have changed: left over, it would fire a burst of steps.
      ax.prof = SpeedProfile{};
    }
    g_motion.start_param = start_param;
  }
  // Called with neither lock held, because the back end's drive thread may ask for pulses while it
  // starts. A table without BackendStart is a failure: the core cannot be initialized without a
  // back end.
  if (!g_motion.drv.BackendStart || g_motion.drv.BackendStart(start_param) != 0) {
    DebugPrint("ctrl_init: BackendStart failed\n");
    return -1;
  }
  {
    // Mask and call stay under one lock, so a ctrl_set_touch_mode on another thread cannot have
    // its newer mask overwritten by an older one.
    std::lock_guard<std::mutex> lk(g_alarm_lock);
    if (g_motion.drv.BackendSetAlarmMask) g_motion.drv.BackendSetAlarmMask(g_motion.alarm_mask);
  }
  std::lock_guard<MotionLock> lk(g_lock);
  // Has to follow BackendStart, since the counts come from the running back end.
  resync_all_locked();
  for (PolyHolder& h : g_motion.holders) h = PolyHolder{};
  // Set last, so the operations guarded by CTRL_NEED_INIT refuse until the counts and holders are
  // ready.
  g_motion.inited = true;
  return 0;
}

// Also works when the core was not initialized: the motion state is cleared in any case, and only
// the position read and BackendStop depend on inited. The result is always 0.
int ctrl_term() {
  {
    std::lock_guard<MotionLock> lk(g_lock);
    // Stop whatever runs before the holders it reads go away.
    for (Axis& ax : g_motion.axis) {
      ax.mode = kModeIdle;
      ax.start_req = kStartNone;
      // Clears only the lowest bit; the other output bits keep their state.
      ax.out &= ~1u;
    }
    g_motion.linked_run = false;
    g_motion.run = nullptr;
    g_motion.nocount_bits = 0;
    // Only a busy state (above 0) drops to 0. A zero or negative state stays readable through
    // ctrl_get_state after the end.
    if (g_motion.state > 0) g_motion.state = 0;
    // Read here because the back end is still running; BackendStop comes further down.
    if (g_motion.inited) resync_all_locked();
    for (PolyHolder& h : g_motion.holders) h = PolyHolder{};
  }
  if (g_motion.inited) {
    // Cleared before BackendStop, so guarded calls that come in during the stop are already
    // refused. The stop itself runs outside g_lock, which the drive thread may still need for its
    // last calls.
    g_motion.inited = false;
    if (g_motion.drv.BackendStop) g_motion.drv.BackendStop();
  }
  return 0;
}

bool ctrl_is_inited() { return g_motion.inited; }

// ---- forwarding --------------------------------------------------------------------

#define CTRL_NEED_INIT(name)                        \
  do {                                              \
    if (!g_motion.inited) {                                \
      DebugPrint(name ": drv_inited == 0\n");       \
      return false;                                 \
    }                                               \
  } while (0)

// False has three causes: not running, not initialized, or no such slot. It does not by itself
// prove that the drive is idle.
bool ctrl_check_driver_busy() {
  CTRL_NEED_INIT("ctrl_check_driver_busy");
  return g_motion.drv.BackendIsRunning && g_motion.drv.BackendIsRunning();
}

bool ctrl_driver_timing(bool fast) {
  CTRL_NEED_INIT("ctrl_driver_timing");
  return g_motion.drv.BackendSetFastTiming && g_motion.drv.BackendSetFastTiming(fast);
}

// The back end is set first and the core's own counts follow only if it agreed, so a refusal
// leaves both sides as they were.
bool ctrl_reset_position() {
  CTRL_NEED_INIT("ctrl_reset_position");
  if (!g_motion.drv.BackendSetPosition || !g_motion.drv.BackendSetPosition(0, 0, 0, 0)) return false;
  std::lock_guard<MotionLock> lk(g_lock);
  for (Axis& ax : g_motion.axis) ax.phys = ax.logical = 0;
  return true;
}

bool ctrl_reset_emg(std::uint32_t mask) {
  CTRL_NEED_INIT("ctrl_reset_emg");
  return g_motion.drv.BackendClearEmergency && g_motion.drv.BackendClearEmergency(mask);
}

bool ctrl_set_emg() {
  CTRL_NEED_INIT("ctrl_set_emg");
  return g_motion.drv.BackendSetEmergency && g_motion.drv.BackendSetEmergency();
}

bool ctrl_alarm_invert(std::uint32_t mask) {
  CTRL_NEED_INIT("ctrl_alarm_invert");
  return g_motion.drv.BackendSetInputInvert && g_motion.drv.BackendSetInputInvert(mask);
}

bool ctrl_limit_invert(bool on) {
  CTRL_NEED_INIT("ctrl_limit_invert");
  return g_motion.drv.BackendSetLimitInvert && g_motion.drv.BackendSetLimitInvert(on);
}

bool ctrl_spindle(bool on, bool reverse, std::uint32_t rpm) {
  CTRL_NEED_INIT("ctrl_spindle");
  return g_motion.drv.BackendSpindle && g_motion.drv.BackendSpindle(on, reverse, rpm);
}

bool ctrl_set_touch(std::uint32_t bits) {
  CTRL_NEED_INIT("ctrl_set_touch");
  return g_motion.drv.BackendSetTouch && g_motion.drv.BackendSetTouch(bits);
}

// When the core is not initialized or the slot is missing, none of the outputs is written, so the
// caller must look at the result before using them. The same holds for ctrl_get_rawbits and
// ctrl_get_stream_info.
bool ctrl_get_touch(std::uint32_t* trig, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                    std::int32_t* b, std::int32_t* c) {
  CTRL_NEED_INIT("ctrl_get_touch");
  return g_motion.drv.BackendGetTouch && g_motion.drv.BackendGetTouch(trig, x, y, z, a, b, c);
}

bool ctrl_get_rawbits(std::uint32_t* bits) {
  CTRL_NEED_INIT("ctrl_get_rawbits");
  return g_motion.drv.BackendGetRawInputs && g_motion.drv.BackendGetRawInputs(bits);
}

bool ctrl_get_stream_info(std::uint32_t* rate_hz, std::uint32_t* size, std::uint32_t* free_bytes) {
  CTRL_NEED_INIT("ctrl_get_stream_info");
  return g_motion.drv.BackendGetStreamInfo && g_motion.drv.BackendGetStreamInfo(rate_hz, size, free_bytes);
}

namespace {

// The back end's four counts; zeros when it cannot answer.
bool backend_counts(std::int32_t p[CTRL_AXES]) {
  // The result is cleared first and filled from a second array only after success, so values that
  // a failing back end wrote part of the way never reach the caller.
  for (int i = 0; i < CTRL_AXES; ++i) p[i] = 0;
  if (!g_motion.drv.BackendGetPosition) return false;
  std::int32_t q[CTRL_AXES] = {};
  if (!g_motion.drv.BackendGetPosition(&q[0], &q[1], &q[2], &q[3])) return false;
  for (int i = 0; i < CTRL_AXES; ++i) p[i] = q[i];
  return true;
}

// Null pointers are skipped, so a caller can ask for just the axes it wants.
void put4(const std::int32_t v[CTRL_AXES], std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  if (x) *x = v[0];
  if (y) *y = v[1];
  if (z) *z = v[2];
  if (a) *a = v[3];
}

}  // namespace

bool ctrl_get_position_cnt(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  std::int32_t p[CTRL_AXES] = {};
  // The outputs are zeroed before the check below, because CTRL_NEED_INIT returns from the
  // function; the caller gets zeros even when the core is not initialized.
  put4(p, x, y, z, a);
  CTRL_NEED_INIT("ctrl_get_position_cnt");
  bool ok = backend_counts(p);
  put4(p, x, y, z, a);
  return ok;
}

bool ctrl_get_position_um(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  std::int32_t p[CTRL_AXES] = {};
  put4(p, x, y, z, a);
  CTRL_NEED_INIT("ctrl_get_position_um");
  bool ok = backend_counts(p);
  // Each axis has its own conversion, hence the index passed along with the count.
  for (int i = 0; i < CTRL_AXES; ++i) p[i] = count_to_um(i, p[i]);
  put4(p, x, y, z, a);
  return ok;
}

bool ctrl_get_axis_position_cnt(int axis, std::int32_t* cnt) {
  // Zeroed ahead of both early returns, so an uninitialized core or a bad axis still gives 0 along
  // with false.
  if (cnt) *cnt = 0;
  CTRL_NEED_INIT("ctrl_get_axis_position_cnt");
  if (!valid_axis(axis)) return false;
  // Needs no initializer: backend_counts clears all four entries before it does anything that can
  // fail.
  std::int32_t p[CTRL_AXES];
  bool ok = backend_counts(p);
  if (cnt) *cnt = p[axis];
  return ok;
}

bool ctrl_get_axis_position_um(int axis, std::int32_t* um) {
  if (um) *um = 0;
  CTRL_NEED_INIT("ctrl_get_axis_position_um");
  if (!valid_axis(axis)) return false;
  std::int32_t p[CTRL_AXES];
  bool ok = backend_counts(p);
  if (um) *um = count_to_um(axis, p[axis]);
  return ok;
}

// Unlike ctrl_get_position_um this does not ask for an initialized core, so it reaches the back
// end as soon as a table with the slot is set.
bool ctrl_get_position(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  std::int32_t p[CTRL_AXES];
  bool ok = backend_counts(p);
  for (int i = 0; i < CTRL_AXES; ++i) p[i] = count_to_um(i, p[i]);
  put4(p, x, y, z, a);
  return ok;
}

bool ctrl_touch(int axis, int dir, bool slow, bool limit, std::int32_t limit_cnt) {
  CTRL_NEED_INIT("ctrl_touch");
  return g_motion.drv.BackendTouchMove && g_motion.drv.BackendTouchMove(axis, dir, slow, limit, limit_cnt);
}

bool ctrl_touch_end() {
  CTRL_NEED_INIT("ctrl_touch_end");
  return g_motion.drv.BackendTouchEnd && g_motion.drv.BackendTouchEnd();
}

// The remote calls below report success even without a slot, so this is the way to tell whether
// the table offers remote moves.
bool ctrl_has_remote() { return g_motion.drv.BackendRemoteMove != nullptr; }

// Without the slot the check succeeds and reports 1, though an uninitialized core still gives
// false and leaves value untouched.
bool ctrl_remote_check(std::uint32_t* value) {
  CTRL_NEED_INIT("ctrl_remote_check");
  if (!g_motion.drv.BackendRemoteCheck) {
    if (value) *value = 1;
    return true;
  }
  return g_motion.drv.BackendRemoteCheck(value);
}

// A back end without the slot reads as key 0 with success.
bool ctrl_remote_get_key(std::uint32_t* key) {
  CTRL_NEED_INIT("ctrl_remote_get_key");
  if (!g_motion.drv.BackendRemoteGetKey) {
    if (key) *key = 0;
    return true;
  }
  return g_motion.drv.BackendRemoteGetKey(key);
}

// Nothing to forward to counts as done, so callers need no special case for a back end without a
// remote. ctrl_remote_stop does the same.
bool ctrl_remote_move(std::uint32_t request) {
  CTRL_NEED_INIT("ctrl_remote_move");
  return g_motion.drv.BackendRemoteMove ? g_motion.drv.BackendRemoteMove(request) : true;
}

bool ctrl_remote_stop() {
  CTRL_NEED_INIT("ctrl_remote_stop");
  return g_motion.drv.BackendRemoteStop ? g_motion.drv.BackendRemoteStop() : true;
}

// The LED, display and item calls skip the init check, so they also go through before ctrl_init
// and after ctrl_term.
bool ctrl_remote_led(std::uint32_t id, std::uint32_t state) {
  return g_motion.drv.BackendRemoteLed ? g_motion.drv.BackendRemoteLed(id, state) : true;
}

bool ctrl_remote_display(std::uint32_t id, const char* text) {
  return g_motion.drv.BackendRemoteDisplay ? g_motion.drv.BackendRemoteDisplay(id, text) : true;
}

bool ctrl_remote_item(const char* text) {
  return g_motion.drv.BackendRemoteItem ? g_motion.drv.BackendRemoteItem(text) : true;
}

bool ctrl_has_touch_move() { return g_motion.drv.BackendTouchMove != nullptr; }

// Asks the back end directly and neither reads nor updates the cached last_dir of the axis. The
// axis number is passed on unchecked.
bool ctrl_get_last_dir(int axis, std::int32_t* dir) {
  if (dir) *dir = 0;
  if (!g_motion.drv.BackendGetLastDirection) return false;
  return g_motion.drv.BackendGetLastDirection(axis, dir);
}

// ---- settings and queries ----------------------------------------------------------

void ctrl_set_backlash(std::uint32_t x_um, std::uint32_t y_um, std::uint32_t z_um, std::uint32_t a_um,
                       std::uint32_t speed_pct) {
  // All five values change under one lock, so nobody holding it sees the new distances with the
  // old speed.
  std::lock_guard<MotionLock> lk(g_lock);
  g_motion.backlash_um[0] = x_um;
  g_motion.backlash_um[1] = y_um;
  g_motion.backlash_um[2] = z_um;
  g_motion.backlash_um[3] = a_um;
  g_motion.blspd = speed_pct;
}

void ctrl_get_backlash(std::uint32_t* x_um, std::uint32_t* y_um, std::uint32_t* z_um, std::uint32_t* a_um,
                       std::uint32_t* speed_pct) {
  std::lock_guard<MotionLock> lk(g_lock);
  if (x_um) *x_um = g_motion.backlash_um[0];
  if (y_um) *y_um = g_motion.backlash_um[1];
  if (z_um) *z_um = g_motion.backlash_um[2];
  if (a_um) *a_um = g_motion.backlash_um[3];
  if (speed_pct) *speed_pct = g_motion.blspd;
}

void ctrl_set_axis_accel(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t a) {
  std::lock_guard<MotionLock> lk(g_lock);
  g_motion.accel[0] = x;
  g_motion.accel[1] = y;
  g_motion.accel[2] = z;
  g_motion.accel[3] = a;
}

void ctrl_get_axis_accel(std::uint32_t* x, std::uint32_t* y, std::uint32_t* z, std::uint32_t* a) {
  std::lock_guard<MotionLock> lk(g_lock);
  if (x) *x = g_motion.accel[0];
  if (y) *y = g_motion.accel[1];
  if (z) *z = g_motion.accel[2];
  if (a) *a = g_motion.accel[3];
}

int ctrl_get_state() {
  std::lock_guard<MotionLock> lk(g_lock);
  return g_motion.state;
}

// Only states above 0 count as busy; zero and negative ones do not.
bool ctrl_is_busy() { return ctrl_get_state() > 0; }

std::uint32_t ctrl_get_error() {
  std::lock_guard<MotionLock> lk(g_lock);
  return g_motion.error;
}

// Release: what the caller wrote before (a worker's cancel flag) is seen by
// whoever sees the stop under the motion lock after the tick took it.
void ctrl_cancel() { g_motion.stop_req.store(kStopCancel, std::memory_order_release); }

// Only mode 2 puts CTRL_ERR_TOUCH into the alarm mask; every other mode takes it out, and the
// remaining mask bits are kept. The mode is stored even when the back end has no mask slot, and
// ctrl_init sets it back to 0.
void ctrl_set_touch_mode(int mode) {
  std::lock_guard<std::mutex> lk(g_alarm_lock);
  if (mode == 2) g_motion.alarm_mask |= CTRL_ERR_TOUCH;
  else g_motion.alarm_mask &= ~CTRL_ERR_TOUCH;
  g_motion.touch_mode = mode;
  // Sent while the lock is held, so the back end receives masks in the order in which they were
  // changed.
  if (g_motion.drv.BackendSetAlarmMask) g_motion.drv.BackendSetAlarmMask(g_motion.alarm_mask);
}

int ctrl_get_touch_mode() { return g_motion.touch_mode; }

// ---- positions ---------------------------------------------------------------------

std::int32_t ctrl_get_axis_count(int axis) {
  // A bad axis gives 0, which the caller cannot tell from a real count of 0.
  if (!valid_axis(axis)) return 0;
  std::lock_guard<MotionLock> lk(g_lock);
  return axis_count_locked(axis);
}

std::int32_t ctrl_get_axis_position(int axis) {
  if (!valid_axis(axis)) return 0;
  // The lock is taken and released inside ctrl_get_axis_count; the conversion runs without it.
  return count_to_um(axis, ctrl_get_axis_count(axis));
}

// Changes only the core's own counts; the back end is not told, in contrast to
// ctrl_reset_position.
void ctrl_set_axis_count(int axis, std::int32_t count) {
  if (!valid_axis(axis)) return;
  std::lock_guard<MotionLock> lk(g_lock);
  g_motion.axis[axis].phys = count;
  g_motion.axis[axis].logical = count;
}

void ctrl_set_axis_position_um(int axis, std::int32_t um) {
  if (!valid_axis(axis)) return;
  ctrl_set_axis_count(axis, um_to_count(axis, um));
}

// Takes over the back end's counts once nothing moves. If the core holds 1200 for an axis and pos
// says 1180, phys and logical both become 1180. While the core is busy, or while any one axis is
// moving or has a start pending, no axis is touched.
void ctrl_stream_drained(const std::int32_t pos[CTRL_AXES]) {
  std::lock_guard<MotionLock> lk(g_lock);
  if (!g_motion.inited || g_motion.state > 0) return;
  for (const Axis& ax : g_motion.axis)
    if (ax.mode != kModeIdle || ax.start_req != kStartNone) return;
  for (int n = 0; n < CTRL_AXES; ++n) {
    Axis& ax = g_motion.axis[n];
    // An axis whose phys agrees is left alone completely: it keeps its logical count, even one
    // that differs from phys, and its cached direction.
    if (ax.phys == pos[n]) continue;
    DebugPrint("ctrl_stream_drained: axis%d count %d, back end %d\n", n, ax.phys, pos[n]);
    ax.zi_active = false;
    ax.phys = ax.logical = pos[n];
    // The steps it refused changed nothing there: its direction is the truth.
    ax.last_dir = kDirUnknown;
  }
}

// ---- Z-adjust -----------------------------------------------------------------------

void ctrl_enable_zadjust(bool on) {
  std::lock_guard<MotionLock> lk(g_lock);
  // Only stores the switch; the grid values stay as they are, and ctrl_zadjust_offset does not
  // look at it.
  g_motion.zadj = on;
}

void ctrl_set_zadjust(int x, int y, std::int32_t value) {
  // Only the low 16 bits are kept, read as a signed number: -5 is masked to 65531 and stored as -5
  // again. Values from -32768 to 32767 therefore come back unchanged from ctrl_get_zadjust.
  g_zgrid[clamp_index(y) * kGrid + clamp_index(x)] = static_cast<std::int16_t>(value & 0xFFFF);
}

std::int32_t ctrl_get_zadjust(int x, int y) { return g_zgrid[clamp_index(y) * kGrid + clamp_index(x)]; }

// One grid cell covers 10000 um, and its value applies to the whole cell without interpolation. At
// x = 25000 um and y = 9999 um the indices are 2 and 0. Division rounds toward zero and negative
// indices are clamped, so every negative position uses cell 0. The stored value is in um and is
// returned in counts of axis 2.
std::int32_t ctrl_zadjust_offset(std::int32_t x_cnt, std::int32_t y_cnt) {
  int i = count_to_um(0, x_cnt) / 10000;
  int j = count_to_um(1, y_cnt) / 10000;
  return um_to_count(2, ctrl_get_zadjust(i, j));
}
