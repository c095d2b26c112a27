// ctrl - the motion core: life cycle, back-end forwarding, speed profiles,
// the per-tick pulse generator, single-axis, fast, linked, arc and spiral
// moves.
//
// One module with module-scope state, reached only through ctrl_ functions.
// Moves are planned on the caller's thread (the command server) into plain
// arrays; the drive thread of the back end then calls NextPulseWord once per
// timer tick, and that call only runs integer accumulators over what was
// prepared (one floating-point rate per tick for linked moves). Every tick
// and every move start holds the motion lock, which lives as long as the
// program, so a back end may call NextPulseWord before ctrl_init and after
// ctrl_term without touching a dead lock.
//
// Units: counts are motor steps, um micrometres, Hz steps per second for
// single axes, um/min for linked path speeds; rates are per second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morvik/core/backend.h"

constexpr int CTRL_AXES = 4;                       // X, Y, Z, A
constexpr std::int32_t CTRL_KEEP_POSITION = 0x8000000;  // target word: the axis stays
constexpr std::uint32_t CTRL_ERR_TOUCH = 0x40000;
constexpr std::uint32_t CTRL_ERR_CANCEL = 0x80000000u;

// Results of the arc and spiral starts. Any non-zero result means the move
// did not start; ME and MP answer PRMERROR for CTRL_MOVE_BAD_PARAM and LIMIT
// otherwise.
constexpr int CTRL_MOVE_OK = 0;
constexpr int CTRL_MOVE_PLAN_FAILED = -1;  // a point outside the travel, radius 0
constexpr int CTRL_MOVE_NO_MEMORY = -2;    // too many points
constexpr int CTRL_MOVE_BAD_PARAM = -3;    // plane outside 0..2, spiral pitch <= 0, zero rate

// ---- life cycle --------------------------------------------------------------

int ctrl_set_driver(const BackendTable* table);  // copies the 32 slots; 0
int ctrl_init(std::uint32_t start_param);        // 0, -1 (back end failed or already initialised)
int ctrl_term();                                 // 0
bool ctrl_is_inited();

// Ticks per second of the stream (INTRFREQ x 1000); the back end sets it when
// it starts. Values outside 1000..100000 are refused with a log line.
bool ctrl_set_clockbase(std::uint32_t ticks_per_s);
std::uint32_t ctrl_get_clockbase();

// ---- forwarding to the back end (false before ctrl_init) --------------------

bool ctrl_check_driver_busy();
bool ctrl_driver_timing(bool fast);
bool ctrl_reset_position();
bool ctrl_reset_emg(std::uint32_t mask);
bool ctrl_set_emg();
bool ctrl_alarm_invert(std::uint32_t mask);
bool ctrl_limit_invert(bool on);
bool ctrl_spindle(bool on, bool reverse, std::uint32_t rpm);
bool ctrl_set_touch(std::uint32_t bits);
bool ctrl_get_touch(std::uint32_t* trig, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                    std::int32_t* b, std::int32_t* c);
bool ctrl_get_rawbits(std::uint32_t* bits);
bool ctrl_get_stream_info(std::uint32_t* rate_hz, std::uint32_t* size, std::uint32_t* free_bytes);
bool ctrl_get_position_cnt(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a);
bool ctrl_get_position_um(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a);
bool ctrl_get_axis_position_cnt(int axis, std::int32_t* cnt);
bool ctrl_get_axis_position_um(int axis, std::int32_t* um);
bool ctrl_touch(int axis, int dir, bool slow, bool limit, std::int32_t limit_cnt);
bool ctrl_touch_end();

// Pendant: an empty slot succeeds without a call.
bool ctrl_has_remote();
bool ctrl_remote_check(std::uint32_t* value);
bool ctrl_remote_get_key(std::uint32_t* key);
bool ctrl_remote_move(std::uint32_t request);
bool ctrl_remote_stop();
bool ctrl_remote_led(std::uint32_t id, std::uint32_t state);
bool ctrl_remote_display(std::uint32_t id, const char* text);
bool ctrl_remote_item(const char* text);

bool ctrl_has_touch_move();
bool ctrl_get_last_dir(int axis, std::int32_t* dir);  // the back end's: -1, +1, 0 before any step

// ---- settings and queries ------------------------------------------------------

void ctrl_set_backlash(std::uint32_t x_um, std::uint32_t y_um, std::uint32_t z_um, std::uint32_t a_um,
                       std::uint32_t speed_pct);
void ctrl_get_backlash(std::uint32_t* x_um, std::uint32_t* y_um, std::uint32_t* z_um, std::uint32_t* a_um,
                       std::uint32_t* speed_pct);
void ctrl_set_axis_accel(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t a);
void ctrl_get_axis_accel(std::uint32_t* x, std::uint32_t* y, std::uint32_t* z, std::uint32_t* a);

int ctrl_get_state();  // -1 stopped by error or cancel, 0 idle, 1 linked or fast move, 2 single axes
bool ctrl_is_busy();
std::uint32_t ctrl_get_error();
void ctrl_cancel();  // decelerating stop; no lock, read by the next tick
void ctrl_set_touch_mode(int mode);
int ctrl_get_touch_mode();

// Positions kept by the motion core (not the back end's).
std::int32_t ctrl_get_axis_count(int axis);
std::int32_t ctrl_get_axis_position(int axis);  // um
void ctrl_set_axis_count(int axis, std::int32_t count);
void ctrl_set_axis_position_um(int axis, std::int32_t um);
// The back end's positions in um, read even before ctrl_init; zeros when it
// cannot answer.
bool ctrl_get_position(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a);

// Z-adjust grid: 1000 x 1000 cells of 10 mm, um; indexes clamped to 0..999.
void ctrl_enable_zadjust(bool on);
void ctrl_set_zadjust(int x, int y, std::int32_t value);
std::int32_t ctrl_get_zadjust(int x, int y);

// ---- speed profiles -------------------------------------------------------------

// A trapezoid advanced once per tick in integer arithmetic; each event is a
// half step. Single axes run in Hz, linked moves in um/min converted every
// tick to the step rate of the current record's master axis.
struct polydata;
struct SpeedProfile {
  std::int64_t acc = 0, dec = 0;  // units per second per second
  std::int32_t start = 0, top = 0, end = 0;
  std::int32_t target = 0, current = 0;
  std::int64_t speed_acc = 0;  // current x clockbase plus the fraction
  std::int64_t phase = 0;
  std::uint32_t clockbase = 10000;
  std::uint32_t half = 5000;   // clockbase / 2: one event
  bool event = false;
  std::uint64_t events = 0;
  std::uint64_t remain_half = 0;  // half steps left, 0 = no limit
  std::uint64_t slow_half = 0;    // half steps until deceleration, 0 = none
  bool finished = true, decel = false, stop_req = false, linked = false;
  // linked mode: the current record and its master axis's unit pair
  std::int32_t master_um = 0;
  double path_len = 0.0;
  int master_axis = 0;
  std::uint32_t unit_physical = 1000, unit_logical = 1000;
  int axis = 0;
};

// Step index at which deceleration begins (single axes, Hz). Zero rates are
// taken as 1 so that nothing divides by zero; move starts refuse them.
std::uint32_t ctrl_decel_start_count(std::uint32_t total, std::int32_t start, std::int32_t top,
                                     std::int32_t end, std::uint32_t acc, std::uint32_t dec);
// Single-axis set-up of one profile with the clamps.
void ctrl_profile_setup(SpeedProfile& p, int axis, std::uint32_t pulses, std::int32_t start, std::int32_t top,
                        std::int32_t end, std::uint32_t acc, std::uint32_t dec);
void ctrl_profile_restart(SpeedProfile& p);
void ctrl_profile_stop(SpeedProfile& p);
bool ctrl_profile_tick(SpeedProfile& p);  // the event flag

// ---- linked moves ------------------------------------------------------------------

// Point record of the command server's point list: x, y, z, a in um, top
// speed in um/min, kind (0 straight; bit 31 arc element, bit 30 ccw, bits
// 0-1 plane; the coordinates then hold end u, end v, centre u, centre v).
struct PolyPoint {
  std::int32_t x, y, z, a;
  std::int32_t speed;
  std::uint32_t kind;
};
static_assert(sizeof(PolyPoint) == 24);
static_assert(offsetof(PolyPoint, speed) == 16);
constexpr std::uint32_t POLY_ARC = 0x80000000u;
constexpr std::uint32_t POLY_CCW = 0x40000000u;

// One straight piece: how far each axis steps and which steps most.
struct polydata {
  std::uint32_t count[CTRL_AXES];  // |steps|
  std::int32_t dist[CTRL_AXES];    // um, signed
  std::int32_t sign[CTRL_AXES];    // -1, 0, +1
  std::uint32_t master_count;      // the largest count (ties: lowest axis)
  std::uint32_t master_um;         // |dist| of the master axis
  double path_len;                 // um
  std::int32_t master_axis;
};

// A run of pieces paced by one profile.
struct polydatalist {
  std::int32_t backlash;  // 1: a backlash take-up, steps not counted
  std::int32_t nrec;
  std::int32_t first;     // index of the first record
  std::int32_t start, top, end;  // um/min
  std::uint32_t acc, dec;        // um/min/s
  std::uint64_t slow_count;      // step index where deceleration begins
  std::uint64_t drive_pulses;    // sum of the master counts
};

struct PolyHolder {
  std::uint32_t axis_mask = 0;
  std::vector<polydatalist> segs;
  std::vector<polydata> recs;
  // Where the plan starts: counts and last directions of the four axes.
  std::int32_t start_cnt[CTRL_AXES] = {};
  std::int32_t start_dir[CTRL_AXES] = {};
};

struct LinkedSpeeds {
  std::int32_t start, top, end;  // um/min
  std::uint32_t acc, dec;        // um/min/s
};

// The two holders: ML, ME and MP plan into the first, PR into the second.
constexpr int CTRL_HOLDER_MOVE = 0;
constexpr int CTRL_HOLDER_LIST = 1;
PolyHolder& ctrl_poly_holder(int which);

// Plans the points; 0 (possibly nothing to run) or -1 (a point outside the
// travel, an arc of plane 3, radius 0, a zero rate, no memory); the holder
// is empty after -1.
int ctrl_move_poly_um(PolyHolder& h, int n, const PolyPoint* pts, const LinkedSpeeds& line,
                      const LinkedSpeeds& arc, const std::int32_t lmtmin[CTRL_AXES],
                      const std::int32_t lmtmax[CTRL_AXES]);
// Starts a planned move; 0. Nothing happens for an empty holder.
int ctrl_run_poly(PolyHolder& h);
// True when the holder's plan starts where the axes are now, so running it
// again gives the same move (the command PR plans again otherwise).
bool ctrl_poly_is_current(const PolyHolder& h);
int ctrl_move_line_um(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a, const LinkedSpeeds& line,
                      const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]);
// Slow count and drive pulses of one segment, by simulating its ramps.
void ctrl_segment_prepare(polydatalist& s, const polydata* recs);
void ctrl_profile_from_segment(SpeedProfile& p, int axis, const polydatalist& s);

// ---- arcs and spirals -----------------------------------------------------------------

// plane: 0 XY, 1 XZ, 2 YZ.
int ctrl_move_ellipse(int plane, bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                      const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                      const std::int32_t lmtmax[CTRL_AXES]);
int ctrl_move_ellipse_xy(bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                         const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                         const std::int32_t lmtmax[CTRL_AXES]);
int ctrl_move_ellipse_xz(bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                         const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                         const std::int32_t lmtmax[CTRL_AXES]);
int ctrl_move_ellipse_yz(bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                         const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                         const std::int32_t lmtmax[CTRL_AXES]);
int ctrl_move_spiral(int plane, bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu,
                     std::int32_t cv, std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                     const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]);
int ctrl_move_spiral_xy(bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu,
                        std::int32_t cv, std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                        const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]);
int ctrl_move_spiral_xz(bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu,
                        std::int32_t cv, std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                        const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]);
int ctrl_move_spiral_yz(bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu,
                        std::int32_t cv, std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                        const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]);

// Geometry of the chord generators.
double angle_about(double cu, double cv, double ru, double rv, double pu, double pv);
std::int32_t nearest_half_away(double x);

// ---- single-axis and fast moves -----------------------------------------------------

struct AxisSpeeds {
  std::uint32_t start, top, end;  // Hz
  std::uint32_t acc, dec;         // Hz/s
};

bool ctrl_move_axis_um(int axis, std::int32_t target_um, std::uint32_t start, std::uint32_t top,
                       std::uint32_t end, std::uint32_t acc, std::uint32_t dec);
bool ctrl_move_axis_cnt(int axis, std::int32_t target_cnt, std::uint32_t start, std::uint32_t top,
                        std::uint32_t end, std::uint32_t acc, std::uint32_t dec);
bool ctrl_move_axis_dir(int axis, int dir, std::uint32_t start, std::uint32_t top, std::uint32_t end,
                        std::uint32_t acc, std::uint32_t dec);  // dir 1 plus, 2 minus
void ctrl_stop_axis(int axis);
// Targets equal to CTRL_KEEP_POSITION leave their axis where it is. 0, or -1
// for a zero rate of a moving axis.
int ctrl_move_fast_xyza_um(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a,
                           const AxisSpeeds sp[CTRL_AXES]);
int ctrl_move_fast_xyza_cnt(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a,
                            const AxisSpeeds sp[CTRL_AXES]);
// Z correction in counts at (x, y) counts, from the Z-adjust grid.
std::int32_t ctrl_zadjust_offset(std::int32_t x_cnt, std::int32_t y_cnt);

// ---- pulse generator ------------------------------------------------------------------

// One pulse word per tick: step (bit 2n) and direction (bit 2n+1) of X..A,
// do-not-count bits 24..27. inputs: the logical input word (see
// ctrl_pulse_inputs); alarm: non-zero while the back end reports an alarm.
std::uint32_t NextPulseWord(std::uint32_t inputs, std::uint32_t alarm);

// The input word a back end hands NextPulseWord: the inputs it read now,
// with the limit inputs it still holds latched. A back end drops every step
// toward a latched limit until the latch is cleared, switch released or not;
// the generator must see such a limit as set, or it would count those steps
// as made and plan the next move from a place the machine never reached.
inline std::uint32_t ctrl_pulse_inputs(std::uint32_t inputs, std::uint32_t latched) {
  constexpr std::uint32_t kLimitInputs = 0x00000FFFu;  // plus and minus limits of six axes
  return inputs | (latched & kLimitInputs);
}

// Called by a back end's drive thread once its stream has run empty after a
// suspend, with the step counts it holds (the steps the machine made): where
// the motion core's counters differ (a step the back end refused after the
// generator had counted it, as when a cancel's deceleration runs into a
// switch the machine reaches only later), they are reloaded from these.
// Nothing changes while a motion runs or a move is about to start.
void ctrl_stream_drained(const std::int32_t pos[CTRL_AXES]);
// Sets the run state and clears the error, the stop request and the latched
// stop, as a fresh start of the core expects (tests begin from it).
void ctrl_set_state(int state);
