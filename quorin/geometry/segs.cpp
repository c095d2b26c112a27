// segs - crossing tests and distances of light lines and arcs.
#include "quorin/geometry/segs.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quorin/geometry/contain.h"

namespace geom {

// The radius is measured from the centre to the start point only, so a seg whose end lies at a
// slightly different distance still takes its size from the start.
double Seg::R() const { return std::hypot(x1 - cx, y1 - cy); }
double Seg::SA() const { return VectorAngle(cx, cy, x1, y1); }
double Seg::EA() const { return VectorAngle(cx, cy, x2, y2); }

// An element that is not a TPOLYARC comes out as a straight seg between its ends, which is why
// ToSegs filters by kind first. The mark is not carried over and stays 0.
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

std::vector<Seg> ToSegs(const TFIGURE& f) {
  std::vector<Seg> out;
  out.reserve(static_cast<std::size_t>(f.Count()));
  for (const TPOLYPOINT* e : f)
    if (e->kind == TPolyKind::Line || e->kind == TPolyKind::Arc) out.push_back(ToSeg(*e));
  return out;
}

void WriteSegs(const std::vector<Seg>& segs, TFIGURE& dest) {
  dest.Reserve(dest.Count() + static_cast<int>(segs.size()));
  for (const Seg& s : segs) {
    std::unique_ptr<TPOLYPOINT> e;
    if (s.arc)
      e = std::make_unique<TPOLYARC>(s.cw, s.colour, s.x1, s.y1, s.x2, s.y2, s.cx - s.x1, s.cy - s.y1);
    else
      e = std::make_unique<TPOLYLINE>(s.colour, s.x1, s.y1, s.x2, s.y2);
    // The constructor takes the centre relative to the start point, and the mark has to be set
    // before ownership moves to dest.
    e->mark = s.mark;
    dest.Add(std::move(e));
  }
}

Box BoxOf(const Seg& s) {
  Box b{std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)};
  // The ends alone miss the bulge. A counter-clockwise half circle about (0,0) from (5,0) to
  // (-5,0) has both ends at y = 0; the quadrant point for k = 1 lifts maxy to 5.
  if (s.arc) {
    const double r = s.R(), sa = s.SA(), ea = s.EA();
    const double ax[4] = {s.cx + r, s.cx, s.cx - r, s.cx};
    const double ay[4] = {s.cy, s.cy + r, s.cy, s.cy - r};
    for (int k = 0; k < 4; ++k)
      if (AngleOnArc(s.cw, sa, ea, k * kQuarterTurnRad)) {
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

// Only the angle is compared, not the distance from the centre, so a caller that needs p on the
// arc itself must already know it lies on the circle.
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
  // Here b is perpendicular to a, and the range tests above have already placed it within a's
  // length and across or touching its line.
  if (x1 == x2) return true;
  if (y1 == y2) return false;  // collinear
  // Interpolates where b reaches y = 0. With a from (0,0) to (10,0) and b from (4,-2) to (8,2), xc
  // = 4 + 4 * 2 / 4 = 6, which is within a.
  const double xc = x1 + (x2 - x1) * (0 - y1) / (y2 - y1);
  return xc >= 0 && xc <= len;
}

bool LineArc(const Seg& l, const Seg& a) {
  Point p[2];
  if (LineCircleIntersection(a.R(), a.cx, a.cy, l.P1(), l.P2(), p[0], p[1]) == 0) return false;
  const double dx = l.x2 - l.x1, dy = l.y2 - l.y1, l2 = dx * dx + dy * dy;
  for (const Point& q : p) {
    // t is the position along the line as a fraction of its length, so the 1e-9 tolerance scales
    // with the line.
    const double t = ((q.x - l.x1) * dx + (q.y - l.y1) * dy) / l2;
    if (t >= -1e-9 && t <= 1 + 1e-9 && OnSpan(a, q)) return true;
  }
  return false;
}

bool ArcArc(const Seg& a, const Seg& b) {
  Point p[2];
  if (CircleCircleIntersection(a.R(), a.cx, a.cy, b.R(), b.cx, b.cy, p[0], p[1]) == 0) return false;
  // One and the same point must lie on both spans; a different point on each arc is no crossing.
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

double PointSegDistance(const Seg& s, Point p) {
  if (s.arc) {
    const double r = s.R();
    // Within the span the nearest point is on the ray from the centre through p; outside it, one
    // of the two ends is nearest.
    if (r > 0 && OnSpan(s, p)) return std::fabs(Distance(p.x, p.y, s.cx, s.cy) - r);
    return std::min(Distance(p.x, p.y, s.x1, s.y1), Distance(p.x, p.y, s.x2, s.y2));
  }
  const double ux = s.x2 - s.x1, uy = s.y2 - s.y1, l2 = ux * ux + uy * uy;
  // Clamping keeps the foot on the line: for (0,0) to (10,0) and p = (13,4), t = 1.3 becomes 1 and
  // the distance is 5. A zero-length line counts as its start point.
  const double t = l2 > 0 ? std::clamp(((p.x - s.x1) * ux + (p.y - s.y1) * uy) / l2, 0.0, 1.0) : 0.0;
  return Distance(p.x, p.y, s.x1 + t * ux, s.y1 + t * uy);
}

// The smallest distance between two lines or arcs: at an end point of one of
// them, or between interior points whose connecting line is normal to both
// (for an arc, through its centre).
double SegDistance(const Seg& a, const Seg& b) {
  if (Intersect(a, b)) return 0.0;
  // This also covers overlapping collinear lines, which Intersect rejects: an end of one then lies
  // on the other.
  double d = std::min({PointSegDistance(a, b.P1()), PointSegDistance(a, b.P2()), PointSegDistance(b, a.P1()),
                       PointSegDistance(b, a.P2())});
  auto line_arc = [&](const Seg& l, const Seg& c) {
    const double ux = l.x2 - l.x1, uy = l.y2 - l.y1, len = std::hypot(ux, uy);
    if (len == 0) return;
    const double nx = -uy / len, ny = ux / len, r = c.R();
    // The two points where the normal through the centre meets the circle. If the foot falls
    // beyond the line, the distance to its end is still a real one, so it cannot make d too small.
    for (double sg : {1.0, -1.0}) {
      const Point q{c.cx + sg * r * nx, c.cy + sg * r * ny};
      if (OnSpan(c, q)) d = std::min(d, PointSegDistance(l, q));
    }
  };
  if (a.arc && b.arc) {
    const double ux = b.cx - a.cx, uy = b.cy - a.cy, len = std::hypot(ux, uy);
    // Concentric arcs have no line of centres to divide by; where their spans share an angle, the
    // gap is the difference of the radii.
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


double SignedSweep(const Seg& s) {
  const double a = s.SA(), e = s.EA();
  const double d = ArcSweep(s.cw, a, e, a == e);  // FullTurn::SameAngle
  return s.cw ? -d : d;
}

// An arc's tangent is its radius direction turned a quarter turn towards the travel. The result is
// not normalised: a counter-clockwise start at angle pi gives 3 pi / 2.
double StartDirection(const Seg& s) {
  if (!s.arc) return std::atan2(s.y2 - s.y1, s.x2 - s.x1);
  const double r = std::atan2(s.y1 - s.cy, s.x1 - s.cx);
  return s.cw ? r - kQuarterTurnRad : r + kQuarterTurnRad;
}

double EndDirection(const Seg& s) {
  if (!s.arc) return std::atan2(s.y2 - s.y1, s.x2 - s.x1);
  const double r = std::atan2(s.y2 - s.cy, s.x2 - s.cx);
  return s.cw ? r - kQuarterTurnRad : r + kQuarterTurnRad;
}

double ChainArea(const std::vector<Seg>& segs) {
  double a = 0;
  for (const Seg& s : segs) {
    a += (s.x1 * s.y2 - s.x2 * s.y1) / 2;
    if (s.arc) {
      const double phi = SignedSweep(s), r = s.R();
      // The area between chord and arc, negative for clockwise arcs because phi is. A
      // counter-clockwise half circle of radius 2 adds 4 / 2 * (pi - 0) = 2 pi.
      a += r * r / 2 * (phi - std::sin(phi));
    }
  }
  return a;
}

}  // namespace geom
