// The four item outlines and the source list; see the header.
#include "trazel/pcbitem.h"

#include <algorithm>
#include <cmath>

#include "trazel/figure.h"
#include "trazel/rastertile.h"

namespace trazel {

namespace {

struct Pt {
  int64_t x, y;
};

// The integer offset of length R in direction phi, truncated toward zero.
Pt P(int64_t R, double phi) {
  const double r = static_cast<double>(R);
  return {static_cast<int64_t>(r * std::cos(phi)), static_cast<int64_t>(r * std::sin(phi))};
}

void PaintPolygon(RASTERTILE& tile, const Pt* v, int n, int32_t id) {
  tile.BeginPaint();
  for (int i = 0; i < n; ++i) tile.PaintLine(v[i].x, v[i].y, v[(i + 1) % n].x, v[(i + 1) % n].y, id);
  tile.EndPaint(-id);
}

void TracePolygon(FIGUREDATA& figures, const RASTERTILE& tile, const Pt* v, int n, int32_t id) {
  for (int i = 0; i < n; ++i) tile.TraceLine(figures, v[i].x, v[i].y, v[(i + 1) % n].x, v[(i + 1) % n].y, id);
}

bool BoxMeets(int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t left, int64_t right, int64_t top, int64_t bottom) {
  return !(x1 < left || right < x0 || y1 < bottom || top < y0);
}

// The square of half side R, counter-clockwise from its lower left corner.
int SquareOutline(int64_t x, int64_t y, int64_t R, Pt* v) {
  v[0] = {x - R, y - R};
  v[1] = {x + R, y - R};
  v[2] = {x + R, y + R};
  v[3] = {x - R, y + R};
  return 4;
}

// The area swept by an axis-parallel square of half side R from start to
// end: a rectangle for axis-parallel tracks, else a hexagon walked clockwise
// that leaves out the start corner facing the end and the end corner facing
// the start.
int SweptSquareOutline(int64_t xs, int64_t ys, int64_t xe, int64_t ye, int64_t R, Pt* v) {
  if (xs == xe) {
    const int64_t y0 = std::min(ys, ye) - R, y1 = std::max(ys, ye) + R;
    v[0] = {xs - R, y0};
    v[1] = {xs + R, y0};
    v[2] = {xs + R, y1};
    v[3] = {xs - R, y1};
    return 4;
  }
  if (ys == ye) {
    const int64_t x0 = std::min(xs, xe) - R, x1 = std::max(xs, xe) + R;
    v[0] = {x0, ys + R};
    v[1] = {x1, ys + R};
    v[2] = {x1, ys - R};
    v[3] = {x0, ys - R};
    return 4;
  }
  if (xs < xe && ys < ye) {
    v[0] = {xs + R, ys - R}, v[1] = {xs - R, ys - R}, v[2] = {xs - R, ys + R};
    v[3] = {xe - R, ye + R}, v[4] = {xe + R, ye + R}, v[5] = {xe + R, ye - R};
  } else if (xs < xe) {
    v[0] = {xs - R, ys - R}, v[1] = {xs - R, ys + R}, v[2] = {xs + R, ys + R};
    v[3] = {xe + R, ye + R}, v[4] = {xe + R, ye - R}, v[5] = {xe - R, ye - R};
  } else if (ys < ye) {
    v[0] = {xs + R, ys + R}, v[1] = {xs + R, ys - R}, v[2] = {xs - R, ys - R};
    v[3] = {xe - R, ye - R}, v[4] = {xe - R, ye + R}, v[5] = {xe + R, ye + R};
  } else {
    v[0] = {xs - R, ys + R}, v[1] = {xs + R, ys + R}, v[2] = {xs + R, ys - R};
    v[3] = {xe + R, ye - R}, v[4] = {xe - R, ye - R}, v[5] = {xe - R, ye + R};
  }
  return 6;
}

// The two sides and the angles of the caps of a round-ended track.
struct TrackOutline {
  Pt a, b, c, d;
  double g;
};

// Round outlines are traced at R - 1; at radius 0 or below there is no
// outline (an item of zero size under a tool of width 1 or less), and a
// round item then neither paints nor traces anything.
bool HasRoundOutline(int64_t R) { return R - 1 > 0; }

TrackOutline RoundTrack(int64_t xs, int64_t ys, int64_t xe, int64_t ye, int64_t R, double g) {
  const Pt l = P(R, g + kQuarterTurn), rs = P(R, g - kQuarterTurn), rd = P(R, g + kThreeQuarterTurn);
  return {{xs + l.x, ys + l.y}, {xe + l.x, ye + l.y}, {xe + rs.x, ye + rs.y}, {xs + rd.x, ys + rd.y}, g};
}

}  // namespace

double DirectionAngle(int32_t xs, int32_t ys, int32_t xe, int32_t ye) {
  if (ys == ye) return xe < xs ? kHalfTurn : 0.0;
  if (xs == xe) return ye < ys ? kThreeQuarterTurn : kQuarterTurn;
  const double a = std::atan(static_cast<double>(int64_t{ye} - ys) / static_cast<double>(int64_t{xe} - xs));
  if (xe < xs) return a + kHalfTurn;
  if (ys < ye) return a;
  return a + kFullTurn;
}

// --- round pad: a full circle of radius R - 1

void PCBPOINT::GetPos(int32_t* x, int32_t* y) const {
  if (x) *x = x_;
  if (y) *y = y_;
}

void PCBPOINT::GetRadius(int32_t* r) const {
  if (r) *r = radius_;
}

void PCBPOINT::Paint(RASTERTILE& tile, int32_t r) const {
  const int64_t R = int64_t{radius_} + r;
  if (!HasRoundOutline(R)) return;
  tile.BeginPaint();
  tile.PaintArc(x_, y_, R - 1, 0.0, kFullTurn, id());
  tile.EndPaint(-id());
}

void PCBPOINT::Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const {
  const int64_t R = int64_t{radius_} + r;
  if (!HasRoundOutline(R)) return;
  tile.TraceArc(figures, x_, y_, R - 1, 0.0, kFullTurn, id());
}

bool PCBPOINT::Overlaps(int64_t left, int64_t right, int64_t top, int64_t bottom, int32_t r) const {
  const int64_t R = int64_t{radius_} + r;
  return BoxMeets(x_ - R, x_ + R, y_ - R, y_ + R, left, right, top, bottom);
}

// --- square pad

void PCBPOINTSQ::Paint(RASTERTILE& tile, int32_t r) const {
  Pt v[4];
  const int n = SquareOutline(x_, y_, int64_t{radius_} + r, v);
  PaintPolygon(tile, v, n, id());
}

void PCBPOINTSQ::Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const {
  Pt v[4];
  const int n = SquareOutline(x_, y_, int64_t{radius_} + r, v);
  TracePolygon(figures, tile, v, n, id());
}

// --- round-ended track: two sides of offset R, two half circles of R - 1

void PCBLINE::GetStart(int32_t* x, int32_t* y) const {
  if (x) *x = xs_;
  if (y) *y = ys_;
}

void PCBLINE::GetRadius(int32_t* r) const {
  if (r) *r = radius_;
}

void PCBLINE::GetEnd(int32_t* x, int32_t* y) const {
  if (x) *x = xe_;
  if (y) *y = ye_;
}

void PCBLINE::Paint(RASTERTILE& tile, int32_t r) const {
  const int64_t R = int64_t{radius_} + r;
  if (!HasRoundOutline(R)) return;
  const double g = DirectionAngle(xs_, ys_, xe_, ye_);
  const TrackOutline t = RoundTrack(xs_, ys_, xe_, ye_, R, g);
  const int32_t id = this->id();
  tile.BeginPaint();
  tile.PaintLine(t.a.x, t.a.y, t.b.x, t.b.y, id);
  tile.PaintLine(t.c.x, t.c.y, t.d.x, t.d.y, id);
  tile.PaintArc(xs_, ys_, R - 1, g + kQuarterTurn, g + kThreeQuarterTurn, id);
  tile.PaintArc(xe_, ye_, R - 1, g - kQuarterTurn, g + kQuarterTurn, id);
  // The chords give every row between the caps its span ends.
  tile.PaintLine(t.b.x, t.b.y, t.c.x, t.c.y, -id);
  tile.PaintLine(t.d.x, t.d.y, t.a.x, t.a.y, -id);
  tile.EndPaint(-id);
}

void PCBLINE::Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const {
  const int64_t R = int64_t{radius_} + r;
  if (!HasRoundOutline(R)) return;
  const double g = DirectionAngle(xs_, ys_, xe_, ye_);
  const TrackOutline t = RoundTrack(xs_, ys_, xe_, ye_, R, g);
  const int32_t id = this->id();
  tile.TraceLine(figures, t.a.x, t.a.y, t.b.x, t.b.y, id);
  tile.TraceLine(figures, t.c.x, t.c.y, t.d.x, t.d.y, id);
  tile.TraceArc(figures, xs_, ys_, R - 1, g + kQuarterTurn, g + kThreeQuarterTurn, id);
  tile.TraceArc(figures, xe_, ye_, R - 1, g - kQuarterTurn, g + kQuarterTurn, id);
}

bool PCBLINE::Overlaps(int64_t left, int64_t right, int64_t top, int64_t bottom, int32_t r) const {
  const int64_t R = int64_t{radius_} + r;
  return BoxMeets(std::min(xs_, xe_) - R, std::max(xs_, xe_) + R, std::min(ys_, ye_) - R, std::max(ys_, ye_) + R,
                  left, right, top, bottom);
}

// --- square-ended track

void PCBLINESQ::Paint(RASTERTILE& tile, int32_t r) const {
  Pt v[6];
  const int n = SweptSquareOutline(xs_, ys_, xe_, ye_, int64_t{radius_} + r, v);
  PaintPolygon(tile, v, n, id());
}

void PCBLINESQ::Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const {
  Pt v[6];
  const int n = SweptSquareOutline(xs_, ys_, xe_, ye_, int64_t{radius_} + r, v);
  TracePolygon(figures, tile, v, n, id());
}

// --- the source list

void PCBDATA::ExtendBounds(int32_t x, int32_t y) {
  if (!valid_) {
    left_ = right_ = x;
    top_ = bottom_ = y;
    valid_ = true;
    return;
  }
  left_ = std::min(left_, x);
  right_ = std::max(right_, x);
  bottom_ = std::min(bottom_, y);
  top_ = std::max(top_, y);
}

void PCBDATA::AddItem(std::unique_ptr<PCBITEM> owned) {
  // Append first: if that fails the bounds stay as they were.
  items_.push_back(std::move(owned));
  const PCBITEM* item = items_.back().get();
  auto corners = [this](int32_t x, int32_t y, int32_t radius) {
    ExtendBounds(x - radius, y - radius);
    ExtendBounds(x + radius, y + radius);
  };
  switch (item->Kind()) {
    case ItemKind::Point:
    case ItemKind::PointSq: {
      const auto& p = static_cast<const PCBPOINT&>(*item);
      int32_t x, y, radius;
      p.GetPos(&x, &y);
      p.GetRadius(&radius);
      corners(x, y, radius);
      break;
    }
    case ItemKind::Line:
    case ItemKind::LineSq: {
      const auto& l = static_cast<const PCBLINE&>(*item);
      int32_t xs, ys, xe, ye, radius;
      l.GetStart(&xs, &ys);
      l.GetEnd(&xe, &ye);
      l.GetRadius(&radius);
      corners(xs, ys, radius);
      corners(xe, ye, radius);
      break;
    }
  }
}

bool PCBDATA::PaintAll(RASTERTILE& tile, int32_t r, const std::atomic<bool>& cancel,
                       const std::vector<uint32_t>& which) const {
  for (uint32_t i : which) {
    if (cancel.load(std::memory_order_relaxed)) return false;
    items_[i]->Paint(tile, r);
  }
  return true;
}

bool PCBDATA::TraceAll(FIGUREDATA& figures, RASTERTILE& tile, int32_t r, const std::atomic<bool>& cancel,
                       const std::vector<uint32_t>& which) const {
  for (uint32_t i : which) {
    if (cancel.load(std::memory_order_relaxed)) return false;
    items_[i]->Trace(figures, tile, r);
  }
  return true;
}

void PCBDATA::Clear() {
  items_.clear();
  left_ = right_ = top_ = bottom_ = 0;
  valid_ = false;
}

void PCBDATA::GetBounds(int32_t* left, int32_t* right, int32_t* top, int32_t* bottom) const {
  if (left) *left = left_;
  if (right) *right = right_;
  if (top) *top = top_;
  if (bottom) *bottom = bottom_;
}

}  // namespace trazel
