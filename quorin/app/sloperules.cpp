// sloperules - the slope dialog's relations, enabled states and preview.
#include "quorin/app/sloperules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/framework/convert.h"
#include "quorin/geometry/slopepass.h"
#include "quorin/model/polyitem.h"

namespace {

// Relates XY step, Z step and angle, keeps an edited copy of an item consistent with them, and
// turns its contour into pixel strokes. In the editor, Edit stores a clamped value and Derive then
// recomputes the one that checked_ names; the steps live in the copy's condition, the angle only
// in angle_. The preview needs Prepare first, because it sets the centre and scale that Map,
// Strokes and Arrows rely on.
constexpr double kDeg = 180.0 / kPi;
constexpr int kPreviewMargin = 16;     // pixels left free around the contour
constexpr int kArrowHead = 16;         // pixels
// 18 degrees to each side of the shaft.
constexpr double kArrowSpread = kPi / 10;

const char* const kShapeTexts[kSlopeShapeCount] = {"▼", "▲", "0°", "90°", "180°", "270°"};
// Runs parallel to kShapeTexts: the same index must mean the same entry in both.
const int kShapes[kSlopeShapeCount] = {-1, -2, 0, 1, 2, 3};

std::string Text(double v) { return FloatToText(v, 3); }

const TFIGURE& Contour(const TPOLYITEM& item) {
  return item.working.Empty() ? item.source : item.working;
}

// A pixel offset cut toward zero; the caller keeps it within the paint box.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

double SlopeAngleFromSteps(double xy, double z) {
  // Keeps the division below away from zero; a slope without XY travel counts as vertical.
  if (xy < kSlopeMinStep) return 90;
  // The sign of either step is dropped, so steps of 1 and -1 still give 45 degrees.
  return std::atan(std::fabs(z / xy)) * kDeg;
}

double SlopeXYFromAngle(double angle, double z) {
  double t = std::tan(angle / kDeg);
  // An angle of 0 has a zero tangent and one just above 90 a negative one. The substitute keeps
  // the quotient finite and its sign that of z: z = 1 then gives 1000. The negated test also
  // catches NaN.
  if (!(t > 0)) t = 0.001;
  return z / t;
}

double SlopeZFromAngle(double angle, double xy) { return std::tan(angle / kDeg) * xy; }

bool SlopeNumberText(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (point) return false;
      point = true;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return true;
}

const char* SlopeShapeText(int index) {
  return index >= 0 && index < kSlopeShapeCount ? kShapeTexts[index] : "";
}

int SlopeShapeOfIndex(int index) {
  return index >= 0 && index < kSlopeShapeCount ? kShapes[index] : 0;
}

int SlopeIndexOfShape(int shape) {
  for (int i = 0; i < kSlopeShapeCount; ++i)
    if (kShapes[i] == shape) return i;
  return -1;
}

std::unique_ptr<TPOLYITEM> SlopeSampleItem(const TCUTCONDITION& condition) {
  auto item = std::make_unique<TPOLYITEM>();
  // The fifth point repeats the first, so line i can run from p[i] to p[i + 1] and the last line
  // closes the square.
  const double p[5][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    item->source.Add(std::make_unique<TPOLYLINE>(0, p[i][0], p[i][1], p[i + 1][0], p[i + 1][1]));
    item->working.Add(std::make_unique<TPOLYLINE>(0, p[i][0], p[i][1], p[i + 1][0], p[i + 1][1]));
  }
  item->closed = item->wasclosed = true;
  item->type = 6;
  item->condition = condition;
  return item;
}

void CopySlopeSettings(const TCUTCONDITION& from, TCUTCONDITION& to) {
  to.zstep = from.zstep;
  to.slopeshape = from.slopeshape;
  to.slopelayered = from.slopelayered;
  to.slopexystep = from.slopexystep;
  to.slopezstep = from.slopezstep;
  to.slopearc = from.slopearc;
  to.sloperadius = from.sloperadius;
  to.slopezbystep = from.slopezbystep;
}

double SlopeEndDepth(TPOLYITEM& item) {
  const int n = SlopePassCount(item);
  // Without passes there is no last index to ask PassDepth for.
  if (n <= 0) return 0;
  const TCUTCONDITION& c = item.condition;
  // The same limit the pass builder puts on each pass's depth.
  const double limit = c.slopelayered ? c.depth - c.beginzpos : c.depth;
  // With slopelayered set, depth 5 and beginzpos 1 give a limit of 4, so a last pass at 4.5 is
  // reported as 4.
  return std::min(PassDepth(item, n - 1), limit);
}

// ---- editor ----------------------------------------------------------------

TSlopeEditor::TSlopeEditor(const TPOLYITEM& item) : copy_(item.Clone()) {
  if (!copy_->condition.slopearc) checked_ = kAngle;
  // The condition holds no angle, so it is worked out from the two steps.
  angle_ = SlopeAngleFromSteps(copy_->condition.slopexystep, copy_->condition.slopezstep);
}

TSlopeEditor::~TSlopeEditor() = default;

const TCUTCONDITION& TSlopeEditor::Condition() const { return copy_->condition; }

bool TSlopeEditor::Unconvertible(std::string_view text) {
  double v = 0;
  // Text with a foreign character gives false here, although Edit refuses it as well; only text
  // such as "-" gives true.
  return SlopeNumberText(text) && !TryStrToFloat(text, v);
}

bool TSlopeEditor::Edit(Field field, std::string_view text) {
  double v = 0;
  // Both checks come before the first write, so refused text changes nothing.
  if (!SlopeNumberText(text) || !TryStrToFloat(text, v)) return false;
  TCUTCONDITION& c = copy_->condition;
  switch (field) {
    case kFieldXY: c.slopexystep = std::max(v, kSlopeMinStep); break;
    case kFieldZ: c.slopezstep = std::max(v, kSlopeMinStep); break;
    case kFieldAngle: angle_ = std::clamp(v, kSlopeMinAngle, kSlopeMaxAngle); break;
    // The radius takes part in no relation, so there is nothing to derive.
    case kFieldArcR: c.sloperadius = std::max(v, kSlopeMinStep); return true;
  }
  // In arc mode the steps are stored as typed and the other values stay untouched.
  if (!c.slopearc) Derive();
  return true;
}

void TSlopeEditor::Derive() {
  TCUTCONDITION& c = copy_->condition;
  switch (checked_) {
    // Overwrites whatever the XY edit stored while XY is the derived value. With an angle of 45
    // and a Z step of 2, the XY step becomes 2.
    case kXY: c.slopexystep = SlopeXYFromAngle(angle_, c.slopezstep); break;
    case kZ: c.slopezstep = SlopeZFromAngle(angle_, c.slopexystep); break;
    default: angle_ = SlopeAngleFromSteps(c.slopexystep, c.slopezstep); break;
  }
}

void TSlopeEditor::SetArc(bool arc) {
  const bool was = copy_->condition.slopearc;
  copy_->condition.slopearc = arc;
  // Only a real change out of arc mode resets the radio choice; repeating SetArc(false) keeps the
  // one the operator made.
  if (was && !arc) checked_ = kAngle;
}

void TSlopeEditor::SetLayered(bool layered) { copy_->condition.slopelayered = layered; }

void TSlopeEditor::SetShapeIndex(int index) {
  if (index >= 0 && index < kSlopeShapeCount) copy_->condition.slopeshape = kShapes[index];
}

std::string TSlopeEditor::XYText() const { return Text(Condition().slopexystep); }
std::string TSlopeEditor::ZText() const { return Text(Condition().slopezstep); }
std::string TSlopeEditor::AngleText() const { return Text(angle_); }
std::string TSlopeEditor::ArcRText() const { return Text(Condition().sloperadius); }
std::string TSlopeEditor::DepthStepText() const { return Text(Condition().zstep); }

std::string TSlopeEditor::EndDepthText() {
  const TCUTCONDITION& c = Condition();
  // Derive does not clamp, so a step can fall below the minimum: angle 89.9 with Z step 0.001
  // gives an XY step near 0.0000017. Such steps show 0 and never reach the pass count.
  if (!(c.slopexystep >= kSlopeMinStep && c.slopezstep >= kSlopeMinStep)) return Text(0);
  return Text(SlopeEndDepth(*copy_));
}

TSlopeEditor::Controls TSlopeEditor::GetControls() const {
  // Value initialization clears every flag, so the branches need to set little more than what is
  // on.
  Controls k{};
  if (Condition().slopearc) {
    k.arcr_visible = k.depthstep_visible = true;
    k.radio2_enabled = false;
    k.radio3_enabled = false;
    k.radio3_text = "半径";
    return k;
  }
  k.xy_visible = k.z_visible = k.angle_visible = true;
  // The derived value's edit is locked, because Derive would replace anything typed there.
  k.xy_enabled = checked_ != kXY;
  k.z_enabled = checked_ != kZ;
  k.angle_enabled = checked_ != kAngle;
  k.radio1_visible = k.radio2_enabled = k.radio3_enabled = true;
  k.radio3_text = "角度";
  return k;
}

// ---- preview ---------------------------------------------------------------

void TSlopePreview::Prepare(const TPOLYITEM& item, int width, int height) {
  w_ = width;
  h_ = height;
  // Cleared first, so each early return below leaves the preview undrawable.
  drawable_ = false;
  // The box starts inside out. The first finite point sets all four sides; if none comes, xmax
  // stays below xmin and the test after the loop stops.
  double xmin = std::numeric_limits<double>::infinity(), ymin = xmin;
  double xmax = -xmin, ymax = -xmin;
  auto widen = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  };
  for (const TPOLYPOINT* e : Contour(item)) {
    widen(e->x1, e->y1);
    if (e->kind == TPolyKind::Point) continue;
    widen(e->x2, e->y2);
    double cx = 0, cy = 0, r = 0;
    if (const auto* a = As<TPOLYARC>(e)) {
      cx = a->CentreX();
      cy = a->CentreY();
      r = a->Radius();
    } else if (const auto* c = As<TPOLYARCR>(e)) {
      cx = c->CentreX();
      cy = c->CentreY();
      r = std::fabs(c->r);
    } else {
      continue;
    }
    if (!std::isfinite(r)) continue;
    // The full circle is counted, not just the arc's span, so a quarter arc of radius 10 claims a
    // 20 by 20 box.
    widen(cx - r, cy - r);
    widen(cx + r, cy + r);
  }
  if (!(xmax >= xmin)) return;  // nothing finite to show
  const double bw = xmax - xmin, bh = ymax - ymin;
  // A box without width (or height) is scaled by its other side alone; one
  // without either has no scale at all.
  double s = std::numeric_limits<double>::infinity();
  // With 216 pixels for a width of 100, the scale is (216 - 16) / 100 = 2 pixels per unit; the
  // smaller of both scales wins, so the contour fits both ways.
  if (bw > 0) s = std::min(s, (width - kPreviewMargin) / bw);
  if (bh > 0) s = std::min(s, (height - kPreviewMargin) / bh);
  // Also stops when the paint box is no larger than the margin, which makes the scale zero or
  // negative.
  if (!std::isfinite(s) || !(s > 0)) return;
  cx_ = (xmin + xmax) / 2;
  cy_ = (ymin + ymax) / 2;
  if (!std::isfinite(cx_) || !std::isfinite(cy_)) return;  // a box wider than a double
  s_ = s;
  drawable_ = true;
}

void TSlopePreview::Map(double x, double y, int& px, int& py) const {
  // Inside the box every offset is at most half the paint box; points the
  // box left out (not finite) are clamped so they still convert.
  const double lim = std::max(w_, h_);
  auto off = [&](double d) { return std::isfinite(d) ? std::clamp(d, -lim, lim) : 0.0; };
  px = w_ / 2 + Trunc(off((x - cx_) * s_));
  // Subtracted because pixel rows grow downward while the contour's y is drawn growing upward.
  py = h_ / 2 - Trunc(off((y - cy_) * s_));
}

void TSlopePreview::Arrow(const TFIGURE& f, int side, bool reverse,
                          std::vector<TSlopeStroke>& out) const {
  const TPOLYPOINT* a = f.GetItem(side);
  // The opposite side of a four-sided contour. Arrows checks for at least four elements before
  // calling.
  const TPOLYPOINT* b = f.GetItem((side + 2) % 4);
  const double mx = (a->x1 + a->x2) / 2, my = (a->y1 + a->y2) / 2;
  const double ox = (b->x1 + b->x2) / 2, oy = (b->y1 + b->y2) / 2;
  // The shaft spans half the way to the opposite side. On the sample square, side 0 has its middle
  // at (0, 5) and the opposite one at (10, 5), so it ends at (5, 5).
  const double hx = (mx + ox) / 2, hy = (my + oy) / 2;
  int x1, y1, x2, y2;
  Map(mx, my, x1, y1);
  Map(hx, hy, x2, y2);
  // Swapping the ends in pixels moves the tip to the side, so the arrow points outward.
  if (reverse) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  out.push_back({x1, y1, x2, y2});
  // The head opens back from the tip toward the tail.
  const double back = std::atan2(double(y1 - y2), double(x1 - x2));
  for (double d : {kArrowSpread, -kArrowSpread}) {
    out.push_back({x2, y2, x2 + Trunc(kArrowHead * std::cos(back + d)),
                   y2 + Trunc(kArrowHead * std::sin(back + d))});
  }
}

std::vector<TSlopeStroke> TSlopePreview::Arrows(const TPOLYITEM& item) const {
  std::vector<TSlopeStroke> out;
  const TFIGURE& f = Contour(item);
  if (!drawable_ || f.Count() < 4) return out;
  const int shape = item.condition.slopeshape;
  // Shapes 0 to 3 serve directly as the index of the side the arrow starts from.
  if (shape >= 0 && shape <= 3) {
    Arrow(f, shape, false, out);
  } else if (shape == -1 || shape == -2) {
    // One arrow per side: inward for -1, outward for -2.
    for (int n = 0; n < 4; ++n) Arrow(f, n, shape == -2, out);
  }
  return out;
}

std::vector<TSlopeStroke> TSlopePreview::Strokes(const TPOLYITEM& item) const {
  std::vector<TSlopeStroke> out;
  if (!drawable_) return out;
  for (const TPOLYPOINT* e : Contour(item)) {
    // Arcs get no stroke, though Prepare made room for them.
    if (e->kind != TPolyKind::Line) continue;
    TSlopeStroke s;
    Map(e->x1, e->y1, s.x1, s.y1);
    Map(e->x2, e->y2, s.x2, s.y2);
    out.push_back(s);
  }
  const std::vector<TSlopeStroke> arrows = Arrows(item);
  out.insert(out.end(), arrows.begin(), arrows.end());
  return out;
}
