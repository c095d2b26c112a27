// polypoint - the point element and the plane-geometry primitives.
#include "quorin/model/polypoint.h"

#include <cmath>

#include "platform/framework/convert.h"
#include "quorin/model/elemtext.h"
#include "quorin/model/rotate.h"

// Holds the angle, sweep and distance helpers and the point element, whose members are also the
// defaults for derived elements. VectorAngle gives PointNearLine its direction, and Distance
// serves SamePoint, PointNearLine and the point's hit test. A point keeps its position twice, as
// start and as end, and RotatedCopy turns it once and copies the result so that the pair stays
// equal.
double VectorAngle(double x1, double y1, double x2, double y2) {
  double dx = x2 - x1, dy = y2 - y1;
  if (dx == 0) return dy > 0 ? kPi / 2 : 3 * kPi / 2;
  // Covers the left half plane: for dx = -1, dy = 1 the quotient is 1 and the result pi - pi / 4 =
  // 3 pi / 4.
  if (dx < 0) return kPi - std::atan(-dy / dx);
  double a = std::atan(dy / dx);
  return a < 0 ? a + kTwoPi : a;
}

double ArcSweep(bool clockwise, double s, double e, bool full_turn) {
  if (full_turn) return kTwoPi;
  double d = clockwise ? s - e : e - s;
  // A sweep across angle 0 comes out negative: counter-clockwise from 3 pi / 2 to pi / 2 gives
  // -pi, plus one turn is pi. One turn is enough while both angles lie in [0, 2 pi).
  if (d < 0) d += kTwoPi;
  return d;
}

double Distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

bool SamePoint(double x1, double y1, double x2, double y2) {
  return Distance(x1, y1, x2, y2) <= kSamePointMm;
}

bool PointNearLine(double x1, double y1, double x2, double y2, double px, double py,
                   double tolerance) {
  // Along and across the segment's direction; the direction of a zero-length
  // segment is VectorAngle's 3 pi / 2, which leaves a square around the point.
  double dir = VectorAngle(x1, y1, x2, y2);
  double ux = std::cos(dir), uy = std::sin(dir);
  double vx = px - x1, vy = py - y1;
  double along = vx * ux + vy * uy;
  double across = vy * ux - vx * uy;
  double len = Distance(x1, y1, x2, y2);
  return along >= -tolerance && along <= len + tolerance && across >= -tolerance &&
         across <= tolerance;
}

TPOLYPOINT::TPOLYPOINT(std::int32_t c, double x, double y)
    : TPOLYPOINT(TPolyKind::Point, c, x, y, x, y) {}

std::unique_ptr<TPOLYPOINT> TPOLYPOINT::CreateFromText(std::string_view text) {
  ElementTextReader in(text, "P", "POLYPOINT の形式が異なります");
  double x = in.Real(), y = in.Real();
  std::int32_t c = in.Integer();
  return std::make_unique<TPOLYPOINT>(c, x, y);
}

std::string TPOLYPOINT::ToText() const {
  ElementTextWriter out("P");
  out.Real(x1).Real(y1).Integer(colour);
  return out.Text();
}

std::unique_ptr<TPOLYPOINT> TPOLYPOINT::Clone() const {
  // make_unique cannot reach the protected copy constructor, hence the plain new.
  std::unique_ptr<TPOLYPOINT> e(new TPOLYPOINT(*this));
  e->mark = 0;
  return e;
}

std::unique_ptr<TPOLYPOINT> TPOLYPOINT::RotatedCopy(const TROTATE& rotation) const {
  auto e = Clone();
  rotation.Rotate(e->x1, e->y1, x1, y1);
  e->x2 = e->x1;
  e->y2 = e->y1;
  return e;
}

bool TPOLYPOINT::IsNear(double x, double y, double tolerance) const {
  return Distance(x, y, x1, y1) <= tolerance;
}

bool TPOLYPOINT::IsInsideRect(double xmin, double xmax, double ymin, double ymax) const {
  return x1 >= xmin && x1 <= xmax && y1 >= ymin && y1 <= ymax && x2 >= xmin && x2 <= xmax &&
         y2 >= ymin && y2 <= ymax;
}
