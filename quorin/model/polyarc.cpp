// polyarc - the circular arc element.
#include "quorin/model/polyarc.h"

#include <cmath>

#include "quorin/model/elemtext.h"
#include "quorin/model/rotate.h"

TPOLYARC::TPOLYARC(bool cw, std::int32_t c, double ax1, double ay1, double ax2, double ay2,
                   double adx, double ady)
    : TPOLYLINE(TPolyKind::Arc, c, ax1, ay1, ax2, ay2), dx(adx), dy(ady), clockwise(cw) {}

std::unique_ptr<TPOLYARC> TPOLYARC::CreateFromText(std::string_view text) {
  ElementTextReader in(text, "A", "POLYARC の形式が異なります");
  double ax1 = in.Real(), ay1 = in.Real(), ax2 = in.Real(), ay2 = in.Real();
  double adx = in.Real(), ady = in.Real();
  bool cw = in.Integer() != 0;
  std::int32_t c = in.Integer();
  return std::make_unique<TPOLYARC>(cw, c, ax1, ay1, ax2, ay2, adx, ady);
}

std::string TPOLYARC::ToText() const {
  ElementTextWriter out("A");
  out.Real(x1).Real(y1).Real(x2).Real(y2).Real(dx).Real(dy).Integer(clockwise ? 1 : 0).Integer(
      colour);
  return out.Text();
}

std::unique_ptr<TPOLYPOINT> TPOLYARC::Clone() const {
  auto e = std::make_unique<TPOLYARC>(*this);
  e->mark = 0;
  return e;
}

std::unique_ptr<TPOLYPOINT> TPOLYARC::RotatedCopy(const TROTATE& rotation) const {
  auto e = std::make_unique<TPOLYARC>(*this);
  e->mark = 0;
  double cx = 0, cy = 0;
  rotation.Rotate(e->x1, e->y1, x1, y1);
  rotation.Rotate(e->x2, e->y2, x2, y2);
  rotation.Rotate(cx, cy, CentreX(), CentreY());
  e->dx = cx - e->x1;
  e->dy = cy - e->y1;
  return e;
}

double TPOLYARC::Radius() const noexcept { return std::hypot(dx, dy); }
double TPOLYARC::StartAngle() const noexcept { return VectorAngle(CentreX(), CentreY(), x1, y1); }
double TPOLYARC::EndAngle() const noexcept { return VectorAngle(CentreX(), CentreY(), x2, y2); }

bool TPOLYARC::IsFullCircle() const noexcept {
  return std::fabs(x1 - x2) < kEqualCoordMm && std::fabs(y1 - y2) < kEqualCoordMm;
}

double TPOLYARC::Sweep(FullTurn rule) const noexcept {
  const double s = StartAngle(), e = EndAngle();
  return ArcSweep(clockwise, s, e, rule == FullTurn::SameEnds ? IsFullCircle() : s == e);
}

namespace {

// The angle m lies on the span that starts at s and runs sweep radians in the
// arc's direction (inclusive).
bool OnSpan(double m, double s, double sweep, bool clockwise) {
  double t = clockwise ? s - m : m - s;
  t = std::fmod(t, kTwoPi);
  if (t < 0) t += kTwoPi;
  return t <= sweep;
}

}  // namespace

bool TPOLYARC::IsNear(double x, double y, double tolerance) const {
  if (std::fabs(Distance(x, y, CentreX(), CentreY()) - Radius()) > tolerance) return false;
  // A full circle is near all round, whichever way it runs.
  if (IsFullCircle()) return true;
  double m = VectorAngle(CentreX(), CentreY(), x, y);
  double s = StartAngle(), e = EndAngle();
  if (clockwise) return s > e ? (s >= m && m >= e) : (m <= s || m >= e);
  return s <= e ? (s <= m && m <= e) : (m >= s || m <= e);
}

bool TPOLYARC::IsInsideRect(double xmin, double xmax, double ymin, double ymax) const {
  if (!TPOLYPOINT::IsInsideRect(xmin, xmax, ymin, ymax)) return false;
  // Between its ends an arc reaches furthest out at the axis angles it passes,
  // so those four points decide; sampling would miss the bulge between samples
  // and, for spans across angle 0, whole parts of the arc.
  double cx = CentreX(), cy = CentreY(), r = Radius();
  double s = StartAngle(), sweep = Sweep();
  const double ex[4] = {cx + r, cx, cx - r, cx};
  const double ey[4] = {cy, cy + r, cy, cy - r};
  for (int k = 0; k < 4; ++k) {
    if (!OnSpan(k * (kPi / 2), s, sweep, clockwise)) continue;
    if (ex[k] < xmin || ex[k] > xmax || ey[k] < ymin || ey[k] > ymax) return false;
  }
  return true;
}
