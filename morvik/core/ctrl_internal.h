// ctrl_internal - the motion core's module state, shared by its ctrl_*.cpp
// files and by nothing else.
//
// Everything below the motion lock is touched only with g_lock held: by the
// tick on the drive thread, and by move starts and state changes on the
// caller's thread. The stop request is the one field written without the
// lock (ctrl_cancel), so it is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/signals.h"

namespace ctrl_detail {

// The motion lock. Its holder logs through the debug log's queue, so neither
// the tick nor a command that waits for the lock ever waits on the log's
// console or file.
class MotionLock {
 public:
  void lock() {
    m_.lock();
    DebugLogDeferEnter();
  }
  void unlock() {
    DebugLogDeferLeave();
    m_.unlock();
  }

 private:
  std::mutex m_;
};

constexpr int kDirUnknown = 2;  // last emitted direction not known: ask the back end

// Step results of one axis in one tick.
enum StepResult { kNothing = 0, kPlus = 1, kMinus = 2, kFall = 3, kDone = 4 };

// What an axis is doing.
enum AxisMode : int { kModeIdle = 0, kModeSingle = 1, kModeFast = 2, kModeLinked = 5 };
// Direction request of a single-axis move: to its target, or plus or minus
// until stopped.
enum ReqDir : int { kReqToTarget = 0, kReqPlus = 1, kReqMinus = 2 };
// Start request of a single-axis move, served by the tick.
enum StartReq : int { kStartNone = 0, kStartMove = 1, kStartStop = 2 };
// Direction of a moving axis in modes 1 and 2; the values are the step
// results kPlus and kMinus.
enum DirCode : int { kDirPlus = 1, kDirMinus = 2 };
// Stop request of the whole motion, and the request latched from it.
enum StopReq : int { kStopNone = 0, kStopCancel = 1, kStopTouch = 2 };

struct Axis {
  AxisMode mode = kModeIdle;
  std::int32_t phys = 0;     // counts, changed by every counted step
  std::int32_t logical = 0;  // counts; differs from phys only while Z is adjusted
  // Z-adjust interpolation (Z only), counts
  bool zi_active = false;
  std::int32_t zi_phys_start = 0, zi_phys_end = 0, zi_log_start = 0, zi_log_end = 0;
  std::uint32_t out = 0;  // bit 0 step, bit 1 direction (1 = minus)
  std::uint32_t plus_mask = 0, minus_mask = 0, active_limit = 0;  // input bits
  int last_dir = kDirUnknown;  // direction of the last step this generator emitted
  // single-axis move request
  ReqDir req_dir = kReqToTarget;
  std::int32_t req_target = 0;                             // counts
  std::uint32_t req_start = 0, req_top = 0, req_end = 0;  // Hz
  std::uint32_t req_acc = 0, req_dec = 0;                 // Hz per second
  std::uint32_t req_backlash = 0;                         // counts
  StartReq start_req = kStartNone;
  // drive state of modes 1 and 2
  DirCode dir_code = kDirPlus;
  bool toggle = false;
  std::uint32_t backlash_left = 0;  // steps
  SpeedProfile prof;
  // mode 5
  std::int64_t accum = 0;  // counts, against the record's master count
};

struct State {
  BackendTable drv{};
  std::atomic<bool> inited{false};
  std::uint32_t start_param = 0;
  std::uint32_t clockbase = 10000;  // ticks per second

  int state = 0;             // -1 stopped, 0 idle, 1 linked or fast move, 2 single axes
  std::uint32_t error = 0;   // error bits of the stop causes
  bool stopping = false;
  std::atomic<StopReq> stop_req{kStopNone};
  StopReq latched = kStopNone;
  std::uint32_t nocount_bits = 0;
  bool resync = false;

  // linked run
  bool linked_run = false;
  PolyHolder* run = nullptr;
  int seg = 0;
  int rec = 0;  // index into run->recs
  int rec_end = 0;
  std::uint64_t master_half = 0;  // half-pulses of the master axis in this record
  int master = 0;  // master axis of the move (lowest in the mask)
  std::uint32_t mask = 0;
  bool backlash_seg = false;
  std::uint32_t unit_physical[CTRL_AXES] = {1000, 1000, 1000, 1000};
  std::uint32_t unit_logical[CTRL_AXES] = {1000, 1000, 1000, 1000};

  Axis axis[CTRL_AXES];

  std::uint32_t backlash_um[CTRL_AXES] = {10000, 0, 0, 0};
  std::uint32_t blspd = 100;  // percent
  std::uint32_t accel[CTRL_AXES] = {100, 100, 100, 100};

  // Set from the command thread outside the motion lock, read by the tick.
  std::atomic<int> touch_mode{0};
  std::uint32_t alarm_mask = 0;  // owned by g_alarm_lock, never the motion lock
  std::atomic<bool> zadj{false};

  PolyHolder holders[2];
};
// The enumerations stand in for the ints the record always held.
static_assert(sizeof(AxisMode) == sizeof(int) && sizeof(ReqDir) == sizeof(int) && sizeof(StartReq) == sizeof(int) &&
              sizeof(DirCode) == sizeof(int) && sizeof(std::atomic<StopReq>) == sizeof(std::atomic<int>));

extern State g_motion;
extern MotionLock g_lock;        // the motion lock
extern std::mutex g_alarm_lock;  // the alarm-mask lock

// With the motion lock held.
void set_state_locked(int state);
void error_stop_locked(int axis, std::uint32_t bits);
std::int32_t axis_count_locked(int axis);
int last_dir_locked(int axis);  // -1, 0, +1: the generator's own, else the back end's
void resync_axis_locked(int axis);
void resync_all_locked();
void start_segment_locked();
void advance_cursor_locked();
void backend_suspend();
// Chord ends of an arc about (cu, cv) with radii ru, rv from (su, sv) to
// (eu, ev) in the plane of axes u, v; the last is the end point exactly.
struct ChordEnd {
  std::int32_t u, v;
};
void arc_chords(int u, int v, double cu, double cv, double ru, double rv, double su, double sv, std::int32_t eu,
                std::int32_t ev, bool ccw, std::vector<ChordEnd>& out);
// Chord length in um for the chord count of a turn: 20 counts, at least 1 um.
std::int32_t chord_length_um(int u, int v);
bool backend_resume();

// Step rate of a linked record in counts per second at path speed cur_um_min,
// clamped to [lo, half]; the same expression for the tick and for planning.
inline std::int64_t linked_increment(std::int32_t cur_um_min, std::int32_t master_um, double path_len,
                                     std::uint32_t physical, std::uint32_t logical, std::int64_t lo,
                                     std::int64_t half) {
  double um_s = path_len > 0.0 ? static_cast<double>(cur_um_min) * master_um / path_len / 60.0 : 0.0;
  std::int64_t v = um_s < 1.0e9 ? static_cast<std::int64_t>(um_s) : std::int64_t{1000000000};
  std::int64_t inc = physical ? v * static_cast<std::int64_t>(logical) / static_cast<std::int64_t>(physical) : 0;
  if (inc < lo) inc = lo;
  if (inc > half) inc = half;
  return inc;
}

}  // namespace ctrl_detail
