// func - auto zero, touch probing and seek to maximum (see func.h).
//
// The flags are atomics written by one side and read by the other; the
// worker handle and the result sit behind one mutex. A worker gets its own
// copy of the axis records with its parameters, so a configuration applied
// meanwhile does not change a routine halfway.
#include "morvik/core/func.h"
#include "morvik/core/signals.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "platform/threads/clock.h"
#include "platform/threads/sync.h"

namespace {

constexpr std::uint32_t kPollMs = 100;
// func_term's wait: a cancelled move decelerates within a few hundred ms.
constexpr std::uint32_t kTermWaitMs = 5000;
std::atomic<std::uint32_t> g_term_wait_ms{kTermWaitMs};
constexpr std::uint32_t kKeepEmergency = 0x40000000u;  // clear every latch but the emergency stop

struct Job {
  StageAttribute stage;
  int axis = 0;
  int dir = 1;
  int mode = 0;
  bool limit = false;
  std::int32_t limit_um = 0;
};

struct Result {
  std::uint32_t trigger = 0;
  std::int32_t v[6] = {};  // x, y, z, a, b, c
  bool um = false;         // seek results are um, touch results counts
};

std::atomic<bool> g_cancel{false};
std::atomic<bool> g_error{false};
std::atomic<bool> g_running{false};

std::mutex g_mutex;  // the worker handle and the result
std::shared_ptr<plat::Thread> g_thread;
Result g_result;

void clear_latches(int times) {
  for (int i = 0; i < times; ++i) ctrl_reset_emg(kKeepEmergency);
}

// Waits for a move of the motion core; false on cancel or when the
// hardware run ended under the worker.
bool wait_soft(const char* who) {
  bool passed = false;
  bool ok = true;
  for (;;) {
    plat::the_clock().sleep_ms(kPollMs);
    if (g_cancel.load() && !passed) {
      DebugPrint("%s : canceling\n", who);
      ctrl_cancel();
      passed = true;
    }
    if (!ctrl_is_inited()) {
      DebugPrint("%s : motion core ended\n", who);
      ok = false;
      break;
    }
    if (!ctrl_is_busy() && !ctrl_check_driver_busy()) break;
  }
  if (g_cancel.load()) {
    DebugPrint("%s : exit for cancel\n", who);
    return false;
  }
  return ok;
}

// Waits for a move the back end makes by itself; its final status, or 0.
std::uint32_t wait_ctrl(const char* who) {
  bool passed = false;
  std::uint32_t status = 0;
  for (;;) {
    plat::the_clock().sleep_ms(kPollMs);
    if (g_cancel.load() && !passed) {
      DebugPrint("%s : canceling\n", who);
      ctrl_remote_stop();
      passed = true;
    }
    if (!ctrl_is_inited() || !ctrl_remote_check(&status)) return 0;
    if (status != 0) break;
  }
  if (g_cancel.load()) {
    DebugPrint("%s : exit for cancel\n", who);
    return 0;
  }
  return status;
}

// The trigger the controller latched, 0 when it cannot be read.
std::uint32_t ctrl_trigger() {
  std::uint32_t trigger = 0;
  if (!ctrl_get_touch(&trigger, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return 0;
  return trigger;
}

// Starts the axes of the set toward the switches of bits and waits until
// each has stopped on its own bit. The error word only tells the stops since
// the last move start, and an axis whose switch is one step away can finish
// (the motion core idle again) before the next axis of the set is started,
// whose start clears the word; so an axis whose bit went missing that way is
// started once more: it stands at its switch and stops on its first tick.
bool switch_phase(const char* who, std::uint32_t axes, std::uint32_t bits, bool by_ctrl,
                  const std::function<void(int)>& start_axis) {
  std::uint32_t seen = 0;
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < CTRL_AXES; ++n) {
      const std::uint32_t own = (plus_limit_bit(n) | minus_limit_bit(n)) & bits;
      if (!(axes & (1u << n)) || (seen & own)) continue;
      if (by_ctrl) ctrl_set_touch(own);
      start_axis(n);
    }
    std::uint32_t err;
    if (by_ctrl) {
      // The motion core's error word never sees a move the controller makes:
      // the controller, armed with the awaited bits as its touch bits, stops
      // on them with status 2 and latches them as its trigger. Any other end
      // (an alarm, a blocked axis) leaves no bits.
      const std::uint32_t status = wait_ctrl(who);
      if (status == 0) return false;
      err = status == 2 ? ctrl_trigger() : 0;
    } else {
      if (!wait_soft(who)) return false;
      err = ctrl_get_error();
    }
    seen |= err & bits;
    DebugPrint("%s : error = %08X, mask = %08X\n", who, err, bits);
    if ((seen & bits) == bits) return true;
    // Another cause (a cancel, an alarm) or a stop that was no switch's. A
    // cancel can land after the wait saw the move end: no move after it.
    if (g_cancel.load() || by_ctrl || (err & ~0xFFu) || ctrl_get_state() != 0) break;
  }
  DebugPrint("%s : exit for invailid error bit\n", who);
  return false;
}

// Drives the axes of the set to the switches of the first bits, then back
// until those switches release. Used by auto zero (minus first) and seek to
// maximum (plus first).
bool switch_move(const char* who, const Job& j, std::uint32_t axes, std::uint32_t first_bits,
                 std::uint32_t second_bits, bool plus_first) {
  DebugPrint("%s : axis = %08X\n", who, axes);
  ctrl_alarm_invert(0);
  ctrl_limit_invert(false);
  clear_latches(2);
  const bool by_ctrl = plus_first && ctrl_has_touch_move();
  const auto toward = [&](int n) {
    const AxisAttribute& r = j.stage.axis[n];
    if (plus_first) {
      DebugPrint("%s : mov++axis%d\n", who, n);
      if (by_ctrl) ctrl_touch(n, 1, false, false, 0);
      else ctrl_move_axis_dir(n, 1, r.FRQSTA, r.FRQSEK, r.FRQSTP, r.FRQACC, r.FRQDAC);
    } else {
      DebugPrint("%s : move-- axis%d\n", who, n);
      ctrl_move_axis_dir(n, 2, r.FRQSTA, r.FRQAUT, r.FRQSTP, r.FRQACC, r.FRQDAC);
    }
  };
  const auto back = [&](int n) {
    const AxisAttribute& r = j.stage.axis[n];
    if (plus_first) {
      DebugPrint("%s : move-- axis%d\n", who, n);
      if (by_ctrl) ctrl_touch(n, -1, true, false, 0);
      else ctrl_move_axis_dir(n, 2, r.FRQSTA, r.FRQSLW, r.FRQSTP, r.FRQACC, r.FRQDAC);
    } else {
      DebugPrint("%s : move++ axis%d\n", who, n);
      ctrl_move_axis_dir(n, 1, r.FRQSTA, r.FRQSLW, r.FRQSTP, r.FRQACC, r.FRQDAC);
    }
  };
  if (!switch_phase(who, axes, first_bits, by_ctrl, toward)) return false;
  // A released switch now reads as the active limit of the other side.
  ctrl_alarm_invert(first_bits);
  ctrl_limit_invert(true);
  clear_latches(2);
  if (!switch_phase(who, axes, second_bits, by_ctrl, back)) return false;
  ctrl_alarm_invert(0);
  ctrl_limit_invert(false);
  clear_latches(2);
  DebugPrint("%s : exit for complete\n", who);
  return true;
}

void autozero_thread(Job* j) {
  DebugPrint("autozero_thread : called\n");
  g_error = true;
  const auto en = [&](int n) { return j->stage.axis[n].AXISEN != 0; };
  const auto pass = [&](std::uint32_t axes, std::uint32_t minus, std::uint32_t plus) {
    return switch_move("autozero_move", *j, axes, minus, plus, false);
  };
  bool ok = true;
  if (en(2)) ok = pass(1u << 2, 0x20, 0x10);
  if (ok) {
    if (en(0) && en(1)) ok = pass(0x3, 0xA, 0x5);
    else if (en(0)) ok = pass(0x1, 0x2, 0x1);
    else if (en(1)) ok = pass(0x2, 0x8, 0x4);
  }
  if (ok && en(3)) ok = pass(1u << 3, 0x80, 0x40);
  if (ok) {
    ctrl_reset_position();
    g_error = false;
  }
  ctrl_alarm_invert(0);
  delete j;
  g_running = false;
}

bool touch_move(const Job& j, bool reverse, bool fast, bool limit) {
  const int d = reverse ? -j.dir : j.dir;
  const AxisAttribute& r = j.stage.axis[j.axis];
  if (ctrl_has_touch_move()) {
    DebugPrint("touch_move_ctrl : move axis%d, dir=%d, %s\n", j.axis, d, fast ? "FAST" : "SLOW");
    ctrl_touch(j.axis, d, !fast, limit && j.limit, um_to_count(j.axis, j.limit_um));
    if (wait_ctrl("touch_move_ctrl") != 2) {
      DebugPrint("touch_move_ctrl : error STATUS_PROBE == 0\n");
      return false;
    }
    return true;
  }
  DebugPrint("touch_move_soft : bReverse = %s, bFastMove = %s, bLimit = %s\n", reverse ? "TRUE" : "FALSE",
             fast ? "TRUE" : "FALSE", limit ? "TRUE" : "FALSE");
  std::int32_t target;
  if (d < 0) {
    target = r.LMTMIN;
    DebugPrint("touch_move_soft : move (up) to = %d\n", target);
    if (limit && j.limit && target < j.limit_um) target = j.limit_um;
  } else {
    target = r.LMTMAX;
    DebugPrint("touch_move_soft : 1:move (down) to = %d\n", target);
    if (limit && j.limit && target > j.limit_um) {
      target = j.limit_um;
      DebugPrint("touch_move_soft : 2:move (down) to = %d\n", target);
    }
  }
  const std::uint32_t speed = fast ? r.FRQSEK : r.FRQSLW;
  DebugPrint("touch_move_soft : move to %d, speed = %d\n", target, static_cast<int>(speed));
  ctrl_move_axis_um(j.axis, target, r.FRQSTA, speed, r.FRQSTP, r.FRQACC, r.FRQDAC);
  if (!wait_soft("touch_move_soft")) return false;
  DebugPrint("touch_move_soft : stopped\n");
  if (!(ctrl_get_error() & CTRL_ERR_TOUCH)) {
    DebugPrint("touch_move_soft : error STATUS_PROBE == 0\n");
    return false;
  }
  return true;
}

// Arms the touch input for one pass: inverted passes fire when the probe
// leaves contact.
void arm(bool inverted, int touch_mode) {
  ctrl_alarm_invert(inverted ? CTRL_ERR_TOUCH : 0);
  ctrl_set_touch_mode(touch_mode);
  clear_latches(2);
  ctrl_set_touch(CTRL_ERR_TOUCH);
}

void touch_thread(Job* j) {
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_result.trigger = 0;
    g_result.um = false;
  }
  ctrl_driver_timing(true);
  bool ok;
  DebugPrint("touch_thread: PASS1\n");
  arm(false, 1);
  ok = touch_move(*j, false, true, true);
  if (ok && j->mode >= 1 && j->mode <= 3) {
    DebugPrint("touch_thread: PASS2\n");
    arm(true, 2);
    ok = touch_move(*j, true, false, false);
  }
  if (ok && (j->mode == 2 || j->mode == 3)) {
    DebugPrint("touch_thread: PASS3\n");
    arm(false, 2);
    ok = touch_move(*j, false, false, true);
  }
  if (ok && j->mode == 3) {
    DebugPrint("touch_thread: PASS4\n");
    arm(true, 2);
    ok = touch_move(*j, true, false, false);
  }
  DebugPrint(ok ? "touch_thread: PASS5\n" : "touch_thread: PASS6\n");
  Result res;
  ctrl_get_touch(&res.trigger, &res.v[0], &res.v[1], &res.v[2], &res.v[3], &res.v[4], &res.v[5]);
  DebugPrint("touch_threa: result = %08X, %d, %d, %d, %d, %d, %d\n", res.trigger, res.v[0], res.v[1], res.v[2],
             res.v[3], res.v[4], res.v[5]);
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_result = res;
  }
  ctrl_alarm_invert(0);
  ctrl_set_touch_mode(0);
  ctrl_driver_timing(false);
  clear_latches(ok ? 2 : 1);
  // The controller's probing ends on every path, or it keeps the stream.
  if (ctrl_has_touch_move()) ctrl_touch_end();
  g_error = !ok;
  delete j;
  g_running = false;
}

void seekmax_thread(Job* j) {
  g_error = true;
  const int n = j->axis;
  const bool moved = switch_move("seekmax_move", *j, 1u << n, plus_limit_bit(n), minus_limit_bit(n), true);
  if (ctrl_has_touch_move()) ctrl_touch_end();
  if (moved) {
    std::int32_t v[4] = {};
    ctrl_get_position_um(&v[0], &v[1], &v[2], &v[3]);
    {
      // The trigger of an earlier probe stays; the values are um now.
      std::lock_guard<std::mutex> lk(g_mutex);
      for (int i = 0; i < 4; ++i) g_result.v[i] = v[i];
      g_result.um = true;
    }
    g_error = false;
  }
  ctrl_alarm_invert(0);
  delete j;
  g_running = false;
}

bool start(const char* who, Job proto, void (*body)(Job*)) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (g_running.load()) {
    DebugPrint("%s: func thread running\n", who);
    return false;
  }
  g_thread.reset();  // the previous worker has ended: running is clear
  if (!ctrl_is_inited()) {
    DebugPrint("%s: driver not run\n", who);
    return false;
  }
  Job* j = new (std::nothrow) Job(proto);
  if (!j) {
    DebugPrint("%s: memory allocation error\n", who);
    return false;
  }
  g_cancel = false;
  g_running = true;
  DebugPrint("bRun = TRUE\n");
  std::shared_ptr<plat::Thread> t(new (std::nothrow) plat::Thread([body, j] { body(j); }));
  if (!t || !t->start()) {
    delete j;
    g_running = false;  // nothing runs: a later start must not be refused
    DebugPrint("%s: thread create error\n", who);
    return false;
  }
  g_thread = std::move(t);
  return true;
}

}  // namespace

bool func_autozero(const StageAttribute& stage) {
  Job j;
  j.stage = stage;
  return start("func_autozero", j, autozero_thread);
}

bool func_touch(const StageAttribute& stage, int axis, int direction, int mode, bool limit, std::int32_t limit_um) {
  if (axis < 0 || axis >= CTRL_AXES) {
    DebugPrint("func_touch: bad axis %d\n", axis);
    return false;
  }
  Job j;
  j.stage = stage;
  j.axis = axis;
  j.dir = direction < 0 ? -1 : 1;
  j.mode = mode;
  j.limit = limit;
  j.limit_um = limit ? limit_um : 0;
  return start("func_touch", j, touch_thread);
}

bool func_seekmax(const StageAttribute& stage, int axis) {
  if (axis < 0 || axis >= CTRL_AXES) {
    DebugPrint("func_seekmax: bad axis %d\n", axis);
    return false;
  }
  Job j;
  j.stage = stage;
  j.axis = axis;
  return start("func_seekmax", j, seekmax_thread);
}

void func_cancel() {
  DebugPrint("func_cancel: called\n");
  g_cancel = true;
}

bool func_is_running() { return g_running.load(); }

bool func_error() {
  const bool e = g_error.load();
  DebugPrint("func_error = %d\n", e ? 1 : 0);
  return e;
}

bool func_get_result(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  std::lock_guard<std::mutex> lk(g_mutex);
  std::int32_t* o[4] = {x, y, z, a};
  for (int i = 0; i < 4; ++i)
    if (o[i]) *o[i] = g_result.v[i];
  return g_result.trigger != 0;
}

bool func_result_is_um() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return g_result.um;
}

void func_set_term_wait(std::uint32_t ms) { g_term_wait_ms.store(ms); }

bool func_clear_result() {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (g_running.load()) return false;
  g_result = decltype(g_result){};
  g_error = false;
  return true;
}

void func_init() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_cancel = false;
  if (!g_running.load()) {
    g_running = false;
    DebugPrint("bRun = FALSE\n");
    g_thread.reset();
  } else {
    // A worker left over from a run that ended without it: keep it
    // counted so no second worker starts beside it.
    DebugPrint("func_init: func thread still running\n");
  }
}

void func_term() {
  std::shared_ptr<plat::Thread> t;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_running.load()) {
      DebugPrint("func_term: call func_cancel()\n");
      func_cancel();
    }
    if (!g_thread) return;
    DebugPrint("func_term: close thread handle\n");
    t = g_thread;
  }
  // Waited for outside the lock: the worker takes it to store its result.
  const std::uint32_t wait_ms = g_term_wait_ms.load();
  if (!t->wait(wait_ms)) {
    DebugPrint("func_term: worker did not end in %u ms\n", wait_ms);
    return;  // kept: running stays set, so no second worker starts beside it
  }
  std::lock_guard<std::mutex> lk(g_mutex);
  if (g_thread == t) g_thread.reset();
}
