// contain - containment and hit tests on contours.
//
// The angle sum of the system (one angle per walk point, differences brought
// into (-pi, pi], inside when the total is +-2 pi within 0.01) equals
// 2 pi w - delta, where w is the winding number of the walk polygon closed by
// an edge from its last point back to its first, and delta is the angle that
// this closing edge subtends. FigureWalk computes w from signed crossings and
// delta from two angles, which gives the same answer whenever no edge passes
// through the point; for a point on an edge it sums the angles as the system
// does.
#include "quorin/geometry/contain.h"

#include "quorin/geometry/boxgrid.h"

#include "quorin/model/polyitem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using geom::Point;

namespace {

constexpr int kArcWalkSteps = 32;       // walk points per arc in PointInFigure
constexpr int kDirectBelowPoints = 40;  // fewer walk points: no band index
constexpr double kOnEdgeMm = 1e-9;      // a point this close to an edge lies on it

double NormPi(double d) {
  if (d < -kPi) d += kTwoPi;
  if (d > kPi) d -= kTwoPi;
  return d;
}

// Appends points of the arc after its start: `steps` equal steps, the last
// one exactly on the arc's end point. The sine and cosine of the step are
// taken once and the radius vector is turned.
void AppendArcPoints(const TPOLYARC& a, int steps, std::vector<Point>& out) {
  const double cx = a.CentreX(), cy = a.CentreY();
  const double sweep = a.Sweep(FullTurn::SameAngle);
  const double step = (a.clockwise ? -sweep : sweep) / steps;
  const double c = std::cos(step), sn = std::sin(step);
  double vx = a.x1 - cx, vy = a.y1 - cy;
  for (int k = 1; k < steps; ++k) {
    const double nx = vx * c - vy * sn;
    vy = vx * sn + vy * c;
    vx = nx;
    out.push_back({cx + vx, cy + vy});
  }
  out.push_back({a.x2, a.y2});
}

bool ClosedBySamePoint(const TPOLYPOINT* e) { return SamePoint(e->x1, e->y1, e->x2, e->y2); }


// The inner contour's test points for FigureInFigure, one at a time; `fn`
// returns false to stop. Arc samples run counter-clockwise from the start (for
// a clockwise arc: from its end) in one-degree steps over the real span; the
// last sample is the exact far end.
template <class Fn>
bool ForEachArcSample(const TPOLYARC& a, Fn&& fn) {
  const double cx = a.CentreX(), cy = a.CentreY();
  double s = a.StartAngle(), e = a.EndAngle();
  Point first{a.x1, a.y1}, last{a.x2, a.y2};
  if (a.clockwise) {
    std::swap(s, e);
    std::swap(first, last);
  }
  const double sweep = ArcSweep(false, s, e, s == e);  // FullTurn::SameAngle
  if (!fn(first.x, first.y)) return false;
  const double c = std::cos(kOneDegreeRad), sn = std::sin(kOneDegreeRad);
  double vx = first.x - cx, vy = first.y - cy;
  for (int k = 1; k * kOneDegreeRad < sweep; ++k) {
    const double nx = vx * c - vy * sn;
    vy = vx * sn + vy * c;
    vx = nx;
    if (!fn(cx + vx, cy + vy)) return false;
  }
  return fn(last.x, last.y);
}

}  // namespace

// ---- FigureWalk -------------------------------------------------------------

void FigureWalk::Assign(const TFIGURE& figure) {
  pts_.clear();
  bands_ = {};
  band_lists_.Clear();
  minx = miny = 0;
  maxx = maxy = -1;
  if (figure.Empty()) {
    mode_ = Mode::Empty;
    return;
  }
  if (const TPOLYARC* a = LoneArc(figure); a && a->IsFullCircle()) {
    mode_ = Mode::Circle;
    cx_ = a->CentreX();
    cy_ = a->CentreY();
    r_ = a->Radius();
    minx = cx_ - r_;
    maxx = cx_ + r_;
    miny = cy_ - r_;
    maxy = cy_ + r_;
    return;
  }
  mode_ = Mode::Polygon;
  const TPOLYPOINT* first = figure.GetItem(0);
  pts_.reserve(static_cast<std::size_t>(figure.Count()) + 1);
  pts_.push_back({first->x1, first->y1});
  for (const TPOLYPOINT* e : figure) {
    if (e->kind == TPolyKind::Line) {
      pts_.push_back({e->x2, e->y2});
    } else if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      AppendArcPoints(*a, kArcWalkSteps, pts_);
    }
  }
  minx = miny = std::numeric_limits<double>::infinity();
  maxx = maxy = -minx;
  for (const Point& p : pts_) {
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  if (pts_.size() >= kDirectBelowPoints) BuildBands();
}

void FigureWalk::BuildBands() {
  const int nedges = static_cast<int>(pts_.size());
  if (!(maxy - miny > 0)) return;
  // About one edge per band.
  bands_ = geom::GridShape::Bands({minx, miny, maxx, maxy}, pts_.size(), 1.0);
  band_lists_.Build(bands_, nedges, [&](int i) {
    const Point a = pts_[i], b = pts_[(i + 1) % nedges];
    return geom::Box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  });
}

bool FigureWalk::SlowInside(double x, double y) const {
  double prev = VectorAngle(x, y, pts_[0].x, pts_[0].y);
  double total = 0.0;
  for (std::size_t i = 1; i < pts_.size(); ++i) {
    const double a = VectorAngle(x, y, pts_[i].x, pts_[i].y);
    total += NormPi(a - prev);
    prev = a;
  }
  return std::fabs(total - kTwoPi) < 0.01 || std::fabs(total + kTwoPi) < 0.01;
}

bool FigureWalk::Inside(double x, double y) const {
  switch (mode_) {
    case Mode::Empty:
      return false;
    case Mode::Circle:
      return Distance(x, y, cx_, cy_) <= r_;
    case Mode::Polygon:
      break;
  }
  if (pts_.size() < 2) return false;
  if (x < minx || x > maxx || y < miny || y > maxy) return false;  // total is -delta, |delta| <= pi
  const int nedges = static_cast<int>(pts_.size());
  int w = 0;
  bool on_edge = false;
  auto edge = [&](int i) {
    const Point a = pts_[i], b = pts_[i + 1 < nedges ? i + 1 : 0];
    if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) return;
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double cross = ex * (y - a.y) - (x - a.x) * ey;
    // The edge's length is at most |ex| + |ey|: a cross product beyond that
    // bound is off the edge without taking the length (a square root).
    const bool near_line = std::fabs(cross) <= kOnEdgeMm * (std::fabs(ex) + std::fabs(ey)) &&
                           std::fabs(cross) <= kOnEdgeMm * std::hypot(ex, ey);
    if (near_line && x >= std::min(a.x, b.x) - kOnEdgeMm && x <= std::max(a.x, b.x) + kOnEdgeMm) {
      on_edge = true;
      return;
    }
    if (a.y <= y) {
      if (b.y > y && cross > 0) ++w;
    } else if (b.y <= y && cross < 0) {
      --w;
    }
  };
  if (!band_lists_.Empty()) {
    for (int i : band_lists_.At(bands_.Cell(bands_.Row(y), 0))) edge(i);
  } else {
    for (int i = 0; i < nedges; ++i) edge(i);
  }
  if (on_edge) return SlowInside(x, y);
  double delta = 0.0;
  const Point p0 = pts_.front(), pm = pts_.back();
  if (p0.x != pm.x || p0.y != pm.y)
    delta = NormPi(VectorAngle(x, y, p0.x, p0.y) - VectorAngle(x, y, pm.x, pm.y));
  const double total = kTwoPi * w - delta;
  return std::fabs(total - kTwoPi) < 0.01 || std::fabs(total + kTwoPi) < 0.01;
}

bool FigureWalk::UniformIn(double x0, double y0, double x1, double y1, bool& inside) const {
  if (mode_ != Mode::Polygon || pts_.size() < 2) return false;
  if (x1 < minx || x0 > maxx || y1 < miny || y0 > maxy) {
    inside = false;  // wholly outside the walk's box
    return true;
  }
  // The winding number is the same all over a box that no edge touches; with
  // the walk closed exactly, so is the answer.
  const Point p0 = pts_.front(), pm = pts_.back();
  if (p0.x != pm.x || p0.y != pm.y) return false;
  const int nedges = static_cast<int>(pts_.size());
  auto touches = [&](int i) {
    const Point a = pts_[i], b = pts_[i + 1 < nedges ? i + 1 : 0];
    return std::max(a.x, b.x) >= x0 && std::min(a.x, b.x) <= x1 && std::max(a.y, b.y) >= y0 &&
           std::min(a.y, b.y) <= y1;
  };
  if (!band_lists_.Empty()) {
    const int k0 = bands_.Row(y0), k1 = bands_.Row(y1);
    if (k1 - k0 > 16) return false;  // a tall box: not worth it
    for (int k = k0; k <= k1; ++k)
      for (int i : band_lists_.At(bands_.Cell(k, 0)))
        if (touches(i)) return false;
  } else {
    for (int i = 0; i < nedges; ++i)
      if (touches(i)) return false;
  }
  inside = Inside(x0, y0);
  return true;
}

// ---- tests on figures ---------------------------------------------------------

bool PointInFigure(const TFIGURE& figure, double x, double y) { return FigureWalk(figure).Inside(x, y); }

bool CircleInCircle(double r1, double c1x, double c1y, double r2, double c2x, double c2y) {
  return r2 - r1 >= Distance(c1x, c1y, c2x, c2y);
}

bool PointInCircle(double px, double py, double r, double cx, double cy) {
  return Distance(px, py, cx, cy) <= r;
}

bool CircleNear(double x, double y, double tolerance, double r, double cx, double cy) {
  return std::fabs(Distance(x, y, cx, cy) - r) <= tolerance;
}

bool AngleOnArc(bool clockwise, double s, double e, double m) {
  if (s == e) return true;
  if (clockwise) return s > e ? (s >= m && m >= e) : (m <= s || m >= e);
  return s <= e ? (s <= m && m <= e) : (m >= s || m <= e);
}

bool ArcNear(bool clockwise, double startangle, double endangle, double r, double cx, double cy,
             double x, double y, double tolerance) {
  if (!CircleNear(x, y, tolerance, r, cx, cy)) return false;
  return AngleOnArc(clockwise, startangle, endangle, VectorAngle(cx, cy, x, y));
}

bool FigureInFigure(const TFIGURE& outer, const TFIGURE& inner) {
  return FigureInFigure(FigureWalk(outer), outer, inner);
}

bool FigureInFigure(const FigureWalk& walk, const TFIGURE& outer, const TFIGURE& inner) {
  if (inner.Empty()) return false;
  const TPOLYARC* oarc = LoneArc(outer);
  const TPOLYARC* iarc = LoneArc(inner);
  const bool oclosed = oarc && ClosedBySamePoint(oarc);
  if (oclosed && iarc && ClosedBySamePoint(iarc))
    return CircleInCircle(iarc->Radius(), iarc->CentreX(), iarc->CentreY(), oarc->Radius(),
                          oarc->CentreX(), oarc->CentreY());
  const TPOLYPOINT* first = inner.GetItem(0);
  if (oclosed) {
    const double R = oarc->Radius(), cx = oarc->CentreX(), cy = oarc->CentreY();
    // The start point is tested too, so a lone drill point is judged by where it is.
    if (!PointInCircle(first->x1, first->y1, R, cx, cy)) return false;
    for (const TPOLYPOINT* e : inner) {
      if (e->kind == TPolyKind::Line) {
        if (!PointInCircle(e->x2, e->y2, R, cx, cy)) return false;
      } else if (const TPOLYARC* a = As<TPOLYARC>(e)) {
        if (CircleInCircle(a->Radius(), a->CentreX(), a->CentreY(), R, cx, cy)) continue;
        if (!ForEachArcSample(*a, [&](double x, double y) { return PointInCircle(x, y, R, cx, cy); }))
          return false;
      }
    }
    return true;
  }
  // Every tested point lies in this box (an arc's samples in its circle's box).
  double bx0 = first->x1, by0 = first->y1, bx1 = bx0, by1 = by0;
  for (const TPOLYPOINT* e : inner) {
    if (e->kind == TPolyKind::Line) {
      bx0 = std::min(bx0, e->x2), bx1 = std::max(bx1, e->x2);
      by0 = std::min(by0, e->y2), by1 = std::max(by1, e->y2);
    } else if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      const double r = a->Radius();
      bx0 = std::min(bx0, a->CentreX() - r), bx1 = std::max(bx1, a->CentreX() + r);
      by0 = std::min(by0, a->CentreY() - r), by1 = std::max(by1, a->CentreY() + r);
    }
  }
  if (bool uniform; walk.UniformIn(bx0, by0, bx1, by1, uniform)) return uniform;
  if (!walk.Inside(first->x1, first->y1)) return false;
  for (const TPOLYPOINT* e : inner) {
    if (e->kind == TPolyKind::Line) {
      if (!walk.Inside(e->x2, e->y2)) return false;
    } else if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      if (!ForEachArcSample(*a, [&](double x, double y) { return walk.Inside(x, y); })) return false;
    }
  }
  return true;
}

bool IsFigureClockwise(const TFIGURE& figure) {
  if (figure.Empty()) return false;
  if (const TPOLYARC* a = LoneArc(figure)) return a->clockwise;
  // Shoelace over the start points of the figure with its arcs as 10-degree chords.
  double sum = 0.0;
  bool have = false;
  double fx = 0, fy = 0, px = 0, py = 0;
  auto add = [&](double x, double y) {
    if (have) sum += px * y - py * x;
    else fx = x, fy = y, have = true;
    px = x;
    py = y;
  };
  for (const TPOLYPOINT* e : figure) {
    add(e->x1, e->y1);
    if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      const double cx = a->CentreX(), cy = a->CentreY();
      const double sweep = a->Sweep(FullTurn::SameAngle);
      const double step = a->clockwise ? -kTenDegreesRad : kTenDegreesRad;
      const double c = std::cos(step), sn = std::sin(step);
      double vx = a->x1 - cx, vy = a->y1 - cy;
      for (int k = 1; k * kTenDegreesRad < sweep - 1e-9; ++k) {
        const double nx = vx * c - vy * sn;
        vy = vx * sn + vy * c;
        vx = nx;
        add(cx + vx, cy + vy);
      }
    }
  }
  sum += px * fy - py * fx;
  return sum < 0;
}

int FigureHitElement(const TFIGURE& figure, double x, double y, double tolerance) {
  for (int i = 0; i < figure.Count(); ++i) {
    const TPOLYPOINT* e = figure.GetItem(i);
    if (e->kind == TPolyKind::Line) {
      if (PointNearLine(e->x1, e->y1, e->x2, e->y2, x, y, tolerance)) return i;
    } else if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      const bool hit = ClosedBySamePoint(a)
                           ? CircleNear(x, y, tolerance, a->Radius(), a->CentreX(), a->CentreY())
                           : ArcNear(a->clockwise, a->StartAngle(), a->EndAngle(), a->Radius(),
                                     a->CentreX(), a->CentreY(), x, y, tolerance);
      if (hit) return i;
    }
  }
  return -1;
}

void ProjectPointOnLine(double& fx, double& fy, double x1, double y1, double x2, double y2,
                        double px, double py) {
  const double ux = x2 - x1, uy = y2 - y1;
  const double l2 = ux * ux + uy * uy;
  if (l2 == 0.0) {
    fx = x1;
    fy = y1;
    return;
  }
  const double t = ((px - x1) * ux + (py - y1) * uy) / l2;
  fx = x1 + t * ux;
  fy = y1 + t * uy;
}

// ---- nesting ----------------------------------------------------------------

namespace {

struct Box {
  double minx = std::numeric_limits<double>::infinity(), miny = minx;
  double maxx = -minx, maxy = -minx;
  void Add(double x, double y) {
    minx = std::min(minx, x);
    maxx = std::max(maxx, x);
    miny = std::min(miny, y);
    maxy = std::max(maxy, y);
  }
  // This box holds the other one, with a little slack for rounding.
  bool Holds(const Box& o) const {
    constexpr double kSlack = 1e-6;
    return o.minx >= minx - kSlack && o.maxx <= maxx + kSlack && o.miny >= miny - kSlack &&
           o.maxy <= maxy + kSlack;
  }
};

struct NestFigure {
  const TFIGURE* fig = nullptr;
  FigureWalk walk;
  Box outer;        // every point that can test inside this figure lies here
  Box tested;       // points that FigureInFigure tests when this figure is the inner one
  Box circle;       // a lone closed arc: its whole circle
  bool lonecircle = false;
  double qx = 0, qy = 0;  // a tested point, to find candidates by
};

Box CircleBox(const TPOLYARC& a) {
  Box b;
  const double r = a.Radius();
  b.Add(a.CentreX() - r, a.CentreY() - r);
  b.Add(a.CentreX() + r, a.CentreY() + r);
  return b;
}

}  // namespace

std::vector<int> NestFigures(const std::vector<const TFIGURE*>& figures) {
  const int n = static_cast<int>(figures.size());
  std::vector<int> parent(static_cast<std::size_t>(n), -1);
  std::vector<NestFigure> nf(static_cast<std::size_t>(n));
  std::vector<int> valid;
  for (int i = 0; i < n; ++i) {
    const TFIGURE* f = figures[i];
    if (!f || f->Empty()) continue;
    NestFigure& x = nf[i];
    x.fig = f;
    x.walk.Assign(*f);
    const TPOLYARC* arc = LoneArc(*f);
    x.lonecircle = arc && ClosedBySamePoint(arc);
    if (x.lonecircle) {
      x.circle = CircleBox(*arc);
      x.outer = x.circle;
    } else {
      x.outer.Add(x.walk.minx, x.walk.miny);
      x.outer.Add(x.walk.maxx, x.walk.maxy);
    }
    const TPOLYPOINT* first = f->GetItem(0);
    x.qx = first->x1;
    x.qy = first->y1;
    x.tested.Add(first->x1, first->y1);
    for (const TPOLYPOINT* e : *f) {
      if (e->kind == TPolyKind::Line) {
        x.tested.Add(e->x2, e->y2);
      } else if (e->kind == TPolyKind::Arc) {
        x.tested.Add(e->x1, e->y1);
        x.tested.Add(e->x2, e->y2);
      }
    }
    valid.push_back(i);
  }
  if (valid.size() < 2) return parent;

  // The figures' outer boxes in a grid, grown by the slack of Box::Holds so
  // that a touching inner figure still finds its container.
  std::vector<geom::Box> boxes;
  std::vector<int> ids;
  for (int i : valid) {
    const Box& b = nf[i].outer;
    if (!(b.minx <= b.maxx)) continue;  // contains nothing
    constexpr double kPad = 1e-6;
    boxes.push_back({b.minx - kPad, b.miny - kPad, b.maxx + kPad, b.maxy + kPad});
    ids.push_back(i);
  }
  geom::BoxGrid grid(std::move(boxes));

  auto fif = [&](int o, int in) { return FigureInFigure(nf[o].walk, *nf[o].fig, *nf[in].fig); };
  auto boxes_allow = [&](int o, int in) {
    if (nf[o].lonecircle && nf[in].lonecircle) return nf[o].circle.Holds(nf[in].circle);
    return nf[o].outer.Holds(nf[in].tested);
  };
  // o contains in, and of two figures that contain each other the lower index is the outer.
  auto contains = [&](int o, int in) {
    if (o == in || !boxes_allow(o, in) || !fif(o, in)) return false;
    if (o < in) return true;
    return !(boxes_allow(in, o) && fif(in, o));
  };

  std::vector<int> cand;
  for (int j : valid) {
    cand.clear();
    grid.Collect({nf[j].qx, nf[j].qy, nf[j].qx, nf[j].qy}, cand);
    for (int k : cand) {
      const int i = ids[static_cast<std::size_t>(k)];
      if (!contains(i, j)) continue;
      // The smallest enclosing figure: a later one replaces the parent when it
      // lies inside it.
      if (parent[j] < 0 || contains(parent[j], i)) parent[j] = i;
    }
  }

  // Approximate tests are not transitive, so a longer loop of parents is still
  // possible in principle: cut every loop at its lowest index.
  std::vector<char> state(static_cast<std::size_t>(n), 0);  // 0 new, 1 on the walk, 2 done
  std::vector<int> path;
  for (int i = 0; i < n; ++i) {
    path.clear();
    int k = i;
    while (k >= 0 && state[k] == 0) {
      state[k] = 1;
      path.push_back(k);
      k = parent[k];
    }
    if (k >= 0 && state[k] == 1) {
      int low = k;
      for (int m = parent[k]; m != k; m = parent[m]) low = std::min(low, m);
      parent[low] = -1;
    }
    for (int m : path) state[m] = 2;
  }
  return parent;
}

void FindItemParents(TPOLYITEMS& items) {
  std::vector<const TFIGURE*> figs;
  figs.reserve(static_cast<std::size_t>(items.Count()));
  for (const TPOLYITEM* it : items) figs.push_back(&it->source);
  const std::vector<int> parent = NestFigures(figs);
  for (int i = 0; i < items.Count(); ++i) items.GetItem(i)->parent = parent[static_cast<std::size_t>(i)];
}

void SelectItemsInRect(TPOLYITEMS& items, bool additive, bool usesource, const bool pickable[256],
                       double x1, double y1, double x2, double y2) {
  TFIGURE rect;
  rect.Add(std::make_unique<TPOLYLINE>(0, x1, y1, x2, y1));
  rect.Add(std::make_unique<TPOLYLINE>(0, x2, y1, x2, y2));
  rect.Add(std::make_unique<TPOLYLINE>(0, x2, y2, x1, y2));
  rect.Add(std::make_unique<TPOLYLINE>(0, x1, y2, x1, y1));
  const FigureWalk walk(rect);
  for (TPOLYITEM* it : items) {
    if (!additive) it->selected = false;
    const int colour = it->working.Empty() ? 0 : it->working.GetItem(0)->colour;
    const TFIGURE& f = usesource ? it->source : it->working;
    if (f.Empty()) {
      it->selected = false;
      continue;
    }
    it->selected = it->selected || FigureInFigure(walk, rect, f);
    const bool pick = colour < 0 || colour > 255 || pickable[colour];
    it->selected = it->selected && pick;
  }
}
