// ctrl_arc - arc (ME) and spiral (MP) moves, cut into chords and run as
// linked moves with the ARC speed set.
//
// A chord is about 20 motor counts long, with 6 to 3600 chords per full
// turn and at least 5 per arc; the last chord ends exactly at the end point.
// A spiral is an optional flat turn at the top, a helix of the given pitch,
// an optional flat turn at the bottom and an optional move to the centre.
// Angles are doubles in radians with the turn constants the chord tables
// have always used, so chord ends fall on the same counts as before. Sizes
// are counted in 64 bits and refused before anything is allocated.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <new>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl_internal.h"
#include "morvik/core/debuglog.h"

using namespace ctrl_detail;

namespace {

// The turn constants are derived from this one: kHalfTurn, kQuarter and kThreeQuarter are its
// half, quarter and three quarters, and kNearTurn is kTurn minus kNearZero. Change them together,
// or angles from angle_about no longer match the wrap tests in arc_chords and Spiral::ring.
constexpr double kTurn = 6.2831853;
constexpr double kHalfTurn = 3.14159265;
constexpr double kQuarter = 1.570796325;
constexpr double kThreeQuarter = 4.712388975;
constexpr double kFullSweep = 0.00001;        // a smaller sweep means a full turn
constexpr double kNearTurn = 6.283010767075;  // 0.01 degree below a full turn
// A tenth of the smallest chord angle, kTurn / 3600, so a normal chord step cannot be mistaken for
// a start at angle 0.
constexpr double kNearZero = 0.000174532925;  // 0.01 degree
constexpr std::uint64_t kMaxSpiralPoints = 2000000;

// Chords per full turn and the angle of one.
double chord_angle(int u, int v, double ru, double rv) {
  const double seg = chord_length_um(u, v);
  // Circumference at the mean radius over the chord length, truncated: radius 5000 um and 100 um
  // chords give 314.16, so 314 chords. The clamp then holds small circles at 6 chords and large
  // ones at 3600.
  std::int64_t n = static_cast<std::int64_t>(((ru + rv) / 2.0 * kTurn) / seg);
  n = std::clamp<std::int64_t>(n, 6, 3600);
  return kTurn / static_cast<double>(n);
}

// Axes u, v, w of a plane: 0 XY (w Z), 1 XZ (w Y), 2 YZ (w X).
constexpr int kPlaneU[3] = {0, 0, 1};
constexpr int kPlaneV[3] = {1, 2, 2};
constexpr int kPlaneW[3] = {2, 1, 0};

}  // namespace

// Angle of a point seen from the centre, from 0 up to but not including kTurn, growing from +u
// towards +v. The v offset is scaled by ru / rv, which turns an ellipse into a circle, so rv must
// not be 0. Each quadrant takes atan of a non-negative ratio and adds or subtracts it: offset
// (-10, 10) gives kHalfTurn - atan(1), about 2.356.
double angle_about(double cu, double cv, double ru, double rv, double pu, double pv) {
  const double dx = pu - cu;
  const double dy = (ru / rv) * (pv - cv);
  double a;
  // A zero dx is handled first because the other branches divide by it. A point on the centre
  // itself yields a quarter turn.
  if (dx == 0.0) a = dy >= 0.0 ? kQuarter : kThreeQuarter;
  else if (dx > 0.0 && dy >= 0.0) a = std::atan(dy / dx);
  else if (dx > 0.0) a = kTurn - std::atan(-dy / dx);
  else if (dy >= 0.0) a = kHalfTurn - std::atan(-dy / dx);
  else a = kHalfTurn + std::atan(dy / dx);
  while (a < 0.0) a += kTurn;
  while (a >= kTurn) a -= kTurn;
  // A tiny negative dy can round kTurn - atan(...) up to kTurn itself; the loop above folds that
  // back to 0.
  return a;
}

namespace {

// A chord end: the offset from the centre rounded half away from zero, plus
// the centre. The far side of a circle beyond 32 bits saturates, and so
// leaves the travel, instead of wrapping.
std::int32_t chord_coord(double offset, double centre) {
  // The offset is rounded before the centre is added, so opposite points stay symmetric: offsets
  // 2.5 and -2.5 about centre 10 give 13 and 7, where rounding the sums would give 13 and 8.
  const double v = std::trunc(offset >= 0.0 ? offset + 0.5 : offset - 0.5) + centre;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t nearest_half_away(double x) { return chord_coord(x, 0.0); }

namespace ctrl_detail {

// Mean length of 20 counts on the two axes of the plane: 100 um and 51 um give 75. The floor of 1
// keeps chord_angle from dividing by zero on very fine axes.
std::int32_t chord_length_um(int u, int v) {
  std::int32_t seg = (count_to_um(u, 20) + count_to_um(v, 20)) / 2;
  return seg < 1 ? 1 : seg;
}

// Fills out with chord ends from the start angle to (eu, ev), leaving out the start point itself.
// The start contributes its angle but not its distance from the centre, so a start off the radius
// is bridged by the first chord.
void arc_chords(int u, int v, double cu, double cv, double ru, double rv, double su, double sv, std::int32_t eu,
                std::int32_t ev, bool ccw, std::vector<ChordEnd>& out) {
  double dth = chord_angle(u, v, ru, rv);
  double a0 = angle_about(cu, cv, ru, rv, su, sv);
  const double a1 = angle_about(cu, cv, ru, rv, eu, ev);
  double sweep;
  // The sweep is kept positive in both directions by going through angle 0 where needed: clockwise
  // from 1.0 to 5.0 gives 6.2831853 - 5.0 + 1.0 = 2.2831853.
  if (!ccw) sweep = a0 >= a1 ? a0 - a1 : kTurn - a1 + a0;
  else sweep = a0 <= a1 ? a1 - a0 : kTurn - a0 + a1;
  if (sweep < kFullSweep) {
    a0 = a1;
    sweep = kTurn;
  }
  // Truncation leaves a remainder that the last chord absorbs, so that chord spans between one and
  // two steps. With 314 chords per turn, a sweep of 2.2831853 holds 114.1 steps and becomes 114
  // chords.
  std::int64_t n = static_cast<std::int64_t>(sweep / dth);
  if (n < 5) {
    n = 5;
    dth = sweep / 5.0;
  }
  // The sign goes on after the count is known; a negative step above would make n negative and
  // force the five-chord case.
  if (!ccw) dth = -dth;
  out.clear();
  out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    // The given end point is stored instead of a computed one, so neither the rounding nor the
    // whole-micrometre radius shifts where the arc stops.
    if (i == n - 1) {
      out.push_back({eu, ev});
      break;
    }
    const double th = a0 + static_cast<double>(i + 1) * dth;
    out.push_back({chord_coord(std::cos(th) * ru, cu), chord_coord(std::sin(th) * rv, cv)});
  }
}

}  // namespace ctrl_detail

namespace {

// Tested before planning so that a zero rate is answered with CTRL_MOVE_BAD_PARAM; the planner's
// own refusal would come back as CTRL_MOVE_PLAN_FAILED.
bool zero_rate(const LinkedSpeeds& sp) { return sp.acc == 0 || sp.dec == 0; }

// Plans the points in the first holder with sp as both speed sets and runs
// them when planning succeeded.
int plan_and_run(const std::vector<PolyPoint>& pts, const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                 const std::int32_t lmtmax[CTRL_AXES]) {
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_MOVE);
  int r = ctrl_move_poly_um(h, static_cast<int>(pts.size()), pts.data(), sp, sp, lmtmin, lmtmax);
  if (r == 0) ctrl_run_poly(h);
  return r == 0 ? CTRL_MOVE_OK : CTRL_MOVE_PLAN_FAILED;
}

// Reads the motion core's own counters, not the back end's, so a plan starts from where the core
// believes the axes are.
void current_um(std::int32_t pos[CTRL_AXES]) {
  for (int n = 0; n < CTRL_AXES; ++n) pos[n] = count_to_um(n, ctrl_get_axis_count(n));
}

// Working state of one spiral, filled by ctrl_move_spiral before the first ring. dth carries the
// direction, negative for clockwise, and must agree with ccw. buf is borrowed from the caller, and
// cap limits how many points go into it.
struct Spiral {
  int u, v, w;
  double cu, cv, r;
  double dth;
  bool ccw;
  std::int32_t speed;
  std::int32_t base[CTRL_AXES];
  std::vector<PolyPoint>* buf;
  std::size_t cap;

  bool append(std::int32_t pu, std::int32_t pv, std::int32_t pw) {
    if (buf->size() >= cap) return false;
    // Starting from base keeps the axis outside u, v and w at its present place. The pointer array
    // is in axis order, so u, v and w can index it.
    PolyPoint p{base[0], base[1], base[2], base[3], speed, 0};
    std::int32_t* c[CTRL_AXES] = {&p.x, &p.y, &p.z, &p.a};
    *c[u] = pu;
    *c[v] = pv;
    *c[w] = pw;
    buf->push_back(p);
    return true;
  }

  // One ring from w0 to w1 (flat when pitch is 0), continuing at theta.
  bool ring(std::int32_t w0, std::int32_t w1, std::int64_t pitch, double& theta) {
    const bool flat = pitch == 0;
    std::int64_t k = 0;
    if (!flat) {
      // Turns needed times chords per turn; the absolute value below removes the sign of a
      // clockwise dth. A depth of 2503 at pitch 1000 with 314 chords per turn gives 785.9, so 785
      // chords.
      const double q = static_cast<double>(std::llabs(std::int64_t{w1} - w0)) * kTurn / static_cast<double>(pitch) / dth;
      k = static_cast<std::int64_t>(std::floor(std::fabs(q)));
    }
    if (theta > kNearTurn) theta -= kTurn;
    int wraps = 0;
    // A start at angle 0 counts as the first crossing, otherwise a counter-clockwise flat ring
    // from there would run two turns. Clockwise also moves to the top of the range; without that
    // the first step would count as the second crossing and end the ring after one point.
    if (theta < kNearZero) {
      wraps = 1;
      if (!ccw) theta += kTurn;
    }
    double travelled = 0.0;
    std::int64_t emitted = 0;
    for (;;) {
      theta += dth;
      // Both directions keep theta above 0 and at most kTurn, and count each pass through angle 0.
      if (ccw) {
        if (theta > kTurn) {
          theta -= kTurn;
          ++wraps;
        }
      } else if (theta <= 0.0) {
        theta += kTurn;
        ++wraps;
      }
      // The last chord is cut short to land on angle 0, so a flat ring ends at (cu + r, cv) and
      // hands on theta 0. Started at 1.0 counter-clockwise, it covers the rest of that turn and
      // then a full one.
      if (flat && wraps > 1) theta = 0.0;
      const std::int32_t pu = chord_coord(std::cos(theta) * r, cu);
      const std::int32_t pv = chord_coord(std::sin(theta) * r, cv);
      std::int32_t pw = w0;
      if (!flat) {
        travelled += dth;
        // Depth follows the angle travelled since the ring began, not theta, which wraps: a
        // quarter turn at pitch 1000 is 250 um down the axis.
        const double depth = std::fabs(static_cast<double>(pitch) * travelled / kTurn);
        std::int64_t step = static_cast<std::int64_t>(std::floor(depth + 0.5));
        const std::int64_t span = std::llabs(std::int64_t{w1} - w0);
        // One point is emitted even when k is 0, so a chord's descent can exceed a very small
        // span; this keeps it from passing w1.
        if (step > span) step = span;
        pw = static_cast<std::int32_t>(w0 < w1 ? w0 + step : w0 - step);
      }
      if (!append(pu, pv, pw)) return false;
      ++emitted;
      if (flat) {
        if (wraps > 1) return true;
      } else if (emitted >= k) {
        return true;
      }
    }
  }
};

}  // namespace

// Takes the radius from the end point to the centre, cuts the arc into straight points (kind 0)
// and runs them as a linked move. Axes outside the plane hold their current position.
int ctrl_move_ellipse(int plane, bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                      const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                      const std::int32_t lmtmax[CTRL_AXES]) {
  if (plane < 0 || plane > 2) return CTRL_MOVE_BAD_PARAM;
  if (zero_rate(sp)) return CTRL_MOVE_BAD_PARAM;
  const int u = kPlaneU[plane], v = kPlaneV[plane];
  // Differences are taken in double because two 32-bit coordinates can lie further apart than 32
  // bits hold.
  const double du = static_cast<double>(eu) - cu, dv = static_cast<double>(ev) - cv;
  const double r = std::floor(std::sqrt(du * du + dv * dv));
  // Radius 0 means the end point is the centre; it would make angle_about divide 0 by 0.
  if (r <= 0.0) {
    DebugPrint("ctrl_move_ellipse: radius 0\n");
    return CTRL_MOVE_PLAN_FAILED;
  }
  std::int32_t pos[CTRL_AXES];
  current_um(pos);
  try {
    std::vector<ChordEnd> ends;
    arc_chords(u, v, cu, cv, r, r, pos[u], pos[v], eu, ev, ccw, ends);
    std::vector<PolyPoint> pts;
    pts.reserve(ends.size());
    for (const ChordEnd& e : ends) {
      PolyPoint p{pos[0], pos[1], pos[2], pos[3], sp.top, 0};
      std::int32_t* c[CTRL_AXES] = {&p.x, &p.y, &p.z, &p.a};
      *c[u] = e.u;
      *c[v] = e.v;
      pts.push_back(p);
    }
    return plan_and_run(pts, sp, lmtmin, lmtmax);
  } catch (const std::bad_alloc&) {
    return CTRL_MOVE_NO_MEMORY;
  }
}

int ctrl_move_ellipse_xy(bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                         const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                         const std::int32_t lmtmax[CTRL_AXES]) {
  return ctrl_move_ellipse(0, ccw, eu, ev, cu, cv, sp, lmtmin, lmtmax);
}

int ctrl_move_ellipse_xz(bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                         const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                         const std::int32_t lmtmax[CTRL_AXES]) {
  return ctrl_move_ellipse(1, ccw, eu, ev, cu, cv, sp, lmtmin, lmtmax);
}

int ctrl_move_ellipse_yz(bool ccw, std::int32_t eu, std::int32_t ev, std::int32_t cu, std::int32_t cv,
                         const LinkedSpeeds& sp, const std::int32_t lmtmin[CTRL_AXES],
                         const std::int32_t lmtmax[CTRL_AXES]) {
  return ctrl_move_ellipse(2, ccw, eu, ev, cu, cv, sp, lmtmin, lmtmax);
}

// Here the radius comes from the current position, since a spiral has no end point in the plane.
// The rings share one theta and so must be generated in order: top, helix, bottom, then the
// centre.
int ctrl_move_spiral(int plane, bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu,
                     std::int32_t cv, std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                     const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]) {
  if (plane < 0 || plane > 2) return CTRL_MOVE_BAD_PARAM;
  if (pitch <= 0) {
    DebugPrint("ctrl_move_spiral: pitch %d\n", pitch);
    return CTRL_MOVE_BAD_PARAM;
  }
  if (zero_rate(sp)) return CTRL_MOVE_BAD_PARAM;
  Spiral s{};
  s.u = kPlaneU[plane];
  s.v = kPlaneV[plane];
  s.w = kPlaneW[plane];
  s.ccw = ccw;
  s.speed = sp.top;
  s.cu = cu;
  s.cv = cv;
  current_um(s.base);
  const double du = static_cast<double>(s.base[s.u]) - cu, dv = static_cast<double>(s.base[s.v]) - cv;
  s.r = std::floor(std::sqrt(dv * dv + du * du));
  if (s.r <= 0.0) {
    DebugPrint("ctrl_move_spiral: radius 0\n");
    return CTRL_MOVE_PLAN_FAILED;
  }
  double theta = angle_about(cu, cv, s.r, s.r, s.base[s.u], s.base[s.v]);
  s.dth = chord_angle(s.u, s.v, s.r, s.r);
  // Counted while dth is still positive; after the sign change below the capacity would come out
  // wrong.
  std::int64_t per_turn = static_cast<std::int64_t>(kTurn / s.dth);
  if (per_turn < 5) {
    s.dth = kTurn / 5.0;
    per_turn = 5;
  }
  if (!ccw) s.dth = -s.dth;
  const std::int32_t w_now = s.base[s.w];
  const std::int64_t span = std::llabs(std::int64_t{depth} - w_now);
  // Rounds up to whole turns: span 2500 at pitch 1000 gives 3499 / 1000 = 3, and span 0 gives 0.
  // The capacity adds two turns for each flat ring and one point for the centre, so 314 chords per
  // turn make 7 * 314 + 1 = 2199.
  const std::int64_t turns = (span - 1 + pitch) / pitch;
  const std::uint64_t cap = static_cast<std::uint64_t>(turns + 4) * static_cast<std::uint64_t>(per_turn) + 1;
  if (cap > kMaxSpiralPoints) {
    DebugPrint("ctrl_move_spiral: %" PRIu64 " points are too many\n", cap);
    return CTRL_MOVE_NO_MEMORY;
  }
  try {
    std::vector<PolyPoint> buf;
    buf.reserve(static_cast<std::size_t>(cap));
    s.buf = &buf;
    s.cap = static_cast<std::size_t>(cap);
    if (top_flat && !s.ring(w_now, w_now, 0, theta)) return CTRL_MOVE_NO_MEMORY;
    if (!s.ring(w_now, depth, pitch, theta)) return CTRL_MOVE_NO_MEMORY;
    if (bottom_flat && !s.ring(depth, depth, 0, theta)) return CTRL_MOVE_NO_MEMORY;
    if (to_centre) {
      // The height comes from the last point generated rather than from depth, so the move to the
      // centre stays within the plane.
      std::int32_t w_last = w_now;
      if (!buf.empty()) {
        const PolyPoint& p = buf.back();
        const std::int32_t c[CTRL_AXES] = {p.x, p.y, p.z, p.a};
        w_last = c[s.w];
      }
      if (!s.append(cu, cv, w_last)) return CTRL_MOVE_NO_MEMORY;
    }
    return plan_and_run(buf, sp, lmtmin, lmtmax);
  } catch (const std::bad_alloc&) {
    return CTRL_MOVE_NO_MEMORY;
  }
}

int ctrl_move_spiral_xy(bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu, std::int32_t cv,
                        std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                        const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]) {
  return ctrl_move_spiral(0, top_flat, bottom_flat, to_centre, ccw, cu, cv, depth, pitch, sp, lmtmin, lmtmax);
}

int ctrl_move_spiral_xz(bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu, std::int32_t cv,
                        std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                        const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]) {
  return ctrl_move_spiral(1, top_flat, bottom_flat, to_centre, ccw, cu, cv, depth, pitch, sp, lmtmin, lmtmax);
}

int ctrl_move_spiral_yz(bool top_flat, bool bottom_flat, bool to_centre, bool ccw, std::int32_t cu, std::int32_t cv,
                        std::int32_t depth, std::int32_t pitch, const LinkedSpeeds& sp,
                        const std::int32_t lmtmin[CTRL_AXES], const std::int32_t lmtmax[CTRL_AXES]) {
  return ctrl_move_spiral(2, top_flat, bottom_flat, to_centre, ccw, cu, cv, depth, pitch, sp, lmtmin, lmtmax);
}
