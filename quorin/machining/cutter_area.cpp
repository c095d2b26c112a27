// cutter_area - the area (face), slope and slot cutters of the machining
// thread.
//
// The area cutter mills level by level: the hatch lines, then the island
// paths, then the boundary. Hatch lines that continue one another are
// gathered in a point buffer and sent as one engine polyline, without a
// position post per point. The first level is never deeper than the depth,
// and a step that would never reach the depth gives one level at the depth.
//
// The slot cutter plunges once, cuts its path and leaves the slot sideways;
// its exit reads the source element index that the slot path carries (an
// element's colour) and checks it, and the element kinds it relies on,
// before it moves: a hand-edited job cannot make it index past the contour or
// take the centre of a line.
#include <algorithm>
#include <cmath>
#include <string>

#include "quorin/machining/gcode.h"
#include "quorin/geometry/contain.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/figure.h"
#include "quorin/geometry/polyfill.h"
#include "quorin/model/polyitem.h"
#include "quorin/geometry/slopepass.h"
#include "quorin/geometry/toolpath.h"

namespace {

constexpr double kSlotClearanceMm = 0.3;  // beyond half the tool when leaving a slot
constexpr double kSlotHitTolMm = 0.0019;  // finding the tool on the slot path
constexpr double kSlotHitWideMm = 0.019;

}  // namespace

// ---- area ----------------------------------------------------------------------

bool TGCODE::CutFace(int index, const TPOLYITEM& item) {
  const TCUTCONDITION& c = item.condition;
  const double final = refz + c.depth;
  NoteDepth(c.depth);
  facez_ = refz + c.beginzpos;
  if (facez_ > final || !(c.zstep > 0.0)) facez_ = final;
  newsegment_ = true;
  firstlevel_ = true;
  prevx_ = prevy_ = 0.0;
  for (;;) {
    if (!HatchPass(index, item)) return false;
    for (const TFIGURE* f : item.fillpaths)
      if (!FaceContourPass(index, item, *f)) return false;
    if (!FaceContourPass(index, item, item.toolpath)) return false;
    if (std::fabs(facez_ - final) < kEqualCoordMm) return true;
    facez_ = std::min(facez_ + c.zstep, final);
    firstlevel_ = false;
  }
}

bool TGCODE::HatchPass(int index, const TPOLYITEM& item) {
  const TCUTCONDITION& c = item.condition;
  const double fastZ = refz + c.fastzpos;
  PolyReset(item.fill.Count());
  bool plunge = true;
  for (const TPOLYFILLLINE& l : item.fill.lines) {
    if (l.lift) continue;
    if (!CheckPause(fastZ, facez_, c.zspeed)) return false;
    if (newsegment_ || !SamePoint(l.x1, l.y1, prevx_, prevy_)) {
      if (!PolyFlush(c.xyspeed)) return false;
      if (!ApproachStart(index, firstlevel_, c.spinspeed, l.x1, l.y1, facez_, fastZ, false))
        return false;
      newsegment_ = false;
      plunge = true;
    }
    if (plunge) {
      if (!PolyFlush(c.xyspeed)) return false;
      NotifyState(index, kStateDescend);
      if (!FeedZ(facez_, c.zspeed)) return false;
      plunge = false;
      NotifyState(index, kStateHatch);
    }
    if (!PolyAdd(l.x2, l.y2, c.xyspeed)) return false;
    prevx_ = l.x2;
    prevy_ = l.y2;
  }
  return PolyFlush(c.xyspeed);
}

bool TGCODE::FaceContourPass(int index, const TPOLYITEM& item, const TFIGURE& figure) {
  if (figure.Empty()) return true;
  const TCUTCONDITION& c = item.condition;
  const double fastZ = refz + c.fastzpos;
  const TPOLYPOINT* s = figure.First();
  if (!CheckPause(fastZ, facez_, c.zspeed)) return false;
  if (!ApproachStart(index, firstlevel_, c.spinspeed, s->x1, s->y1, facez_, fastZ, false))
    return false;
  prevx_ = s->x1;
  prevy_ = s->y1;
  NotifyState(index, kStateDescend);
  if (!FeedZ(facez_, c.zspeed)) return false;
  if (!CheckPause(fastZ, facez_, c.zspeed)) return false;
  if (!PolyBatch(index, figure, false, c.xyspeed, c.rspeed)) return false;
  prevx_ = figure.Last()->x2;
  prevy_ = figure.Last()->y2;
  return true;
}

void TGCODE::PolyReset(int capacity) {
  polycap_ = std::max(capacity, 0);
  polybuf_.clear();
  polybuf_.reserve(static_cast<std::size_t>(polycap_) * 2);
}

bool TGCODE::PolyAdd(double x, double y, double feed) {
  const double X = MX(x), Y = MY(y);
  if (static_cast<int>(polybuf_.size() / 2) >= polycap_) {
    // Never more points than the pass has lines; send what there is first.
    if (!PolyFlush(feed)) return false;
  }
  polybuf_.push_back(X);
  polybuf_.push_back(Y);
  AddFeedTime(std::hypot(X - curx_, Y - cury_), std::min(feed, drive_.maxLine));
  AddTime(drive_.accLine);
  curx_ = X;
  cury_ = Y;
  return true;
}

bool TGCODE::PolyFlush(double feed) {
  if (polybuf_.empty()) return true;
  const int count = static_cast<int>(polybuf_.size() / 2);
  FlushNotify();
  const bool ok = G().PolyLine(count, polybuf_.data(), feed);
  polybuf_.clear();
  return ok;
}

// ---- slope ---------------------------------------------------------------------

bool TGCODE::CutSlope(int index, TPOLYITEM& item, std::int32_t rpm) {
  const TCUTCONDITION& c = item.condition;
  const int n = SlopePassCount(item);
  if (n < 1) return true;
  const double fastZ = refz + c.fastzpos;
  bool first = true;
  double prevoffset = 0.0;
  TFIGURE pass;
  for (int k = 0; k < n; ++k) {
    double offset = 0.0;
    BuildSlopePasses(item, k, pass, offset);
    offset += c.beginzpos;
    if (pass.Empty()) continue;
    NoteDepth(offset);
    const TPOLYPOINT* s = pass.First();
    bool approach = true, already = false;
    if (SamePoint(s->x1, s->y1, lastx_, lasty_)) {
      already = true;
    } else if (!first && Distance(lastx_, lasty_, s->x1, s->y1) <= c.toolwidth) {
      // Over to the next pass at cutting height. Not onto the first pass:
      // the tool would still stand at the depth of the item before.
      if (!FeedXY(MX(s->x1), MY(s->y1), c.xyspeed)) return false;
      approach = false;
    }
    // An approach that lifted the tool must plunge again, even to the same
    // offset, or the pass would be cut at the descent height.
    const bool lifted = approach && !(already && curspeed_ == rpm);
    if (approach && !ApproachStart(index, first, rpm, s->x1, s->y1, refz + offset, fastZ, already))
      return false;
    lastx_ = s->x1;
    lasty_ = s->y1;
    if (first || lifted || std::fabs(offset - prevoffset) >= kEqualCoordMm) {
      if (!FeedZ(refz + offset, c.zspeed)) return false;
    }
    prevoffset = offset;
    for (const TPOLYPOINT* e : pass) {
      bool ok = true;
      if (const TPOLYLINE* l = As<TPOLYLINE>(e))
        ok = LineTo(*l, false, c.xyspeed);
      else if (const TPOLYARC* a = As<TPOLYARC>(e))
        ok = ArcTo(*a, false, c.rspeed);
      else if (const TPOLYARCR* r = As<TPOLYARCR>(e))
        ok = CircleTo(*r, false, c.rspeed);
      else
        continue;
      if (!ok) return false;
      lastx_ = e->x2;
      lasty_ = e->y2;
    }
    first = false;
  }
  return true;
}

// ---- slot ----------------------------------------------------------------------

bool TGCODE::CutSlot(int index, const TPOLYITEM& item) {
  const TFIGURE& path = item.toolpath;
  if (path.Empty()) return true;
  const TCUTCONDITION& c = item.condition;
  const TPOLYPOINT* s = path.First();
  NoteDepth(c.depth + c.slotextra / 2);
  if (!LiftToMoveZ() || !CheckPause(movez, movez, -1)) return false;
  NotifyState(index, kStateToStart);
  if (!RapidXY(MX(s->x1), MY(s->y1)) || !SetSpindle(c.spinspeed) || !CheckPause(movez, movez, -1))
    return false;
  NotifyState(index, kStateDescend);
  // The slitting tool's centre plane goes half its thickness below the cut.
  if (!RapidZ(refz + c.fastzpos) || !FeedZ(refz + c.depth + c.slotextra / 2, c.zspeed))
    return false;
  NotifyState(index, kStateContour);
  if (!PolyBatch(index, path, false, c.xyspeed, c.rspeed)) {
    if (G().ErrorCode == kGCommCancelled) SlotExit(item, false);
    return false;
  }
  NotifyState(index, kStateToStart);
  if (item.closed) return FeedXY(MX(s->x1), MY(s->y1), c.tapspeed);
  return SlotExit(item, true);
}

bool TGCODE::SlotExit(const TPOLYITEM& item, bool fromEnd) {
  const TFIGURE& path = item.toolpath;
  const TFIGURE& source = item.working;
  const TCUTCONDITION& c = item.condition;
  if (path.Empty()) return false;
  int n;
  double px, py;
  if (fromEnd) {
    n = path.Count() - 1;
    px = path.Last()->x2;
    py = path.Last()->y2;
  } else {
    double X = 0.0, Y = 0.0;
    if (!GetPositionMM(X, Y)) return false;
    px = (X - basex_) / m_ + offsetx;
    py = Y + offsety - basey_;
    n = FigureHitElement(path, px, py, kSlotHitTolMm);
    if (n < 0) n = FigureHitElement(path, px, py, kSlotHitWideMm);
    Debug("cut_idx = " + std::to_string(n));
    if (n < 0) return false;
  }
  int b = path.GetItem(n)->colour;
  while (b == -1 && n > 0) {
    --n;
    b = path.GetItem(n)->colour;
    px = path.GetItem(n)->x2;
    py = path.GetItem(n)->y2;
  }
  const int count = source.Count();
  if (!item.keepdirection) b = (count - 1) - b;  // the path runs against the source
  Debug("base_idx = " + std::to_string(b));

  if (n == 0) {
    px = path.First()->x1;
    py = path.First()->y1;
  } else {
    if (b < 0 || b >= count) return false;  // an index from the document that is no element
    const double w0 = c.toolwidth / 2 + kSlotClearanceMm;
    const TPOLYPOINT* e = source.GetItem(b);
    if (As<TPOLYLINE>(e)) {
      double fx = px, fy = py;
      ProjectPointOnLine(fx, fy, e->x1, e->y1, e->x2, e->y2, px, py);
      double a = (count == 1 && !item.keepdirection) ? VectorAngle(e->x2, e->y2, e->x1, e->y1)
                                                     : VectorAngle(e->x1, e->y1, e->x2, e->y2);
      a += kSlotTurnRad;
      px = fx + w0 * std::cos(a);
      py = fy + w0 * std::sin(a);
    } else if (const TPOLYARC* sa = As<TPOLYARC>(e)) {
      const TPOLYARC* pa = As<TPOLYARC>(path.GetItem(n));
      if (!pa) return false;  // a line has no centre to leave from
      const double a = VectorAngle(pa->CentreX(), pa->CentreY(), px, py);
      const double r = sa->Radius();
      double w = w0;
      if (count == 1 && !item.closed && !item.keepdirection)
        w = -w;
      else if (!sa->clockwise)
        w = -w;
      px = sa->CentreX() + r * std::cos(a) + w * std::cos(a);
      py = sa->CentreY() + r * std::sin(a) + w * std::sin(a);
    } else {
      return false;  // no wall to leave from
    }
  }
  return FeedXY(MX(px), MY(py), c.xyspeed);
}
