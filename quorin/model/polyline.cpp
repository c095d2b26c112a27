// polyline - the straight segment element.
#include "quorin/model/polyline.h"

#include "quorin/model/elemtext.h"
#include "quorin/model/rotate.h"

// Stores, copies and hit-tests a straight segment using the end points, colour and mark it
// inherits from TPOLYPOINT; reader and writer share one field order.
TPOLYLINE::TPOLYLINE(std::int32_t c, double ax1, double ay1, double ax2, double ay2)
    : TPOLYPOINT(TPolyKind::Line, c, ax1, ay1, ax2, ay2) {}

std::unique_ptr<TPOLYLINE> TPOLYLINE::CreateFromText(std::string_view text) {
  ElementTextReader in(text, "L", "POLYLINE の形式が異なります");
  // The declarators are evaluated left to right, so the fields are taken in text order; as
  // arguments of one call their order would be unspecified.
  double ax1 = in.Real(), ay1 = in.Real(), ax2 = in.Real(), ay2 = in.Real();
  std::int32_t c = in.Integer();
  return std::make_unique<TPOLYLINE>(c, ax1, ay1, ax2, ay2);
}

std::string TPOLYLINE::ToText() const {
  ElementTextWriter out("L");
  out.Real(x1).Real(y1).Real(x2).Real(y2).Integer(colour);
  return out.Text();
}

std::unique_ptr<TPOLYPOINT> TPOLYLINE::Clone() const {
  auto e = std::make_unique<TPOLYLINE>(*this);
  e->mark = 0;
  return e;
}

std::unique_ptr<TPOLYPOINT> TPOLYLINE::RotatedCopy(const TROTATE& rotation) const {
  // Clone brings kind and colour and clears mark, which leaves just the two end points to turn.
  auto e = Clone();
  rotation.Rotate(e->x1, e->y1, x1, y1);
  rotation.Rotate(e->x2, e->y2, x2, y2);
  return e;
}

bool TPOLYLINE::IsNear(double x, double y, double tolerance) const {
  return PointNearLine(x1, y1, x2, y2, x, y, tolerance);
}

bool TPOLYLINE::IsInsideRect(double xmin, double xmax, double ymin, double ymax) const {
  return TPOLYPOINT::IsInsideRect(xmin, xmax, ymin, ymax);
}
