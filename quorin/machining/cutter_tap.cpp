// cutter_tap - the tap and male-thread cutters of the machining thread.
//
// A thread is milled ring by ring with a small cutter on helices about the
// hole's (or boss's) centre: a tap widens from the pilot radius to the
// thread's outer radius, a male thread narrows from the outer radius to the
// root. Each ring is one engine helix whose pitch is the thread pitch; a
// negative pitch cuts from the bottom up and turns the other way, so the
// thread keeps its hand. Ring radii are radii of the cutter's centre. A ring
// step that would never reach the last ring gives one ring at the final
// radius.
#include <cmath>

#include "quorin/machining/gcode.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/figure.h"
#include "quorin/model/polyitem.h"

namespace {

constexpr double kThreadSafeMm = 0.3;  // clearance of the male thread's safe radius

struct Circle {
  double cx = 0.0, cy = 0.0;
  bool clockwise = false;
};

// The hole or boss: the tool path's full-circle arc. False when the path
// holds no arc (a hand-edited job); there is then nothing to cut.
bool ThreadCircle(const TPOLYITEM& item, Circle& c) {
  const TPOLYARC* a = item.toolpath.Empty() ? nullptr : As<TPOLYARC>(item.toolpath.First());
  if (!a) return false;
  c.cx = a->CentreX();
  c.cy = a->CentreY();
  c.clockwise = a->clockwise;
  return true;
}

}  // namespace

namespace {

// Start Z of a ring and its helix, shared by both cutters.
struct Ring {
  TGCODE& g;
  const TCUTCONDITION& c;
  const Circle& k;

  bool Descend() {
    if (c.tappitch > 0) return g.RapidZ(g.refz + c.beginzpos);
    if (c.tappitch < 0) return g.RapidZ(g.refz + c.depth);
    return true;
  }
  bool Helix(double rr, double m) {
    if (c.tappitch > 0)
      return g.Spiral(true, true, k.clockwise, m * -rr, 0.0, g.refz + c.depth, c.tappitch,
                      c.tapspeed);
    if (c.tappitch < 0)
      return g.Spiral(true, true, !k.clockwise, m * -rr, 0.0, g.refz + c.fastzpos, -c.tappitch,
                      c.tapspeed);
    return true;
  }
};

}  // namespace

bool TGCODE::CutTap(int index, const TPOLYITEM& item) {
  const TCUTCONDITION& c = item.condition;
  Circle k;
  if (!ThreadCircle(item, k)) return true;
  NoteDepth(c.depth);
  if (!LiftToMoveZ() || !SetSpindle(c.spinspeed)) return false;
  const double rmax = c.tapouter / 2 - c.taptool / 2;
  double r = c.tappilot / 2 - c.taptool / 2;
  if (r > rmax) return true;
  r += c.tapstep;
  const bool onering = !(c.tapstep > 0.0);
  Ring ring{*this, c, k};
  bool last = false;
  while (!last) {
    double rr = r;
    if (rr >= rmax || onering) {
      rr = rmax;
      last = true;
    }
    r += c.tapstep;
    NotifyState(index, kStateToStart);
    if (!RapidXY(MX(k.cx), MY(k.cy)) || !CheckPause(movez, movez, -1)) return false;
    NotifyState(index, kStateDescend);
    if (!ring.Descend()) return false;
    NotifyState(index, kStateTap);
    if (!FeedXY(MX(k.cx + rr), MY(k.cy), c.tapspeed)) return false;
    if (!ring.Helix(rr, m_)) {
      // Free the cutter from the wall before the run ends.
      if (G().ErrorCode == kGCommCancelled) FeedXY(MX(k.cx), MY(k.cy), c.tapspeed);
      return false;
    }
    if (!FeedXY(MX(k.cx), MY(k.cy), c.tapspeed)) return false;
  }
  return true;
}

bool TGCODE::CutMaleThread(int index, const TPOLYITEM& item) {
  const TCUTCONDITION& c = item.condition;
  Circle k;
  if (!ThreadCircle(item, k)) return true;
  NoteDepth(c.depth);
  if (!LiftToMoveZ() || !SetSpindle(c.spinspeed)) return false;
  const double rstart = c.tapouter / 2 + c.taptool / 2;
  const double rend = c.tappilot / 2 + c.taptool / 2;
  if (rstart < rend) return true;
  const double rsafe = rstart + kThreadSafeMm;
  double r = rstart - c.tapstep;
  const bool onering = !(c.tapstep > 0.0);
  Ring ring{*this, c, k};
  NotifyState(index, kStateToStart);
  if (!RapidToRadius(rsafe, k.cx, k.cy)) return false;
  bool last = false;
  while (!last) {
    double rr = r;
    if (rr <= rend || onering) {
      rr = rend;
      last = true;
    }
    r -= c.tapstep;
    NotifyState(index, kStateToStart);
    if (!FeedToRadius(rsafe, k.cx, k.cy, c.tapspeed) || !CheckPause(movez, movez, -1)) return false;
    NotifyState(index, kStateDescend);
    if (!ring.Descend()) return false;
    NotifyState(index, kStateTap);
    if (!FeedXY(MX(k.cx + rr), MY(k.cy), c.tapspeed)) return false;
    if (!ring.Helix(rr, m_)) {
      if (G().ErrorCode == kGCommCancelled) ThreadExit(rsafe, k.cx, k.cy, c.tapspeed);
      return false;
    }
  }
  return FeedToRadius(rsafe, k.cx, k.cy, c.tapspeed);
}

bool TGCODE::RapidToRadius(double r, double cx, double cy) { return RapidXY(MX(cx + r), MY(cy)); }

bool TGCODE::FeedToRadius(double r, double cx, double cy, double feed) {
  return FeedXY(MX(cx + r), MY(cy), feed);
}

bool TGCODE::ThreadExit(double r, double cx, double cy, double feed) {
  double X = 0.0, Y = 0.0;
  if (!GetPositionMM(X, Y)) return false;
  const double mx = MX(cx), my = MY(cy);
  // Radially outward through the tool to the safe radius.
  const double a = VectorAngle(mx, my, X, Y);
  return FeedXY(mx + r * std::cos(a), my + r * std::sin(a), feed);
}
