// polyarcr - the full circle given by start point and radius.
#include "quorin/model/polyarcr.h"

#include <cmath>

#include "quorin/model/elemtext.h"
#include "quorin/model/rotate.h"

TPOLYARCR::TPOLYARCR(std::int32_t c, double ax1, double ay1, double ax2, double ay2, double ar)
    : TPOLYLINE(TPolyKind::ArcR, c, ax1, ay1, ax2, ay2), r(ar) {}

std::unique_ptr<TPOLYARCR> TPOLYARCR::CreateFromText(std::string_view text) {
  ElementTextReader in(text, "R", "POLYARCR の形式が異なります");
  double ax1 = in.Real(), ay1 = in.Real(), ax2 = in.Real(), ay2 = in.Real(), ar = in.Real();
  std::int32_t c = in.Integer();
  return std::make_unique<TPOLYARCR>(c, ax1, ay1, ax2, ay2, ar);
}

std::string TPOLYARCR::ToText() const {
  ElementTextWriter out("R");
  out.Real(x1).Real(y1).Real(x2).Real(y2).Real(r).Integer(colour);
  return out.Text();
}

std::unique_ptr<TPOLYPOINT> TPOLYARCR::Clone() const {
  auto e = std::make_unique<TPOLYARCR>(*this);
  e->mark = 0;
  return e;
}

std::unique_ptr<TPOLYPOINT> TPOLYARCR::RotatedCopy(const TROTATE& rotation) const {
  // The start point is by definition the rightmost point, so turning it would
  // move the circle: turn the centre and put the start back to its right.
  auto e = Clone();
  double cx = 0, cy = 0;
  rotation.Rotate(cx, cy, CentreX(), CentreY());
  e->x1 = cx + r;
  e->y1 = cy;
  e->x2 = e->x1 + (x2 - x1);
  e->y2 = e->y1 + (y2 - y1);
  return e;
}

bool TPOLYARCR::IsNear(double x, double y, double tolerance) const {
  return std::fabs(Distance(x, y, CentreX(), CentreY()) - r) <= tolerance;
}

bool TPOLYARCR::IsInsideRect(double, double, double, double) const { return false; }
