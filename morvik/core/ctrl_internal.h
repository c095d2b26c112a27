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

struct Axis {
  int mode = 0;  // 0 idle, 1 single-axis move, 2 fast-move axis, 5 linked axis
  std::int32_t phys = 0;     // counts, changed by every counted step
  std::int32_t logical = 0;  // counts; differs from phys only while Z is adjusted
  // Z-adjust interpolation (Z only)
  bool zi_active = false;
  std::int32_t zi_phys_start = 0, zi_phys_end = 0, zi_log_start = 0, zi_log_end = 0;
  std::uint32_t out = 0;  // bit 0 step, bit 1 direction (1 = minus)
  std::uint32_t plus_mask = 0, minus_mask = 0, active_limit = 0;
  int last_dir = kDirUnknown;  // direction of the last step this generator emitted
  // single-axis move request
  int req_dir = 0;  // 0 to the target, 1 plus, 2 minus
  std::int32_t req_target = 0;
  std::uint32_t req_start = 0, req_top = 0, req_end = 0, req_acc = 0, req_dec = 0;
  std::uint32_t req_backlash = 0;  // counts
  int start_req = 0;               // 0 none, 1 start, 2 stop
  // drive state of modes 1 and 2
  int dir_code = 1;  // 1 plus, 2 minus
  bool toggle = false;
  std::uint32_t backlash_left = 0;
  std::uint32_t nocount = 0;  // this axis's do-not-count bit while a take-up runs
  SpeedProfile prof;
  // mode 5
  std::int64_t accum = 0;
};

struct State {
  BackendTable drv{};
  std::atomic<bool> inited{false};
  std::uint32_t start_param = 0;
  std::uint32_t clockbase = 10000;

  int state = 0;
  std::uint32_t error = 0;
  bool stopping = false;
  std::atomic<int> stop_req{0};  // 1 cancel, 2 touch
  int latched = 0;
  std::uint32_t nocount_bits = 0;
  bool resync = false;

  // linked run
  bool linked_run = false;
  PolyHolder* run = nullptr;
  int seg = 0;
  int rec = 0;  // index into run->recs
  int rec_end = 0;
  std::uint64_t master_half = 0;
  int master = 0;  // master axis of the move (lowest in the mask)
  std::uint32_t mask = 0;
  bool backlash_seg = false;
  std::uint32_t unit_physical[CTRL_AXES] = {1000, 1000, 1000, 1000};
  std::uint32_t unit_logical[CTRL_AXES] = {1000, 1000, 1000, 1000};

  Axis axis[CTRL_AXES];

  std::uint32_t backlash_um[CTRL_AXES] = {10000, 0, 0, 0};
  std::uint32_t blspd = 100;
  std::uint32_t accel[CTRL_AXES] = {100, 100, 100, 100};

  // Set from the command thread outside the motion lock, read by the tick.
  std::atomic<int> touch_mode{0};
  std::uint32_t alarm_mask = 0;  // owned by g_alarm_lock, never the motion lock
  std::atomic<bool> zadj{false};

  PolyHolder holders[2];
};

extern State g;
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
