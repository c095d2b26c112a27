// figure - contours and lists of contours.
#include "quorin/model/figure.h"

#include <algorithm>
#include <cmath>

#include "quorin/model/utils.h"

// Copies, reverses, measures and hit-tests contours, and turns them into text and back. A figure
// owns its elements, so the functions that yield a new figure fill it with clones or freshly made
// elements and leave their input unchanged. Work on single elements goes through their virtual
// calls; where the kind matters, As<> or the kind field picks out arcs, circles and points. List
// order is the direction of the contour.
void TFIGURE::AppendClones(const TFIGURE& other) {
  Reserve(Count() + other.Count());
  for (const TPOLYPOINT* e : other) Add(e->Clone());
}

std::unique_ptr<TFIGURE> TFIGURE::Clone() const {
  auto f = std::make_unique<TFIGURE>();
  f->AppendClones(*this);
  return f;
}

void TFIGURE::AddArcAsChords(const TPOLYARC& arc) {
  const double cx = arc.CentreX(), cy = arc.CentreY();
  // A full circle runs all round from its own start, not from angle 0.
  const double sweep = arc.Sweep(FullTurn::SameAngle);

  // Turn the radius vector step by step instead of calling cos and sin per
  // point; the last chord ends on the arc's own end point, so the contour
  // stays joined.
  const double step = arc.clockwise ? -kTenDegreesRad : kTenDegreesRad;
  const double c = std::cos(step), sn = std::sin(step);
  double vx = arc.x1 - cx, vy = arc.y1 - cy;
  double px = arc.x1, py = arc.y1;
  // Room for the most chords the arc can need: 95 degrees gives 9 + 1 = 10, nine from the loop and
  // the closing one.
  int chords = static_cast<int>(sweep / kTenDegreesRad) + 1;
  Reserve(Count() + chords);
  constexpr double kAngleSlack = 1e-9;  // no sliver chord from rounding at an exact multiple
  for (int k = 1; k * kTenDegreesRad < sweep - kAngleSlack; ++k) {
    // The new vy still needs the old vx, so the turned x waits in nx.
    double nx = vx * c - vy * sn;
    vy = vx * sn + vy * c;
    vx = nx;
    Add(std::make_unique<TPOLYLINE>(arc.colour, px, py, cx + vx, cy + vy));
    px = cx + vx;
    py = cy + vy;
  }
  // Also the only chord of an arc of 10 degrees or less, for which the loop adds nothing.
  Add(std::make_unique<TPOLYLINE>(arc.colour, px, py, arc.x2, arc.y2));
}

std::unique_ptr<TFIGURE> TFIGURE::CloneWithChords() const {
  auto f = std::make_unique<TFIGURE>();
  for (const TPOLYPOINT* e : *this) {
    // A TPOLYARCR circle is not a TPOLYARC, so it is cloned as it stands.
    if (const TPOLYARC* a = As<TPOLYARC>(e))
      f->AddArcAsChords(*a);
    else
      f->Add(e->Clone());
  }
  return f;
}

std::string TFIGURE::ToText() const {
  std::string text;
  for (const TPOLYPOINT* e : *this) {
    if (!text.empty()) text += ':';
    text += e->ToText();
  }
  return text;
}

void TFIGURE::FromText(std::string_view text) {
  // If a later piece throws, the old contour is gone and the elements read so far stay.
  Clear();
  // Walk the text in place: cutting each piece off the front of a copy
  // would move the rest of the line once per element.
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    // The last piece has no colon; npos + 1 would wrap to 0 and hand back the same text for ever.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (piece.empty()) continue;
    // One character picks the class, but the element's own reader compares the whole first field:
    // "Ax,1" goes to TPOLYARC and throws.
    switch (piece.front()) {
      case 'L': Add(TPOLYLINE::CreateFromText(piece)); break;
      case 'A': Add(TPOLYARC::CreateFromText(piece)); break;
      case 'R': Add(TPOLYARCR::CreateFromText(piece)); break;
      case 'P': Add(TPOLYPOINT::CreateFromText(piece)); break;
      default: break;
    }
  }
}

std::unique_ptr<TFIGURES> TFIGURES::Clone() const {
  auto list = std::make_unique<TFIGURES>();
  list->Reserve(Count());
  for (const TFIGURE* f : *this) list->Add(f->Clone());
  return list;
}

void FigureCentre(const TFIGURE& figure, double& x, double& y) {
  if (figure.Empty()) return;
  if (figure.Count() == 1) {
    const TPOLYPOINT* e = figure.GetItem(0);
    if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      x = a->CentreX();
      y = a->CentreY();
      return;
    }
    if (const TPOLYARCR* c = As<TPOLYARCR>(e)) {
      x = c->CentreX();
      y = c->CentreY();
      return;
    }
  }
  // In a closed contour each corner is the start of one side and so counts once: corners (0,0),
  // (10,0), (10,10), (0,10) give 20 / 4 = 5 for x and y.
  double sx = 0, sy = 0;
  for (const TPOLYPOINT* e : figure) {
    sx += e->x1;
    sy += e->y1;
  }
  x = sx / figure.Count();
  y = sy / figure.Count();
}

namespace {

template <class PickX, class PickY>
void FigureExtreme(const TFIGURE& figure, double& x, double& y, PickX pick_x, PickY pick_y) {
  if (figure.Empty()) return;
  // Seeding from a real point keeps 0 or a caller's old value out of the result.
  x = figure.GetItem(0)->x1;
  y = figure.GetItem(0)->y1;
  for (const TPOLYPOINT* e : figure) {
    x = pick_x(x, pick_x(e->x1, e->x2));
    y = pick_y(y, pick_y(e->y1, e->y2));
  }
}

// Plain functions, because the overloaded std::max and std::min cannot be deduced as PickX or
// PickY.
double Max(double a, double b) { return std::max(a, b); }
double Min(double a, double b) { return std::min(a, b); }

}  // namespace

void FigureMaxXMaxY(const TFIGURE& f, double& x, double& y) { FigureExtreme(f, x, y, Max, Max); }
void FigureMaxXMinY(const TFIGURE& f, double& x, double& y) { FigureExtreme(f, x, y, Max, Min); }
void FigureMinXMaxY(const TFIGURE& f, double& x, double& y) { FigureExtreme(f, x, y, Min, Max); }
void FigureMinXMinY(const TFIGURE& f, double& x, double& y) { FigureExtreme(f, x, y, Min, Min); }

bool FigureIsNear(const TFIGURE& figure, double x, double y, double tolerance) {
  for (const TPOLYPOINT* e : figure)
    if (e->IsNear(x, y, tolerance)) return true;
  return false;
}

bool FigureInsideRect(const TFIGURE& figure, double xmin, double xmax, double ymin, double ymax) {
  for (const TPOLYPOINT* e : figure)
    if (!e->IsInsideRect(xmin, xmax, ymin, ymax)) return false;
  // An empty figure counts as inside.
  return true;
}

namespace {

std::unique_ptr<TPOLYARC> ReversedArc(const TPOLYARC& a) {
  // The centre offset is measured from the new start. An arc from (10,0) to (0,10) about (0,0) has
  // offset (-10,0); reversed it starts at (0,10) with offset (0,-10).
  return std::make_unique<TPOLYARC>(!a.clockwise, a.colour, a.x2, a.y2, a.x1, a.y1,
                                    a.CentreX() - a.x2, a.CentreY() - a.y2);
}

std::unique_ptr<TPOLYPOINT> Reversed(const TPOLYPOINT& e) {
  if (const TPOLYARC* a = As<TPOLYARC>(&e)) return ReversedArc(*a);
  auto r = e.Clone();
  std::swap(r->x1, r->x2);
  std::swap(r->y1, r->y2);
  return r;
}

}  // namespace

std::unique_ptr<TFIGURE> ReverseFigure(const TFIGURE& figure) {
  auto out = std::make_unique<TFIGURE>();
  if (figure.Count() == 1) {
    const TPOLYPOINT* e = figure.GetItem(0);
    out->Add(e->kind == TPolyKind::Point ? e->Clone() : Reversed(*e));
    return out;
  }
  out->Reserve(figure.Count());
  // Both the order and each element must turn, or the ends would not meet: A-B, B-C becomes C-B,
  // B-A.
  for (int i = figure.Count() - 1; i >= 0; --i) {
    const TPOLYPOINT* e = figure.GetItem(i);
    if (e->kind == TPolyKind::Point) continue;
    out->Add(Reversed(*e));
  }
  return out;
}
