// cutter_contour - the contour cutter of the machining thread: drill hits,
// helical bores and Z passes along a figure, each pass one engine polyline.
//
// Pass depths are kept in whole micrometres so that the last pass lands
// exactly on the depth however the step divides it. A step that would never
// reach the depth (zero, negative, or below one micrometre) gives one pass at
// the depth instead of an endless loop. The approach step and the element
// moves here are shared by the other cutters.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quorin/machining/gcode.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/figure.h"

bool TGCODE::CutContour(int index, const TCUTCONDITION& c, const TFIGURE& figure, bool helixAllowed,
                        std::int32_t rpm, bool finishing) {
  NoteDepth(c.depth);
  if (figure.Empty()) return true;
  const double lineFeed = finishing ? c.lastxyspeed : c.xyspeed;
  const double arcFeed = finishing ? c.lastrspeed : c.rspeed;
  const double fastZ = refz + c.fastzpos;
  const TPOLYPOINT* first = figure.First();

  if (first->kind == TPolyKind::Point) {  // a drill hit, whatever follows
    if (finishing) return true;
    return LiftToMoveZ() && CheckPause(movez, movez, -1) &&
           (NotifyState(index, kStateToStart), RapidXY(MX(first->x1), MY(first->y1))) &&
           SetSpindle(rpm) && CheckPause(movez, movez, -1) &&
           (NotifyState(index, kStateDescend), RapidZ(fastZ)) &&
           (NotifyState(index, kStateContour), FeedZ(refz + c.depth, c.zspeed));
  }

  const TPOLYARC* arc = As<TPOLYARC>(first);
  if (figure.Count() == 1 && arc && SamePoint(arc->x1, arc->y1, arc->x2, arc->y2) && helixAllowed &&
      !finishing) {
    // A step that never reaches the depth becomes one turn down to it.
    const double down = std::fabs(c.depth - c.beginzpos);
    double zstep = c.zstep;
    if (!(zstep > 0.0)) zstep = down > 0.0 ? down : 1.0;
    return LiftToMoveZ() && CheckPause(movez, movez, -1) &&
           (NotifyState(index, kStateToStart), RapidXY(MX(arc->x1), MY(arc->y1))) &&
           SetSpindle(rpm) && CheckPause(movez, movez, -1) &&
           (NotifyState(index, kStateDescend), RapidZ(fastZ)) &&
           FeedZ(refz + c.beginzpos, c.zspeed) &&
           (NotifyState(index, kStateContour), Spiral(false, true, arc->clockwise, m_ * arc->dx,
                                                      arc->dy, refz + c.depth, zstep, arcFeed));
  }

  const TPOLYPOINT* lastel = figure.Last();
  const bool open = !SamePoint(first->x1, first->y1, lastel->x2, lastel->y2);
  const std::int64_t final = TruncUm(refz + c.depth);
  std::int64_t z = finishing ? final : TruncUm(refz + c.beginzpos);
  const std::int64_t step = TruncUm(c.zstep);
  if (step <= 0) z = final;
  bool last = false, firstpass = true, reverse = false;
  NotifyState(index, kStateToStart);
  while (!last) {
    const bool back = reverse && open;
    const double sx = back ? lastel->x2 : first->x1;
    const double sy = back ? lastel->y2 : first->y1;
    if (z >= final) {
      z = final;
      last = true;
    }
    const bool already = !firstpass && SamePoint(sx, sy, lastx_, lasty_);
    const double zmm = static_cast<double>(z) / 1000.0;
    if (!ApproachStart(index, firstpass, rpm, sx, sy, zmm, fastZ, already)) return false;
    firstpass = false;
    NotifyState(index, kStateDescend);
    if (!FeedZ(zmm, c.zspeed)) return false;
    if (!PolyBatch(index, figure, back, lineFeed, arcFeed)) return false;
    z += step;
    reverse = !reverse;
  }
  return true;
}

bool TGCODE::ApproachStart(int index, bool first, std::int32_t rpm, double x, double y, double z,
                           double fastZ, bool alreadyThere) {
  if (alreadyThere && curspeed_ == rpm) return true;
  // Z grows downward: fast to 0.5 mm above the pass, never shallower than fastZ.
  const double descent = first ? fastZ : std::max(z - 0.5, fastZ);
  if (!LiftToMoveZ()) return false;
  reqspeed_ = rpm;
  if (!SetSpindle(rpm)) return false;
  if (curspeed_ <= 0) SleepSpindleDelay();
  curspeed_ = reqspeed_;
  if (!CheckPause(movez, movez, -1)) return false;
  if (!alreadyThere) {
    NotifyState(index, kStateToStart);
    if (!RapidXY(MX(x), MY(y))) return false;
    if (!CheckPause(movez, movez, -1)) return false;
  }
  NotifyState(index, kStateDescend);
  return RapidZ(descent);
}

bool TGCODE::PolyBatch(int index, const TFIGURE& figure, bool reverse, double lineFeed,
                       double arcFeed) {
  NotifyState(index, kStateContour);
  const int count = figure.Count();
  if (!G().PolyBegin(count)) return false;
  for (int k = 0; k < count; ++k) {
    const TPOLYPOINT* e = figure.GetItem(reverse ? count - 1 - k : k);
    bool ok = true;
    if (const TPOLYLINE* l = As<TPOLYLINE>(e)) {
      ok = PolyLineTo(*l, reverse, lineFeed);
    } else if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      ok = PolyArcTo(*a, reverse, arcFeed);
    } else if (const TPOLYARCR* r = As<TPOLYARCR>(e)) {
      FlushNotify();
      ok = G().PolyRun() && G().PolyBegin(count) && CircleTo(*r, reverse, arcFeed);
    }
    if (!ok) return false;
    lastx_ = reverse ? e->x1 : e->x2;
    lasty_ = reverse ? e->y1 : e->y2;
  }
  FlushNotify();
  return G().PolyRun();
}

bool TGCODE::LineTo(const TPOLYLINE& e, bool reverse, double feed) {
  return reverse ? FeedXY(MX(e.x1), MY(e.y1), feed) : FeedXY(MX(e.x2), MY(e.y2), feed);
}

bool TGCODE::PolyLineTo(const TPOLYLINE& e, bool reverse, double feed) {
  return reverse ? PolyFeedXY(MX(e.x1), MY(e.y1), feed) : PolyFeedXY(MX(e.x2), MY(e.y2), feed);
}

namespace {

// Target, centre offset seen from the move's start, and direction of an arc
// travelled forward or backward, in machine axes.
struct ArcMoveArgs {
  double tx, ty, i, j;
  bool cw;
};

ArcMoveArgs ArcArgs(const TPOLYARC& e, bool reverse, double m) {
  ArcMoveArgs a;
  if (!reverse) {
    a.tx = e.x2;
    a.ty = e.y2;
    a.i = m * e.dx;
    a.j = e.dy;
  } else {
    a.tx = e.x1;
    a.ty = e.y1;
    a.i = m * (e.x1 + e.dx - e.x2);
    a.j = e.y1 + e.dy - e.y2;
  }
  // A mirror and a reversal each turn the direction round.
  a.cw = (e.clockwise != (m < 0)) != reverse;
  return a;
}

}  // namespace

bool TGCODE::ArcTo(const TPOLYARC& e, bool reverse, double feed) {
  const ArcMoveArgs a = ArcArgs(e, reverse, m_);
  return a.cw ? ArcG02(MX(a.tx), MY(a.ty), a.i, a.j, feed)
              : ArcG03(MX(a.tx), MY(a.ty), a.i, a.j, feed);
}

bool TGCODE::PolyArcTo(const TPOLYARC& e, bool reverse, double feed) {
  const ArcMoveArgs a = ArcArgs(e, reverse, m_);
  return a.cw ? PolyArcG02(MX(a.tx), MY(a.ty), a.i, a.j, feed)
              : PolyArcG03(MX(a.tx), MY(a.ty), a.i, a.j, feed);
}

bool TGCODE::CircleTo(const TPOLYARCR& e, bool reverse, double feed) {
  return reverse ? CircleXY(MX(e.x1), MY(e.y1), e.r, feed)
                 : CircleXY(MX(e.x2), MY(e.y2), e.r, feed);
}
