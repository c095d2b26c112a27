// ctrl_poly - the linked-move planner and runner.
//
// The planner turns a list of points (straight pieces and arc elements) into
// step records, one per straight piece (how many counts each axis steps and
// which steps most), grouped into segments that each run as one speed
// profile. A new segment begins where an axis's step rate would jump by
// FRQACC / 50 or more (what it can gain in 20 ms), and a backlash segment
// (steps not counted) is put in where an axis with backlash reverses; both
// decisions are made in counts. The planner makes one pass with growing
// arrays, then simulates each segment's ramps once to find where its
// deceleration begins, so the generator only reads prepared arrays.
//
// The runner paces the path by the profile of the move's master axis; every
// axis steps by a Bresenham accumulator against the master count of the
// current record, so all axes reach the record's end in the same tick.
#include <cinttypes>
#include <cmath>
#include <new>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl_internal.h"
#include "morvik/core/debuglog.h"

using namespace ctrl_detail;

namespace {

// Carries the planned end state from piece to piece: position in counts and um, last direction and
// signed step rate per axis. ctrl_move_poly_um must fill the limits, units, thresholds and output
// arrays first, and call open_segment once, because straight appends to the last segment.
struct Planner {
  LinkedSpeeds line{}, arc{};
  const std::int32_t* lmin = nullptr;
  const std::int32_t* lmax = nullptr;
  std::int32_t bl_um[CTRL_AXES] = {};
  std::int32_t bl_cnt[CTRL_AXES] = {};
  std::uint32_t blspd = 100;
  std::int64_t thr[CTRL_AXES] = {};
  int dir[CTRL_AXES] = {};
  std::int32_t cur_cnt[CTRL_AXES] = {};
  std::int32_t cur_um[CTRL_AXES] = {};
  std::int64_t last_rate[CTRL_AXES] = {};
  std::uint32_t phys[CTRL_AXES] = {};
  std::uint32_t logi[CTRL_AXES] = {};
  int speed_changes = 0;
  std::uint32_t mask = 0;
  std::vector<polydatalist>* segs = nullptr;
  std::vector<polydata>* recs = nullptr;

  // Records belong to the last segment and start at index first, so a segment must be opened
  // before its first record is pushed. The speeds set here are the line set's; straight overwrites
  // them for ordinary pieces, and a backlash segment keeps all but the top.
  void open_segment() {
    polydatalist s{};
    s.backlash = 0;
    s.nrec = 0;
    s.first = static_cast<std::int32_t>(recs->size());
    s.start = line.start;
    s.top = line.top;
    s.end = line.end;
    s.acc = line.acc;
    s.dec = line.dec;
    // An empty segment is simply reused.
    if (!segs->empty() && segs->back().nrec == 0) segs->back() = s;
    else segs->push_back(s);
  }

  // The axis with the most counts becomes the record's master; on a tie the lower axis wins. For
  // example, dc = {300, -400, 0, 0} gives counts 300 and 400, master axis 1 and master_count 400;
  // with the same values in um, path_len is 500.
  static polydata make_record(const std::int64_t du[CTRL_AXES], const std::int64_t dc[CTRL_AXES]) {
    polydata r{};
    double sq = 0.0;
    std::uint32_t best = 0;
    int master = 0;
    for (int n = 0; n < CTRL_AXES; ++n) {
      std::uint64_t c = static_cast<std::uint64_t>(dc[n] < 0 ? -dc[n] : dc[n]);
      r.count[n] = static_cast<std::uint32_t>(c);
      r.dist[n] = static_cast<std::int32_t>(du[n]);
      r.sign[n] = dc[n] > 0 ? 1 : (dc[n] < 0 ? -1 : 0);
      if (r.count[n] > best) {
        best = r.count[n];
        master = n;
      }
      sq += static_cast<double>(du[n]) * static_cast<double>(du[n]);
    }
    r.master_count = best;
    r.master_axis = master;
    r.master_um = static_cast<std::uint32_t>(du[master] < 0 ? -du[master] : du[master]);
    r.path_len = std::sqrt(sq);
    return r;
  }

  // A straight piece to (x, y, z, a) um at top speed um/min; false when it
  // leaves the travel.
  bool straight(const std::int32_t c_um[CTRL_AXES], std::int32_t speed, const LinkedSpeeds& set) {
    // The limits are inclusive and apply to the requested um, before rounding to counts, on all
    // axes including those that stay put. Nothing in the planner has changed yet when a piece is
    // refused.
    for (int n = 0; n < CTRL_AXES; ++n) {
      if (c_um[n] < lmin[n] || c_um[n] > lmax[n]) {
        DebugPrint("ctrl_move_poly_um: axis%d point %d out of %d..%d\n", n, c_um[n], lmin[n], lmax[n]);
        return false;
      }
    }
    std::int32_t c[CTRL_AXES], q[CTRL_AXES];
    std::int64_t du[CTRL_AXES], dc[CTRL_AXES];
    bool any = false;
    for (int n = 0; n < CTRL_AXES; ++n) {
      // Each target is rounded to counts on its own and the deltas are taken between rounded
      // positions, so rounding errors do not add up along the path.
      c[n] = um_to_count(n, c_um[n]);
      q[n] = count_to_um(n, c[n]);
      du[n] = std::int64_t{q[n]} - cur_um[n];
      dc[n] = std::int64_t{c[n]} - cur_cnt[n];
      // Keeps the deltas within what make_record can store in 32 bits. A piece from -2000000000 to
      // 2000000000 um spans 4000000000 and is refused.
      if (du[n] > 0x7FFFFFFF || du[n] < -0x7FFFFFFF || dc[n] > 0x7FFFFFFF || dc[n] < -0x7FFFFFFF) {
        DebugPrint("ctrl_move_poly_um: axis%d piece too long\n", n);
        return false;
      }
      if (du[n] != 0) any = true;
    }
    // A piece that is zero in um adds no record and leaves cur_cnt alone, so a count difference
    // too small to show in um is carried into the next piece.
    if (!any) return true;
    polydata r = make_record(du, dc);
    const int m = r.master_axis;
    // Only the lower clamp of 10 counts per second applies here. With one count per um, 6000
    // um/min over a 500 um path with 400 um on the master gives 6000 * 400 / 500 / 60 = 80 counts
    // per second; an axis with 300 counts then gets 80 * 300 / 400 = 60.
    const std::int64_t master_rate = linked_increment(speed, static_cast<std::int32_t>(r.master_um), r.path_len,
                                                      phys[m], logi[m], 10, INT64_MAX);
    bool changed = false;
    for (int n = 0; n < CTRL_AXES; ++n) {
      std::int64_t rate = master_rate * r.count[n] / r.master_count;
      // The sign makes a reversal count in full: going from +80 to -80 is a jump of 160.
      if (dc[n] < 0) rate = -rate;
      std::int64_t jump = rate - last_rate[n];
      if (jump < 0) jump = -jump;
      if (jump >= thr[n]) changed = true;
      last_rate[n] = rate;
    }
    // An axis whose last direction is unknown (0) never counts as reversing. The backlash steps
    // run in the new direction: after plus, a piece of -400 counts with a backlash of 30 gets -30
    // first. They are not added to cur_cnt.
    bool reverse = false;
    std::int64_t bdu[CTRL_AXES] = {}, bdc[CTRL_AXES] = {};
    for (int n = 0; n < CTRL_AXES; ++n) {
      if (bl_cnt[n] == 0) continue;
      if ((dc[n] < 0 && dir[n] > 0) || (dc[n] > 0 && dir[n] < 0)) {
        reverse = true;
        bdu[n] = dc[n] < 0 ? -bl_um[n] : bl_um[n];
        bdc[n] = dc[n] < 0 ? -bl_cnt[n] : bl_cnt[n];
      }
    }
    if (reverse) {
      open_segment();
      polydatalist& b = segs->back();
      b.backlash = 1;
      b.nrec = 1;
      // Backlash is paced by the line set even before an arc chord, for example a top of 6000 at
      // 50 percent gives 3000.
      b.top = static_cast<std::int32_t>(std::int64_t{line.top} * blspd / 100);
      recs->push_back(make_record(bdu, bdc));
      for (int n = 0; n < CTRL_AXES; ++n)
        if (bdc[n]) mask |= 1u << n;
      // The reference b must not be used after this push, which may move the array. open_segment
      // then overwrites the empty entry, so the piece itself starts in a segment of its own.
      segs->push_back(polydatalist{});
      open_segment();
    }
    // Rates start at 0, so the first piece usually counts as a change too. The segment open at
    // that point is still empty and is reused, as is the one after a backlash segment, so the
    // count can exceed the number of splits.
    if (changed) {
      ++speed_changes;
      open_segment();
    }
    recs->push_back(r);
    polydatalist& s = segs->back();
    // The first piece of a segment decides its start speed and acceleration; the latest one
    // decides end speed, deceleration and top speed for the whole segment.
    if (s.nrec == 0) {
      s.start = set.start;
      s.acc = set.acc;
    }
    s.end = set.end;
    s.dec = set.dec;
    s.top = speed;
    for (int n = 0; n < CTRL_AXES; ++n)
      if (r.count[n]) mask |= 1u << n;
    ++s.nrec;
    for (int n = 0; n < CTRL_AXES; ++n) {
      cur_um[n] = q[n];
      cur_cnt[n] = c[n];
      if (dc[n]) dir[n] = dc[n] > 0 ? 1 : -1;
    }
    return true;
  }

  // An arc element: end u, end v, centre u, centre v in the plane's axes.
  bool arc_element(const PolyPoint& p) {
    // Axis pairs by plane number: 0 is x and y, 1 is x and z, 2 is y and z.
    static const int kU[3] = {0, 0, 1}, kV[3] = {1, 2, 2};
    const int plane = static_cast<int>(p.kind & 3);
    if (plane == 3) {
      DebugPrint("ctrl_move_poly_um: arc plane 3\n");
      return false;
    }
    const int u = kU[plane], v = kV[plane];
    const double du = static_cast<double>(p.x) - p.z, dv = static_cast<double>(p.y) - p.a;
    // The radius is the distance from the end point to the centre, cut to whole um: offsets 3 and
    // 4 give 5, offsets 2 and 2 give 2. An end point less than 1 um from the centre is refused.
    const double r = std::floor(std::sqrt(du * du + dv * dv));
    if (r <= 0.0) {
      DebugPrint("ctrl_move_poly_um: arc radius 0\n");
      return false;
    }
    std::vector<ChordEnd> ends;
    arc_chords(u, v, p.z, p.a, r, r, cur_um[u], cur_um[v], p.x, p.y, (p.kind & POLY_CCW) != 0, ends);
    std::int32_t base[CTRL_AXES];
    // straight rewrites cur_um after each chord, so the axes outside the plane are held at the um
    // values they had when the arc began.
    for (int n = 0; n < CTRL_AXES; ++n) base[n] = cur_um[n];
    for (const ChordEnd& e : ends) {
      std::int32_t pt[CTRL_AXES] = {base[0], base[1], base[2], base[3]};
      pt[u] = e.u;
      pt[v] = e.v;
      if (!straight(pt, p.speed, arc)) return false;
    }
    return true;
  }
};

}  // namespace

PolyHolder& ctrl_poly_holder(int which) { return g_motion.holders[which == CTRL_HOLDER_LIST ? 1 : 0]; }

// Plans from the current position into h without moving anything. The motion lock is held only to
// clear h, to snapshot the settings and to hand over the result, so ticks go on during the
// planning itself. Returns -1 on refusal or failure, and 0 also when there is nothing to move.
int ctrl_move_poly_um(PolyHolder& h, int n, const PolyPoint* pts, const LinkedSpeeds& line, const LinkedSpeeds& arc,
                      const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]) {
  {
    std::lock_guard<MotionLock> lk(g_lock);
    if (g_motion.run == &h && g_motion.linked_run) {
      DebugPrint("ctrl_move_poly_um: holder is running\n");
      return -1;
    }
    // The old plan is gone from here on; a later failure leaves h without segments.
    h = PolyHolder{};
  }
  if (line.acc == 0 || line.dec == 0 || arc.acc == 0 || arc.dec == 0) {
    DebugPrint("ctrl_move_poly_um: acceleration or deceleration is zero\n");
    return -1;
  }
  if (n < 0 || (n > 0 && !pts)) return -1;
  Planner pl;
  pl.line = line;
  pl.arc = arc;
  pl.lmin = lmtmin;
  pl.lmax = lmtmax;
  for (int i = 0; i < CTRL_AXES; ++i) ctrl_get_resolution(i, &pl.phys[i], &pl.logi[i]);
  {
    std::lock_guard<MotionLock> lk(g_lock);
    pl.blspd = g_motion.blspd;
    for (int i = 0; i < CTRL_AXES; ++i) {
      std::uint32_t um = g_motion.backlash_um[i] > 0x7FFFFFFFu ? 0x7FFFFFFFu : g_motion.backlash_um[i];
      pl.bl_um[i] = static_cast<std::int32_t>(um);
      // The rate jump that splits a segment, at least 1: an acceleration of 5000 gives 100.
      std::int64_t th = g_motion.accel[i] / 50;
      pl.thr[i] = th < 1 ? 1 : th;
      pl.dir[i] = last_dir_locked(i);
      pl.cur_cnt[i] = axis_count_locked(i);
    }
  }
  for (int i = 0; i < CTRL_AXES; ++i) {
    std::int32_t c = um_to_count(i, pl.bl_um[i]);
    pl.bl_cnt[i] = c > 0 ? c : 0;
    pl.cur_um[i] = count_to_um(i, pl.cur_cnt[i]);
    // Kept so that ctrl_poly_is_current can tell later whether the plan still fits the machine.
    h.start_cnt[i] = pl.cur_cnt[i];
    h.start_dir[i] = pl.dir[i];
  }
  try {
    // The plan is built in a local holder, so a refused point or a failed allocation never leaves
    // a partial plan in h.
    PolyHolder tmp;
    pl.segs = &tmp.segs;
    pl.recs = &tmp.recs;
    tmp.recs.reserve(static_cast<std::size_t>(n) + 1);
    pl.open_segment();
    for (int i = 0; i < n; ++i) {
      const PolyPoint& p = pts[i];
      bool ok;
      if (p.kind & POLY_ARC) {
        ok = pl.arc_element(p);
      } else {
        std::int32_t c[CTRL_AXES] = {p.x, p.y, p.z, p.a};
        ok = pl.straight(c, p.speed, line);
      }
      if (!ok) return -1;
    }
    // The last segment is empty only when no piece produced a record, as with n = 0 or points at
    // the current position.
    if (!tmp.segs.empty() && tmp.segs.back().nrec == 0) tmp.segs.pop_back();
    DebugPrint("speed change count = %d\n", pl.speed_changes);
    DebugPrint("ctrl_move_poly_um: make polydatalist(%d)\n", static_cast<int>(tmp.segs.size()));
    DebugPrint("ctrl_move_poly_um: make polydata(%d)\n", static_cast<int>(tmp.recs.size()));
    if (tmp.segs.empty() || tmp.recs.empty()) return 0;
    // Needs the finished record array, since it sums a segment's counts and walks its records to
    // find where deceleration begins.
    for (polydatalist& s : tmp.segs) ctrl_segment_prepare(s, tmp.recs.data());
    std::lock_guard<MotionLock> lk(g_lock);
    h.segs = std::move(tmp.segs);
    h.recs = std::move(tmp.recs);
    h.axis_mask = pl.mask;
  } catch (const std::bad_alloc&) {
    DebugPrint("ctrl_move_poly_um: out of memory\n");
    return -1;
  }
  return 0;
}

// Direction matters as well as position: the same point reached from the other side needs
// different backlash steps.
bool ctrl_poly_is_current(const PolyHolder& h) {
  std::lock_guard<MotionLock> lk(g_lock);
  for (int i = 0; i < CTRL_AXES; ++i) {
    if (axis_count_locked(i) != h.start_cnt[i]) return false;
    if (last_dir_locked(i) != h.start_dir[i]) return false;
  }
  return true;
}

namespace ctrl_detail {

namespace {

// Gives the profile what it needs to turn path speed into the step rate of this record's master
// axis. The current speed is not touched, so it carries over a record change. The units come from
// the snapshot taken by ctrl_run_poly.
void take_record(SpeedProfile& p, const polydata& r) {
  p.master_um = static_cast<std::int32_t>(r.master_um);
  p.path_len = r.path_len;
  p.master_axis = r.master_axis;
  p.unit_physical = g_motion.unit_physical[r.master_axis];
  p.unit_logical = g_motion.unit_logical[r.master_axis];
}

// The first segment from index g_motion.seg on that has steps to run.
bool seek_segment() {
  // Segments without pulses must be skipped: a profile started with none remaining has no last
  // pulse to finish on.
  const int nseg = static_cast<int>(g_motion.run->segs.size());
  while (g_motion.seg < nseg && g_motion.run->segs[g_motion.seg].drive_pulses == 0) ++g_motion.seg;
  return g_motion.seg < nseg;
}

}  // namespace

// Needs run, mask and master set and seg at a segment that seek_segment accepted. The axes are put
// back into linked mode because they are idle between segments.
void start_segment_locked() {
  const polydatalist& s = g_motion.run->segs[g_motion.seg];
  for (int n = 0; n < CTRL_AXES; ++n)
    if (g_motion.mask & (1u << n)) g_motion.axis[n].mode = kModeLinked;
  g_motion.master_half = 0;
  g_motion.rec = s.first;
  g_motion.rec_end = s.first + s.nrec;
  g_motion.backlash_seg = s.backlash != 0;
  // The profile lives in the move's master axis for the whole run, while the record's own master
  // may be another axis. The restart comes last because it takes its speeds from the start and top
  // just loaded.
  SpeedProfile& p = g_motion.axis[g_motion.master].prof;
  take_record(p, g_motion.run->recs[g_motion.rec]);
  ctrl_profile_from_segment(p, g_motion.master, s);
  ctrl_profile_restart(p);
}

// While any axis is active this only steps through the records of the segment. Once all are idle
// the segment is over, and the next one with pulses starts unless a stop has been latched.
void advance_cursor_locked() {
  bool running = false;
  for (const Axis& ax : g_motion.axis)
    if (ax.mode != kModeIdle) running = true;
  if (!running) {
    for (int n = 0; n < CTRL_AXES; ++n)
      if (g_motion.mask & (1u << n)) g_motion.nocount_bits &= ~nocount_bit(n);
    if (g_motion.latched == kStopNone) {
      ++g_motion.seg;
      if (seek_segment()) start_segment_locked();
    }
    return;
  }
  const polydata& r = g_motion.run->recs[g_motion.rec];
  // Two half-pulses make a count, so a record of 400 ends at 800. The last record is never left
  // here: with first 5 and three records, rec stops at 7 and the segment ends when the axes go
  // idle.
  if (g_motion.master_half >= std::uint64_t{r.master_count} * 2 && g_motion.rec + 1 < g_motion.rec_end) {
    g_motion.master_half = 0;
    ++g_motion.rec;
    take_record(g_motion.axis[g_motion.master].prof, g_motion.run->recs[g_motion.rec]);
  }
}

}  // namespace ctrl_detail

// Starts a planned holder and returns 0 whether or not there was anything to run. The cursor,
// units, axes and state are set under one hold of the motion lock, so a tick cannot see half a
// start. h must outlive the run, as only its address is kept.
int ctrl_run_poly(PolyHolder& h) {
  std::uint32_t phys[CTRL_AXES], logi[CTRL_AXES];
  for (int i = 0; i < CTRL_AXES; ++i) ctrl_get_resolution(i, &phys[i], &logi[i]);
  {
    std::lock_guard<MotionLock> lk(g_lock);
    if (h.segs.empty() || h.axis_mask == 0) return 0;
    g_motion.run = &h;
    g_motion.seg = 0;
    if (!seek_segment()) {
      g_motion.run = nullptr;
      return 0;
    }
    for (int i = 0; i < CTRL_AXES; ++i) {
      g_motion.unit_physical[i] = phys[i];
      g_motion.unit_logical[i] = logi[i];
    }
    g_motion.mask = h.axis_mask;
    // Takes the lowest axis in the mask, for example axis 1 for y and z. The loop ends because an
    // empty mask has already returned.
    g_motion.master = 0;
    while (!(g_motion.mask & (1u << g_motion.master))) ++g_motion.master;
    for (int n = 0; n < CTRL_AXES; ++n) {
      if (!(g_motion.mask & (1u << n))) continue;
      Axis& ax = g_motion.axis[n];
      ax.active_limit = 0;
      ax.accum = 0;
      ax.toggle = false;
      // Ends any Z-adjust interpolation that a fast move switched on.
      ax.zi_active = false;
      ax.mode = kModeLinked;
    }
    start_segment_locked();
    g_motion.linked_run = true;
    set_state_locked(1);
  }
  backend_resume();
  return 0;
}

// A kept axis is given its current position in um, because the planner treats each coordinate as a
// target and would check the keep marker against the travel limits.
int ctrl_move_line_um(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a, const LinkedSpeeds& line,
                      const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]) {
  std::int32_t c[CTRL_AXES] = {x, y, z, a};
  for (int n = 0; n < CTRL_AXES; ++n)
    if (c[n] == CTRL_KEEP_POSITION) c[n] = count_to_um(n, ctrl_get_axis_count(n));
  PolyPoint p{c[0], c[1], c[2], c[3], line.top, 0};
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  int r = ctrl_move_poly_um(h, 1, &p, line, line, lmtmin, lmtmax);
  ctrl_run_poly(h);
  return r;
}
