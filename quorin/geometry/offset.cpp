// offset - the path of the tool centre at a distance from a contour.
//
// The engine works on a flat vector of light segments (line or arc with an
// absolute centre) and writes elements only at the end, so a long polyline is
// not re-allocated element by element while loops are cut out of it. The
// final crossing test against the source goes through a grid of element
// boxes; the too-near test asks a prepared source contour (contain.h).
#include "quorin/geometry/offset.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "quorin/geometry/contain.h"

using geom::Point;

namespace {

constexpr double kMinArcRadiusMm = 0.001;   // an offset arc below this is no arc
constexpr double kPointRadiusMm = 0.0001;   // a circle offset by its radius within this is a point
constexpr double kTooNearSlackMm = 0.01;    // too-near circle: distance minus this
constexpr double kQuarterTurn = kPi / 2;

struct Seg {
  bool arc = false;
  bool cw = false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double cx = 0, cy = 0;  // arc centre
  std::int32_t colour = 0;
  std::uint8_t mark = 0;

  double R() const { return std::hypot(x1 - cx, y1 - cy); }
  double SA() const { return VectorAngle(cx, cy, x1, y1); }
  double EA() const { return VectorAngle(cx, cy, x2, y2); }
  Point P1() const { return {x1, y1}; }
  Point P2() const { return {x2, y2}; }
};

Seg ToSeg(const TPOLYPOINT& e) {
  Seg s;
  s.x1 = e.x1;
  s.y1 = e.y1;
  s.x2 = e.x2;
  s.y2 = e.y2;
  s.colour = e.colour;
  if (const TPOLYARC* a = As<TPOLYARC>(&e)) {
    s.arc = true;
    s.cw = a->clockwise;
    s.cx = a->CentreX();
    s.cy = a->CentreY();
  }
  return s;
}

// The lines and arcs of a figure (points and stored circles take no part).
std::vector<Seg> ToSegs(const TFIGURE& f) {
  std::vector<Seg> out;
  out.reserve(static_cast<std::size_t>(f.Count()));
  for (const TPOLYPOINT* e : f)
    if (e->kind == TPolyKind::Line || e->kind == TPolyKind::Arc) out.push_back(ToSeg(*e));
  return out;
}

void WriteSegs(const std::vector<Seg>& segs, TFIGURE& dest) {
  dest.Reserve(static_cast<int>(segs.size()));
  for (const Seg& s : segs) {
    std::unique_ptr<TPOLYPOINT> e;
    if (s.arc)
      e = std::make_unique<TPOLYARC>(s.cw, s.colour, s.x1, s.y1, s.x2, s.y2, s.cx - s.x1, s.cy - s.y1);
    else
      e = std::make_unique<TPOLYLINE>(s.colour, s.x1, s.y1, s.x2, s.y2);
    e->mark = s.mark;
    dest.Add(std::move(e));
  }
}

// ---- shifting and joining -----------------------------------------------------

// Shift to the right of the direction of travel (negative: to the left), mm.
struct Shift {
  double t = 0;

  // The line moved by t at right angles; a degenerate line stays put.
  Seg Line(const Seg& s) const {
    Seg o = s;
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = std::hypot(dx, dy);
    if (len == 0 || t == 0) return o;
    const double nx = t * dy / len, ny = -t * dx / len;
    o.x1 += nx;
    o.y1 += ny;
    o.x2 += nx;
    o.y2 += ny;
    return o;
  }
  // The arc's centre lies on its right when it runs clockwise.
  double Radius(const Seg& s) const { return s.cw ? s.R() - t : s.R() + t; }
  Point OnArc(const Seg& s, double angle) const {
    const double r = Radius(s);
    return {s.cx + r * std::cos(angle), s.cy + r * std::sin(angle)};
  }
};

double SignFor(bool clockwise, int side) { return ((side == kSideInside) == clockwise) ? 1.0 : -1.0; }

// Where the circles of arcs b (before) and a (after) meet: `pick` 1 for the
// point counter-clockwise of the line from b's centre to a's, 2 for the other.
// Circles that do not meet stand in with the points where the centre line
// crosses b's circle, first the one towards a's centre.
bool ArcArcPoint(double rb, const Seg& b, double ra, const Seg& a, Point& p1, Point& p2) {
  if (CircleCircleIntersection(rb, b.cx, b.cy, ra, a.cx, a.cy, p1, p2) == 2) return true;
  const double ux = a.cx - b.cx, uy = a.cy - b.cy, d = std::hypot(ux, uy);
  if (d == 0) return false;
  p1 = {b.cx + rb * ux / d, b.cy + rb * uy / d};
  p2 = {b.cx - rb * ux / d, b.cy - rb * uy / d};
  return true;
}

Point Join(const Seg& b, const Seg& a, Shift sh) {
  if (!b.arc && !a.arc) {
    const Seg bs = sh.Line(b), as = sh.Line(a);
    Point p;
    // Parallel lines (also a line that doubles back): the shifted end point,
    // never a point on the contour itself.
    if (LineIntersection(bs.P1(), bs.P2(), as.P1(), as.P2(), p)) return p;
    return bs.P2();
  }
  if (!b.arc) {
    const Seg bs = sh.Line(b);
    Point p;
    if (NearestLineCircleIntersection(sh.Radius(a), a.cx, a.cy, bs.P1(), bs.P2(), bs.x2, bs.y2, p)) return p;
    return bs.P2();
  }
  if (!a.arc) {
    const Seg as = sh.Line(a);
    Point p;
    if (NearestLineCircleIntersection(sh.Radius(b), b.cx, b.cy, as.P1(), as.P2(), as.x1, as.y1, p)) return p;
    return as.P1();
  }
  // Two arcs: the intersection is chosen on the circles as drawn, then the
  // same-numbered one of the offset circles is taken.
  Point u1, u2;
  int pick = 1;
  if (ArcArcPoint(b.R(), b, a.R(), a, u1, u2)) {
    const double s = a.SA(), e = a.EA();
    const bool in1 = AngleOnArc(a.cw, s, e, VectorAngle(a.cx, a.cy, u1.x, u1.y));
    const bool in2 = AngleOnArc(a.cw, s, e, VectorAngle(a.cx, a.cy, u2.x, u2.y));
    if (in1 != in2) pick = in1 ? 1 : 2;
    else pick = Distance(u1.x, u1.y, a.x1, a.y1) <= Distance(u2.x, u2.y, a.x1, a.y1) ? 1 : 2;
  }
  Point o1, o2;
  if (ArcArcPoint(sh.Radius(b), b, sh.Radius(a), a, o1, o2)) return pick == 1 ? o1 : o2;
  return sh.OnArc(b, b.EA());  // concentric arcs: where b ends
}

void SetEnd(Seg& s, Point p) {
  s.x2 = p.x;
  s.y2 = p.y;
}
void SetStart(Seg& s, Point p) {  // an arc keeps its centre
  s.x1 = p.x;
  s.y1 = p.y;
}

// ---- crossing tests -------------------------------------------------------------

struct Box {
  double minx, miny, maxx, maxy;
  bool Overlaps(const Box& o) const {
    return minx <= o.maxx && o.minx <= maxx && miny <= o.maxy && o.miny <= maxy;
  }
};

Box BoxOf(const Seg& s) {
  Box b{std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)};
  if (s.arc) {
    const double r = s.R(), sa = s.SA(), ea = s.EA();
    const double ax[4] = {s.cx + r, s.cx, s.cx - r, s.cx};
    const double ay[4] = {s.cy, s.cy + r, s.cy, s.cy - r};
    for (int k = 0; k < 4; ++k)
      if (AngleOnArc(s.cw, sa, ea, k * kQuarterTurn)) {
        b.minx = std::min(b.minx, ax[k]);
        b.maxx = std::max(b.maxx, ax[k]);
        b.miny = std::min(b.miny, ay[k]);
        b.maxy = std::max(b.maxy, ay[k]);
      }
  }
  constexpr double kSlack = 1e-6;  // the crossing tests below allow this much
  b.minx -= kSlack;
  b.miny -= kSlack;
  b.maxx += kSlack;
  b.maxy += kSlack;
  return b;
}

bool OnSpan(const Seg& a, Point p) { return AngleOnArc(a.cw, a.SA(), a.EA(), VectorAngle(a.cx, a.cy, p.x, p.y)); }

bool LineLine(const Seg& a, const Seg& b) {
  const double ux = a.x2 - a.x1, uy = a.y2 - a.y1, len = std::hypot(ux, uy);
  if (len == 0) return false;
  // b's ends in the frame of a: x along a from its start, y to its left.
  auto fx = [&](double x, double y) { return ((x - a.x1) * ux + (y - a.y1) * uy) / len; };
  auto fy = [&](double x, double y) { return (ux * (y - a.y1) - uy * (x - a.x1)) / len; };
  const double x1 = fx(b.x1, b.y1), y1 = fy(b.x1, b.y1), x2 = fx(b.x2, b.y2), y2 = fy(b.x2, b.y2);
  if ((y1 > 0 && y2 > 0) || (y1 < 0 && y2 < 0)) return false;
  if (x1 < 0 && x2 < 0) return false;
  if (x1 > len && x2 > len) return false;
  if (x1 == x2) return true;
  if (y1 == y2) return false;  // collinear
  const double xc = x1 + (x2 - x1) * (0 - y1) / (y2 - y1);
  return xc >= 0 && xc <= len;
}

bool LineArc(const Seg& l, const Seg& a) {
  Point p[2];
  if (LineCircleIntersection(a.R(), a.cx, a.cy, l.P1(), l.P2(), p[0], p[1]) == 0) return false;
  const double dx = l.x2 - l.x1, dy = l.y2 - l.y1, l2 = dx * dx + dy * dy;
  for (const Point& q : p) {
    const double t = ((q.x - l.x1) * dx + (q.y - l.y1) * dy) / l2;
    if (t >= -1e-9 && t <= 1 + 1e-9 && OnSpan(a, q)) return true;
  }
  return false;
}

bool ArcArc(const Seg& a, const Seg& b) {
  Point p[2];
  if (CircleCircleIntersection(a.R(), a.cx, a.cy, b.R(), b.cx, b.cy, p[0], p[1]) == 0) return false;
  for (const Point& q : p)
    if (OnSpan(a, q) && OnSpan(b, q)) return true;
  return false;
}

bool Intersect(const Seg& a, const Seg& b) {
  if (!a.arc && !b.arc) return LineLine(a, b);
  if (!a.arc) return LineArc(a, b);
  if (!b.arc) return LineArc(b, a);
  return ArcArc(a, b);
}

// ---- distances ----------------------------------------------------------------

double PointSegDistance(const Seg& s, Point p) {
  if (s.arc) {
    const double r = s.R();
    if (r > 0 && OnSpan(s, p)) return std::fabs(Distance(p.x, p.y, s.cx, s.cy) - r);
    return std::min(Distance(p.x, p.y, s.x1, s.y1), Distance(p.x, p.y, s.x2, s.y2));
  }
  const double ux = s.x2 - s.x1, uy = s.y2 - s.y1, l2 = ux * ux + uy * uy;
  const double t = l2 > 0 ? std::clamp(((p.x - s.x1) * ux + (p.y - s.y1) * uy) / l2, 0.0, 1.0) : 0.0;
  return Distance(p.x, p.y, s.x1 + t * ux, s.y1 + t * uy);
}

// The smallest distance between two lines or arcs: at an end point of one of
// them, or between interior points whose connecting line is normal to both
// (for an arc, through its centre).
double SegDistance(const Seg& a, const Seg& b) {
  if (Intersect(a, b)) return 0.0;
  double d = std::min({PointSegDistance(a, b.P1()), PointSegDistance(a, b.P2()), PointSegDistance(b, a.P1()),
                       PointSegDistance(b, a.P2())});
  auto line_arc = [&](const Seg& l, const Seg& c) {
    const double ux = l.x2 - l.x1, uy = l.y2 - l.y1, len = std::hypot(ux, uy);
    if (len == 0) return;
    const double nx = -uy / len, ny = ux / len, r = c.R();
    for (double sg : {1.0, -1.0}) {
      const Point q{c.cx + sg * r * nx, c.cy + sg * r * ny};
      if (OnSpan(c, q)) d = std::min(d, PointSegDistance(l, q));
    }
  };
  if (a.arc && b.arc) {
    const double ux = b.cx - a.cx, uy = b.cy - a.cy, len = std::hypot(ux, uy);
    if (len == 0) {
      if (OnSpan(a, b.P1()) || OnSpan(a, b.P2()) || OnSpan(b, a.P1()) || OnSpan(b, a.P2()))
        d = std::min(d, std::fabs(a.R() - b.R()));
    } else {
      for (double sa : {1.0, -1.0})
        for (double sb : {1.0, -1.0}) {
          const Point p{a.cx + sa * a.R() * ux / len, a.cy + sa * a.R() * uy / len};
          const Point q{b.cx + sb * b.R() * ux / len, b.cy + sb * b.R() * uy / len};
          if (OnSpan(a, p) && OnSpan(b, q)) d = std::min(d, Distance(p.x, p.y, q.x, q.y));
        }
    }
  } else if (a.arc) {
    line_arc(b, a);
  } else if (b.arc) {
    line_arc(a, b);
  }
  return d;
}

// A grid of element boxes for "does anything here cross this element".
class SegGrid {
 public:
  static constexpr std::size_t kDirectSegs = 24;

  explicit SegGrid(const std::vector<Seg>& segs) : segs_(segs) {
    boxes_.reserve(segs.size());
    Box all{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Seg& s : segs) {
      boxes_.push_back(BoxOf(s));
      const Box& b = boxes_.back();
      all = {std::min(all.minx, b.minx), std::min(all.miny, b.miny), std::max(all.maxx, b.maxx),
             std::max(all.maxy, b.maxy)};
    }
    all_ = all;
    seen_.assign(segs.size(), 0);
    if (segs.size() <= kDirectSegs) return;  // few elements: look at all of them
    side_ = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(segs.size()))), 1, 256);
    cw_ = std::max((all.maxx - all.minx) / side_, 1e-9);
    ch_ = std::max((all.maxy - all.miny) / side_, 1e-9);
    cells_.assign(static_cast<std::size_t>(side_) * side_, {});
    for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
      const Box& b = boxes_[i];
      for (int r = Row(b.miny); r <= Row(b.maxy); ++r)
        for (int c = Col(b.minx); c <= Col(b.maxx); ++c) cells_[Cell(r, c)].push_back(i);
    }
  }

  // Whether some element comes nearer to s than the limit (mm).
  bool AnyNearer(const Seg& s, double limit) {
    Box b = BoxOf(s);
    b.minx -= limit;
    b.miny -= limit;
    b.maxx += limit;
    b.maxy += limit;
    return Any(b, [&](int i) { return SegDistance(s, segs_[i]) < limit; });
  }

  // The elements whose boxes overlap b.
  void Collect(const Box& b, std::vector<int>& out) {
    Any(b, [&](int i) {
      out.push_back(i);
      return false;
    });
  }

  bool AnyCrosses(const Seg& s) {
    return Any(BoxOf(s), [&](int i) { return Intersect(s, segs_[i]); });
  }

 private:
  // Whether test holds for an element whose box overlaps b.
  template <class Test>
  bool Any(const Box& b, Test&& test) {
    if (!b.Overlaps(all_)) return false;
    if (cells_.empty()) {
      for (int i = 0; i < static_cast<int>(segs_.size()); ++i)
        if (boxes_[i].Overlaps(b) && test(i)) return true;
      return false;
    }
    ++stamp_;
    for (int r = Row(b.miny); r <= Row(b.maxy); ++r)
      for (int c = Col(b.minx); c <= Col(b.maxx); ++c)
        for (int i : cells_[Cell(r, c)]) {
          if (seen_[i] == stamp_) continue;
          seen_[i] = stamp_;
          if (boxes_[i].Overlaps(b) && test(i)) return true;
        }
    return false;
  }

  int Col(double x) const { return std::clamp(static_cast<int>((x - all_.minx) / cw_), 0, side_ - 1); }
  int Row(double y) const { return std::clamp(static_cast<int>((y - all_.miny) / ch_), 0, side_ - 1); }
  std::size_t Cell(int r, int c) const { return static_cast<std::size_t>(r) * side_ + c; }

  const std::vector<Seg>& segs_;
  std::vector<Box> boxes_;
  Box all_{};
  int side_ = 1;
  double cw_ = 1, ch_ = 1;
  std::vector<std::vector<int>> cells_;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
};

// ---- the engine -----------------------------------------------------------------

double LineAngle(const Seg& s) { return VectorAngle(s.x1, s.y1, s.x2, s.y2); }

class Engine {
 public:
  Engine(const TFIGURE& source, int side, double distance, bool open)
      : src_(source), side_(side), dist_(distance), open_(open) {
    cw_ = IsFigureClockwise(source);
    const double sign = SignFor(cw_, side);
    shift_ = Shift{sign * distance};
    flat_ = Shift{0.0};
  }

  // False when no valid offset results.
  bool Run(std::vector<Seg>& out) {
    w_ = ToSegs(src_);
    // A line without length has no direction to shift in, an arc without
    // radius no circle: neither takes part.
    std::erase_if(w_, [](const Seg& s) { return s.arc ? s.R() == 0 : (s.x1 == s.x2 && s.y1 == s.y2); });
    if (w_.empty()) return false;
    RemoveSmallArcs();
    // An arc still left that the offset would turn inside out (a contour too
    // short to drop it from) leaves no valid offset.
    for (const Seg& s : w_)
      if (s.arc && shift_.Radius(s) < kMinArcRadiusMm) return false;
    d_ = w_;
    JoinAll();
    MarkTurnedLines();
    RemoveLoops();
    if (!open_) MarkTooNear();
    if (!Valid()) return false;
    out = std::move(d_);
    return true;
  }

 private:
  std::size_t N() const { return w_.size(); }

  // Arcs that the offset would turn round (radius not above the distance,
  // bending towards the offset side) are cut out of the work copy first and
  // their neighbours joined directly.
  void RemoveSmallArcs() {
    const bool want_cw = (side_ == kSideInside) ? cw_ : !cw_;
    std::size_t limit = open_ ? 1 : 3;
    std::size_t i = w_.size();
    while (w_.size() > limit && i > 0) {
      --i;
      const Seg& s = w_[i];
      if (!s.arc || s.cw != want_cw || s.R() > dist_ + kRadiusTolMm) continue;
      const std::size_t n = w_.size();
      if (open_ && (i == 0 || i + 1 == n)) continue;  // an end arc has no neighbour to join
      const std::size_t prev = (i + n - 1) % n, next = (i + 1) % n;
      const Point p = Join(w_[prev], w_[next], flat_);
      SetEnd(w_[prev], p);
      SetStart(w_[next], p);
      w_.erase(w_.begin() + static_cast<long>(i));
      // The element after the removed one moved its start: look at it again.
      i = std::min(i + 1, w_.size());
    }
  }

  void JoinAll() {
    const std::size_t n = d_.size();
    if (n == 1) {
      ShiftEnds(d_[0], w_[0], true, true);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (open_ && i == 0) continue;
      const std::size_t prev = (i + n - 1) % n;
      const Point p = Join(w_[prev], w_[i], shift_);
      SetEnd(d_[prev], p);
      SetStart(d_[i], p);
    }
    if (open_) {
      ShiftEnds(d_.front(), w_.front(), true, false);
      ShiftEnds(d_.back(), w_.back(), false, true);
    }
  }

  // The free end of an open contour moves at right angles to its element.
  void ShiftEnds(Seg& d, const Seg& w, bool start, bool end) const {
    if (w.arc) {
      if (start) SetStart(d, shift_.OnArc(w, w.SA()));
      if (end) SetEnd(d, shift_.OnArc(w, w.EA()));
    } else {
      const Seg s = shift_.Line(w);
      if (start) SetStart(d, s.P1());
      if (end) SetEnd(d, s.P2());
    }
  }

  void MarkTurnedLines() {
    for (std::size_t i = 0; i < d_.size(); ++i) {
      if (d_[i].arc) continue;
      double diff = LineAngle(d_[i]) - LineAngle(w_[i]);
      while (diff <= -kPi) diff += kTwoPi;
      while (diff > kPi) diff -= kTwoPi;
      if (std::fabs(diff) >= kQuarterTurn) d_[i].mark = 1;
    }
  }

  // Cuts out the loops that marked elements make: from the first marked
  // element r, the nearest unmarked element d behind it that is crossed by an
  // element a ahead of it closes a loop; everything between d and a goes and
  // d and a meet at their crossing. Without such a pair r alone goes.
  void RemoveLoops() {
    const std::size_t limit = open_ ? 1 : 3;
    while (d_.size() > limit) {
      const std::size_t n = d_.size();
      std::size_t r = n;
      for (std::size_t i = 0; i < n; ++i)
        if (d_[i].mark) {
          r = i;
          break;
        }
      if (r == n) return;
      auto nx = [n](std::size_t i) { return (i + 1) % n; };
      auto pv = [n](std::size_t i) { return (i + n - 1) % n; };
      std::size_t dsel = 0, asel = 0;
      const bool found = FindLoop(r, dsel, asel);
      if (found) {
        // Delete everything strictly between d and a, going forwards from d.
        std::vector<Seg> kept;
        kept.reserve(n);
        std::size_t newd = 0, newa = 0;
        for (std::size_t i = nx(dsel);; i = nx(i)) {
          if (i == asel) break;
          d_[i].mark = 2;  // to delete
        }
        for (std::size_t i = 0; i < n; ++i) {
          if (d_[i].mark == 2) continue;
          if (i == dsel) newd = kept.size();
          if (i == asel) newa = kept.size();
          kept.push_back(d_[i]);
        }
        d_.swap(kept);
        MeetAt(newd, newa);
      } else {
        const bool has_prev = !open_ || r > 0, has_next = !open_ || r + 1 < n;
        const std::size_t dsel2 = pv(r), asel2 = nx(r);
        d_.erase(d_.begin() + static_cast<long>(r));
        if (has_prev && has_next) {
          const std::size_t m = d_.size();
          const std::size_t newd = dsel2 > r ? dsel2 - 1 : dsel2;
          const std::size_t newa = (asel2 > r ? asel2 - 1 : asel2) % m;
          MeetAt(newd, newa);
        }
      }
    }
  }

  // The loop closed by marked element r: going backwards from r, the first
  // unmarked element d that is crossed by an element a ahead of r (walking
  // forwards from r, a's next element unmarked). A plain walk answers most
  // questions at once; when it runs long, a grid of the elements gives the
  // same answer without testing every pair.
  bool FindLoop(std::size_t r, std::size_t& dsel, std::size_t& asel) const {
    const std::size_t n = d_.size();
    auto nx = [n](std::size_t i) { return (i + 1) % n; };
    auto pv = [n](std::size_t i) { return (i + n - 1) % n; };
    auto next_ok = [&](std::size_t e) { return open_ ? (e + 1 >= n || !d_[e + 1].mark) : !d_[nx(e)].mark; };
    // Elements behind r, nearest first.
    std::vector<std::size_t> behind;
    if (open_) {
      for (std::size_t d = r; d-- > 0;) behind.push_back(d);
    } else {
      for (std::size_t d = pv(r); d != nx(r); d = pv(d)) behind.push_back(d);
    }
    // Forward position of e from r, and the last position allowed for a given d.
    auto pos = [&](std::size_t e) { return (e + n - (r + 1)) % n; };
    auto last_pos = [&](std::size_t d) -> long long {
      if (open_) return static_cast<long long>(n) - 1 - static_cast<long long>(r + 1);
      return static_cast<long long>(pos(d)) - 2;
    };
    constexpr long long kPlainBudget = 20000;
    long long tests = 0;
    bool over_budget = false;
    for (std::size_t d : behind) {
      if (d_[d].mark) continue;
      const Box bd = BoxOf(d_[d]);
      const long long lp = last_pos(d);
      for (long long k = 0; k <= lp; ++k) {
        const std::size_t e = (r + 1 + static_cast<std::size_t>(k)) % n;
        if (!next_ok(e)) continue;
        if (++tests > kPlainBudget) {
          over_budget = true;
          break;
        }
        if (BoxOf(d_[e]).Overlaps(bd) && Intersect(d_[e], d_[d])) {
          dsel = d;
          asel = e;
          return true;
        }
      }
      if (over_budget) break;
    }
    if (!over_budget) return false;
    SegGrid grid(d_);
    std::vector<int> cand;
    for (std::size_t d : behind) {
      if (d_[d].mark) continue;
      const long long lp = last_pos(d);
      if (lp < 0) continue;
      cand.clear();
      grid.Collect(BoxOf(d_[d]), cand);
      std::erase_if(cand, [&](int e) {
        const std::size_t ue = static_cast<std::size_t>(e);
        if (open_ && ue <= r) return true;
        return static_cast<long long>(pos(ue)) > lp || !next_ok(ue);
      });
      std::sort(cand.begin(), cand.end(), [&](int a, int b) {
        return pos(static_cast<std::size_t>(a)) < pos(static_cast<std::size_t>(b));
      });
      for (int e : cand)
        if (Intersect(d_[static_cast<std::size_t>(e)], d_[d])) {
          dsel = d;
          asel = static_cast<std::size_t>(e);
          return true;
        }
    }
    return false;
  }

  void MeetAt(std::size_t d, std::size_t a) {
    const Point p = Join(d_[d], d_[a], flat_);
    SetEnd(d_[d], p);
    SetStart(d_[a], p);
    d_[d].mark = 0;
    d_[a].mark = 0;
  }

  // Elements whose start lies nearer to the contour than the distance allows.
  void MarkTooNear() {
    const FigureWalk walk(src_);
    const double r = dist_ - kTooNearSlackMm;
    double ca[9], sa[9];
    for (int k = 0; k <= 8; ++k) {
      ca[k] = r * std::cos(k * 0.7853981633974483);
      sa[k] = r * std::sin(k * 0.7853981633974483);
    }
    for (Seg& s : d_) {
      int inside = 0;
      for (int k = 0; k <= 8; ++k) inside += walk.Inside(s.x1 + ca[k], s.y1 + sa[k]) ? 1 : 0;
      if (side_ == kSideInside ? inside < 9 : inside == 9) s.mark = 1;
    }
    // Eight points round the start miss a narrow spike of the contour and
    // anything along the element: the whole element is held to the distance.
    if (r <= 0) return;
    SegGrid& grid = SourceGrid();
    for (Seg& s : d_)
      if (!s.mark && grid.AnyNearer(s, r)) s.mark = 1;
  }

  bool Valid() {
    if (d_.empty()) return false;
    bool all = true;
    for (const Seg& s : d_) all = all && s.mark != 0;
    if (all) return false;
    if (!open_) {
      // What is left of a region that the offset has closed up can be a small
      // loop running the other way: that is no offset of the contour.
      TFIGURE check;
      WriteSegs(d_, check);
      if (IsFigureClockwise(check) != cw_) return false;
      if (!AreaPlausible()) return false;
    }
    SegGrid& grid = SourceGrid();
    for (const Seg& s : d_)
      if (grid.AnyCrosses(s)) return false;
    return true;
  }

  // An offset that lost part of the region (loop removal that cut across a
  // noisy contour, a region that falls apart into pieces) is caught by its
  // area: an outside offset holds the whole contour, and an inside offset
  // loses at most a band of the distance along the contour plus the sectors
  // at its outward turns.
  bool AreaPlausible() {
    const std::vector<Seg>& src = SourceSegs();
    const double a_src = std::fabs(Area(src)), a_off = std::fabs(Area(d_));
    double perimeter = 0, outward = 0;
    const double sign = cw_ ? 1.0 : -1.0;  // a left turn is outward on a clockwise contour
    for (std::size_t i = 0; i < src.size(); ++i) {
      const Seg& s = src[i];
      const Seg& prev = src[(i + src.size() - 1) % src.size()];
      if (s.arc) {
        const double sweep = SweepOf(s);
        perimeter += s.R() * std::fabs(sweep);
        if (sign * sweep > 0) outward += std::fabs(sweep);
      } else {
        perimeter += Distance(s.x1, s.y1, s.x2, s.y2);
      }
      double turn = StartDirection(s) - EndDirection(prev);
      while (turn <= -kPi) turn += kTwoPi;
      while (turn > kPi) turn -= kTwoPi;
      if (sign * turn > 0) outward += std::fabs(turn);
    }
    const double slack = kTooNearSlackMm * perimeter + 1e-9 * a_src;
    if (side_ == kSideOutside) return a_off >= a_src - slack;
    return a_off >= a_src - perimeter * dist_ - outward * dist_ * dist_ / 2 - slack;
  }

  // Signed sweep of an arc (counter-clockwise positive).
  static double SweepOf(const Seg& s) {
    const double a = s.SA(), e = s.EA();
    double d = s.cw ? a - e : e - a;
    if (d < 0) d += kTwoPi;
    if (a == e) d = kTwoPi;
    return s.cw ? -d : d;
  }
  static double StartDirection(const Seg& s) {
    if (!s.arc) return std::atan2(s.y2 - s.y1, s.x2 - s.x1);
    const double r = std::atan2(s.y1 - s.cy, s.x1 - s.cx);
    return s.cw ? r - kPi / 2 : r + kPi / 2;
  }
  static double EndDirection(const Seg& s) {
    if (!s.arc) return std::atan2(s.y2 - s.y1, s.x2 - s.x1);
    const double r = std::atan2(s.y2 - s.cy, s.x2 - s.cx);
    return s.cw ? r - kPi / 2 : r + kPi / 2;
  }
  // Signed area enclosed by the elements (arcs exactly: chord plus segment).
  static double Area(const std::vector<Seg>& segs) {
    double a = 0;
    for (const Seg& s : segs) {
      a += (s.x1 * s.y2 - s.x2 * s.y1) / 2;
      if (s.arc) {
        const double phi = SweepOf(s), r = s.R();
        a += r * r / 2 * (phi - std::sin(phi));
      }
    }
    return a;
  }

  const std::vector<Seg>& SourceSegs() {
    SourceGrid();
    return src_segs_;
  }

  // The source's lines and arcs in a grid, made once per offset.
  SegGrid& SourceGrid() {
    if (!grid_) {
      src_segs_ = ToSegs(src_);
      grid_ = std::make_unique<SegGrid>(src_segs_);
    }
    return *grid_;
  }

  const TFIGURE& src_;
  int side_;
  double dist_;
  bool open_;
  bool cw_ = false;
  Shift shift_, flat_;
  std::vector<Seg> w_, d_, src_segs_;
  std::unique_ptr<SegGrid> grid_;
};

void OffsetSingle(const TFIGURE& source, TFIGURE& dest, int side, double distance) {
  const TPOLYPOINT* e = source.GetItem(0);
  const double delta = side == kSideInside ? -distance : distance;
  if (const TPOLYARC* a = As<TPOLYARC>(e)) {
    auto out = std::make_unique<TPOLYARC>(*a);
    if (OffsetArc(*out, *a, delta)) {
      out->mark = 0;
      dest.Add(std::move(out));
    } else if (std::fabs(a->Radius() - distance) <= kPointRadiusMm) {
      dest.Add(std::make_unique<TPOLYPOINT>(a->colour, a->CentreX(), a->CentreY()));
    } else {
      dest.offsetFailed = true;
    }
    return;
  }
  if (const TPOLYARCR* c = As<TPOLYARCR>(e)) {
    // A stored circle is offset like a drawn one, keeping its form.
    const double r = c->r + delta, cx = c->CentreX(), cy = c->CentreY();
    if (r >= kMinArcRadiusMm)
      dest.Add(std::make_unique<TPOLYARCR>(c->colour, cx + r, cy, cx + r, cy, r));
    else if (std::fabs(c->r - distance) <= kPointRadiusMm)
      dest.Add(std::make_unique<TPOLYPOINT>(c->colour, cx, cy));
    else
      dest.offsetFailed = true;
    return;
  }
  dest.Add(e->Clone());
}

void Offset(const TFIGURE& source, TFIGURE& dest, int side, double distance, bool open) {
  dest.Clear();
  dest.offsetFailed = false;
  if (source.Empty()) return;
  if (!std::isfinite(distance)) {
    dest.offsetFailed = true;
    return;
  }
  if (source.Count() == 1) {
    OffsetSingle(source, dest, side, distance);
    return;
  }
  std::vector<Seg> out;
  Engine engine(source, side, distance, open);
  if (!engine.Run(out)) {
    dest.offsetFailed = true;
    return;
  }
  WriteSegs(out, dest);
}

}  // namespace

void OffsetFigure(const TFIGURE& source, TFIGURE& destination, int side, double distance) {
  Offset(source, destination, side, distance, false);
}
void OffsetInside(const TFIGURE& source, TFIGURE& destination, double distance) {
  Offset(source, destination, kSideInside, distance, false);
}
void OffsetOutside(const TFIGURE& source, TFIGURE& destination, double distance) {
  Offset(source, destination, kSideOutside, distance, false);
}
void OffsetOpenFigure(const TFIGURE& source, TFIGURE& destination, int side, double distance) {
  Offset(source, destination, side, distance, true);
}

bool OffsetArc(TPOLYARC& destination, const TPOLYARC& arc, double delta) {
  const double r = arc.Radius() + delta;
  const double cx = arc.CentreX(), cy = arc.CentreY();
  const double s = arc.StartAngle(), e = arc.EndAngle();
  destination = arc;
  destination.x1 = cx + r * std::cos(s);
  destination.y1 = cy + r * std::sin(s);
  if (arc.x1 == arc.x2 && arc.y1 == arc.y2) {
    destination.x2 = destination.x1;
    destination.y2 = destination.y1;
  } else {
    destination.x2 = cx + r * std::cos(e);
    destination.y2 = cy + r * std::sin(e);
  }
  destination.dx = cx - destination.x1;
  destination.dy = cy - destination.y1;
  return r >= kMinArcRadiusMm;
}

Point JoinElements(const TPOLYPOINT& before, const TPOLYPOINT& after, bool clockwise, int side,
                   double distance) {
  return Join(ToSeg(before), ToSeg(after), Shift{SignFor(clockwise, side) * distance});
}

bool ElementsIntersect(const TPOLYPOINT& a, const TPOLYPOINT& b) {
  const bool ok_a = a.kind == TPolyKind::Line || a.kind == TPolyKind::Arc;
  const bool ok_b = b.kind == TPolyKind::Line || b.kind == TPolyKind::Arc;
  return ok_a && ok_b && Intersect(ToSeg(a), ToSeg(b));
}
