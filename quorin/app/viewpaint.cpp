// viewpaint - the order of the layers, the colours and the marks are the
// view's contract with the operator; the work here goes into never touching
// what cannot be seen: an item whose bounds miss the view is skipped whole,
// an arc whose circle misses it is not tessellated, and every line is
// clipped (in double) to a margin around the view before it is handed on.
#include "quorin/app/viewpaint.h"

#include <algorithm>
#include <cmath>

#include "platform/text/text.h"
#include "quorin/app/workarea.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/slopepass.h"
#include "quorin/import/dxfitem.h"
#include "quorin/model/polyitem.h"

namespace {

// Lines are clipped this far outside the view, so pen ends and arrowheads at
// the edge are drawn whole.
constexpr double kClipMarginPx = 32.0;
// Marks around a point (arrowheads, start circles, images, labels) reach this
// far from it.
constexpr double kMarkReachPx = 120.0;
// Everything else an item draws (pens up to 3 pixels, arrowheads, start
// circles) stays this close to its bounds, truncation included.
constexpr double kLineReachPx = 16.0;

// Bounds that start inside out, so the first point added sets all four sides. Until then Empty()
// is true. A NaN coordinate compares false in min and max and leaves the bounds as they were.
struct Box {
  double minx = HUGE_VAL, miny = HUGE_VAL, maxx = -HUGE_VAL, maxy = -HUGE_VAL;
  void Add(double x, double y) {
    minx = std::min(minx, x), maxx = std::max(maxx, x);
    miny = std::min(miny, y), maxy = std::max(maxy, y);
  }
  void AddCircle(double cx, double cy, double r) {
    Add(cx - r, cy - r);
    Add(cx + r, cy + r);
  }
  bool Empty() const { return !(minx <= maxx); }
};

// Lives for one paint or one RowReach call and keeps references to the model and the canvas, so
// both must outlive it. The constructor fixes the clip rectangle, the partial flag and the
// rotation that the mapping and culling helpers rely on; the member vectors are scratch space
// reused from element to element.
class Painter {
 public:
  Painter(const TViewModel& m, TViewCanvas& c) : m_(m), c_(c) {
    // For a view 800 pixels wide the clip rectangle runs from -32 to 832.
    cx0_ = -kClipMarginPx, cx1_ = m.t.width + kClipMarginPx;
    cy0_ = -kClipMarginPx, cy1_ = m.t.height + kClipMarginPx;
    partial_ = !m.only.Empty();
    // rot_ stays null for an identity rotation or when no job is shown, so the mapping can skip
    // the turn with one test.
    if (m.hasjob && m.job && !m.job->rotation.identity) rot_ = &m.job->rotation;
  }

  // Later layers cover earlier ones, so the order of the calls is the order of the layers. With a
  // job loaded the imported drawing is not painted, and hiding the job hides the copper pattern
  // too.
  void Run() {
    Background();
    if (!m_.hasjob) {
      if (!m_.drawinghidden) Pattern();
      if (!m_.drawinghidden && m_.drawing) Drawing();
    } else if (!m_.jobhidden && m_.job && m_.order) {
      Pattern();
      Job();
    }
  }

  // Makes the same visibility tests as Job(), so an entry that would not be painted yields an
  // empty rectangle. The result is the item's pixel bounds widened by what its marks may add, then
  // cut to the view.
  TPxRect RowReach(int row) const {
    TPxRect r;
    if (!m_.hasjob || m_.jobhidden || !m_.job || !m_.order) return r;
    if (row < 0 || row >= m_.order->Count()) return r;
    const int index = m_.order->GetItem(row);
    if (index < 0 || index >= m_.job->Count()) return r;
    TPOLYITEM& item = *m_.job->GetItem(index);
    if (!IsItemColourVisible(item)) return r;
    const Box b = ItemBox(item);
    if (!Visible(b, kMarkReachPx)) return r;
    double x0, x1, y0, y1;
    PxBounds(b, x0, x1, y0, y1);
    // The extra pixel covers truncation, since PxBounds works with untruncated positions.
    const double reach = ItemReach(item) + 1.0;
    // Clamped while still a double: at a fine zoom the bounds can exceed the int range, where the
    // cast would be undefined.
    auto cut = [](double v, int lo, int hi) {
      return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
    };
    r.x0 = cut(std::floor(x0 - reach), 0, m_.t.width);
    r.x1 = cut(std::ceil(x1 + reach) + 1, 0, m_.t.width);
    r.y0 = cut(std::floor(y0 - reach), 0, m_.t.height);
    r.y1 = cut(std::ceil(y1 + reach) + 1, 0, m_.t.height);
    // An item wholly in the margin collapses to no area when cut to the view, and is reported as
    // the default rectangle.
    return r.Empty() ? TPxRect{} : r;
  }

 private:
  // ---- transform, culling and clipping ---------------------------------------------------

  TPxPoint Map(double x, double y) const {
    // Job coordinates lie in the work frame and the view shows them turned back. x and y are
    // copies, so writing the result over them leaves the caller's values alone.
    if (rot_) rot_->RotateBack(x, y, x, y);
    return {m_.t.PxX(x), m_.t.PxY(y)};
  }
  // A direction of travel (drawing mm) as a direction in pixels.
  void MapDir(double dx, double dy, double& px, double& py) const {
    if (rot_) {
      // A direction has no position, so the angle alone is used and not the rotation's RotateBack.
      const double a = -rot_->angle, c = std::cos(a), s = std::sin(a);
      const double x = dx * c - dy * s;
      dy = dx * s + dy * c;
      dx = x;
    }
    // Pixel rows grow downwards, hence the sign change. The length stays in millimetres, which is
    // enough because ArrowheadCorners normalises it.
    px = dx, py = -dy;
  }

  // The pixel bounds of a box of the drawing (mm), untruncated.
  void PxBounds(const Box& b, double& x0, double& x1, double& y0, double& y1) const {
    // All four corners are mapped, because after a rotation any of them may give the leftmost,
    // rightmost, top or bottom pixel.
    double xs[4] = {b.minx, b.maxx, b.maxx, b.minx}, ys[4] = {b.miny, b.miny, b.maxy, b.maxy};
    x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
      double x = xs[i], y = ys[i];
      if (rot_) rot_->RotateBack(x, y, x, y);
      const double px = (x - m_.t.ox) / m_.t.scale, py = m_.t.height - (y - m_.t.oy) / m_.t.scale;
      x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
  }

  // Whether a box of the drawing (mm), grown by reach pixels, meets the view.
  bool Visible(const Box& b, double reachpx) const {
    if (b.Empty()) return false;
    double x0, x1, y0, y1;
    PxBounds(b, x0, x1, y0, y1);
    // The added pixel makes up for truncation in Map, which can move a drawn point by almost one
    // pixel from the bounds tested here.
    const double r = reachpx + 1.0;
    return x1 >= cx0_ - r && x0 <= cx1_ + r && y1 >= cy0_ - r && y0 <= cy1_ + r;
  }
  // The same for the pixels of a partial repaint (true for a whole one).
  bool InPart(const Box& b, double reachpx) const {
    if (!partial_) return true;
    double x0, x1, y0, y1;
    PxBounds(b, x0, x1, y0, y1);
    const double r = reachpx + 1.0;
    // Measured against the repaint rectangle itself, without the clip margin that Visible allows.
    return x1 >= m_.only.x0 - r && x0 <= m_.only.x1 + r && y1 >= m_.only.y0 - r && y0 <= m_.only.y1 + r;
  }
  // The clip margin is already included: a reach of 0 still accepts points up to 32 pixels outside
  // the view.
  bool InView(TPxPoint p, double reach) const {
    return p.x >= cx0_ - reach && p.x <= cx1_ + reach && p.y >= cy0_ - reach && p.y <= cy1_ + reach;
  }

  // Liang-Barsky: false when the segment misses the clip rectangle.
  bool Clip(TPxPoint& a, TPxPoint& b) const {
    // t0 and t1 bound the part of the segment inside all sides tested so far. From (-132, 10) to
    // (68, 10), the left side gives t = -100 / -200 = 0.5, so t0 becomes 0.5 and the start moves
    // to x = -32.
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - cx0_, cx1_ - a.x, a.y - cy0_, cy1_ - a.y};
    for (int i = 0; i < 4; ++i) {
      // Parallel to this side: there is no crossing to compute, and the segment is lost if it lies
      // beyond the side.
      if (p[i] == 0.0) {
        if (q[i] < 0.0) return false;
        continue;
      }
      const double t = q[i] / p[i];
      if (p[i] < 0.0) {
        if (t > t1) return false;
        t0 = std::max(t0, t);
      } else {
        if (t < t0) return false;
        t1 = std::min(t1, t);
      }
    }
    // An infinite or NaN difference would turn the new end points into NaN, so such a segment is
    // dropped.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    // Both new ends are measured from the original start, which is overwritten last. An end that
    // needs no cut keeps its exact value, which lets Stroke recognise it as the start of the next
    // segment.
    const TPxPoint a0 = a;
    if (t1 < 1.0) b = {a0.x + t1 * dx, a0.y + t1 * dy};
    if (t0 > 0.0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
    return true;
  }

  // Hands the polyline to the canvas in the pieces that lie in the view,
  // without repeated points.
  void Stroke(const std::vector<TPxPoint>& pts, TColor colour, int width, bool dashed = false) {
    // run_ collects connected points until the line leaves the view or jumps, and flush hands them
    // over as one polyline. A run of fewer than two points is discarded.
    run_.clear();
    auto flush = [&] {
      if (run_.size() >= 2) c_.Polyline(run_.data(), static_cast<int>(run_.size()), colour, width, dashed);
      run_.clear();
    };
    for (std::size_t i = 1; i < pts.size(); ++i) {
      TPxPoint a = pts[i - 1], b = pts[i];
      const bool inside = InView(a, 0) && InView(b, 0);
      // Clip is skipped when both ends are inside, the usual case for short arc chords.
      if (!inside && !Clip(a, b)) {
        flush();
        continue;
      }
      // A start that differs from the last point means a gap, so the piece so far is finished and
      // a new one begins here.
      if (run_.empty() || run_.back().x != a.x || run_.back().y != a.y) {
        flush();
        run_.push_back(a);
      }
      // Points that fall on the same pixel are dropped, except as the second of a run: a line
      // shorter than a pixel still reaches the canvas as two equal points.
      if (b.x != run_.back().x || b.y != run_.back().y || run_.size() == 1) run_.push_back(b);
      // A segment that had to be cut touches the clip rectangle, so the piece is not carried on
      // past it.
      if (!inside) flush();
    }
    flush();
  }

  void Segment(TPxPoint a, TPxPoint b, TColor colour, int width, bool dashed = false) {
    // line_ is kept apart from run_, which Stroke clears while it is still reading its input.
    line_.assign({a, b});
    Stroke(line_, colour, width, dashed);
  }

  void Arrow(TPxPoint tip, double dx, double dy, TColor colour) {
    // The corners lie less than 10 pixels from the tip, well within the 32 pixel margin, so a head
    // whose tip is outside has no visible part.
    if (!InView(tip, 0)) return;
    TPxPoint l, r;
    ArrowheadCorners(tip, dx, dy, l, r);
    const TPxPoint tri[3] = {tip, l, r};
    c_.FillPolygon(tri, 3, colour);
  }

  // ---- background ----------------------------------------------------------------------

  void Background() {
    // The hatch covers the whole view first, and the work area is then filled white over it,
    // leaving the hatch to mark what lies outside.
    c_.HatchAll(m_.t.width, m_.t.height, kColourWhite, kColourHatch);
    const TWorkArea a = WorkArea(m_.range, m_.originx, m_.originy, m_.mirror);
    const double xs[4] = {a.xmin, a.xmax, a.xmax, a.xmin};
    const double ys[4] = {a.ymin, a.ymin, a.ymax, a.ymax};
    // The work area is turned back by the work rotation whether or not a job is shown.
    const TROTATE* rot = m_.job && !m_.job->rotation.identity ? &m_.job->rotation : nullptr;
    std::vector<TPxPoint> pts(5);
    for (int i = 0; i < 4; ++i) {
      double x = xs[i], y = ys[i];
      if (rot) rot->RotateBack(x, y, x, y);
      pts[static_cast<std::size_t>(i)] = {m_.t.PxX(x), m_.t.PxY(y)};
    }
    // The fifth point closes the frame; the fill below uses the first four.
    pts[4] = pts[0];
    std::vector<TPxPoint> area(pts.begin(), pts.begin() + 4);
    // The fill works on a clipped copy while the frame is stroked from the true corners, because
    // the edges that clipping adds along the clip rectangle are not part of the frame.
    ClipPolygon(area);
    if (area.size() >= 3) c_.FillPolygon(area.data(), static_cast<int>(area.size()), kColourWhite);
    Stroke(pts, kColourFrame, 1);
  }

  // Sutherland-Hodgman against the clip rectangle: the work area may reach
  // far beyond the view at a fine zoom.
  void ClipPolygon(std::vector<TPxPoint>& poly) const {
    // Cuts the polygon by one side and leaves the result for the next cut. Corners inside are
    // kept, and a crossing is added wherever an edge changes side, so a square halfway over the
    // left side keeps two corners and gains two crossings. A polygon wholly outside ends up empty.
    auto edge = [&poly](auto inside, auto cross) {
      std::vector<TPxPoint> out;
      for (std::size_t i = 0; i < poly.size(); ++i) {
        const TPxPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        const bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) out.push_back(cross(a, b));
      }
      poly.swap(out);
    };
    // Called just for edges with one end on each side, so b.x - a.x is not zero; the same holds
    // for at_y and b.y - a.y.
    auto at_x = [](TPxPoint a, TPxPoint b, double x) {
      return TPxPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
    auto at_y = [](TPxPoint a, TPxPoint b, double y) {
      return TPxPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
    const double x0 = cx0_, x1 = cx1_, y0 = cy0_, y1 = cy1_;
    // A coordinate that is not finite empties the polygon, and the callers' test for three corners
    // then skips the fill.
    for (const TPxPoint& p : poly)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return poly.clear();
    edge([&](TPxPoint p) { return p.x >= x0; }, [&](TPxPoint a, TPxPoint b) { return at_x(a, b, x0); });
    edge([&](TPxPoint p) { return p.x <= x1; }, [&](TPxPoint a, TPxPoint b) { return at_x(a, b, x1); });
    edge([&](TPxPoint p) { return p.y >= y0; }, [&](TPxPoint a, TPxPoint b) { return at_y(a, b, y0); });
    edge([&](TPxPoint p) { return p.y <= y1; }, [&](TPxPoint a, TPxPoint b) { return at_y(a, b, y1); });
  }

  // ---- copper pattern ----------------------------------------------------------------------

  void Pattern() {
    if (m_.pattern.empty()) return;
    // The widened layer is painted whole before the true one, so the light red rim of one pad
    // cannot cover the grey copper of its neighbour.
    if (m_.patterntoolwidth > 0) PatternLayer(m_.patterntoolwidth, kColourLightRed);
    PatternLayer(0, kColourLightGrey);
  }

  // Every pad and track filled, each grown by `grow` mm on every side.
  void PatternLayer(double grow, TColor colour) {
    for (const PCBITEMREC& r : m_.pattern) {
      // The pattern is stored in thousandths of a millimetre.
      const double x = r.x / 1000.0, y = r.y / 1000.0;
      // Growing on every side adds twice the amount to the width: 1500 with a grow of 0.2 gives
      // 1.5 + 0.4 = 1.9 mm.
      const double w = r.width / 1000.0 + 2 * grow;
      if (!(w > 0)) continue;
      const bool line = r.type == TRAZEL_PCBLINE || r.type == TRAZEL_PCBLINESQ;
      const bool square = r.type == TRAZEL_PCBPOINTSQ || r.type == TRAZEL_PCBLINESQ;
      if (!line && r.type != TRAZEL_PCBPOINT && !square) continue;
      const double x2 = line ? r.x2 / 1000.0 : x, y2 = line ? r.y2 / 1000.0 : y;
      Box b;
      // The full width serves as radius, which leaves room for the corners of a square end at
      // about 0.71 of the width from its centre.
      b.AddCircle(x, y, w);
      b.AddCircle(x2, y2, w);
      if (!Visible(b, 1) || !InPart(b, 1)) continue;
      PatternEnd(x, y, w, square, colour);
      if (!line) continue;
      PatternEnd(x2, y2, w, square, colour);
      const double len = std::hypot(x2 - x, y2 - y);
      // A track without length is complete with its two ends, and dividing by its length would
      // fail.
      if (!(len > 0)) continue;
      // Half the width along the normal of the track; adding and subtracting it at both ends gives
      // the four corners of the body.
      const double nx = -(y2 - y) / len * w / 2, ny = (x2 - x) / len * w / 2;
      FillMapped({{x + nx, y + ny}, {x2 + nx, y2 + ny}, {x2 - nx, y2 - ny}, {x - nx, y - ny}}, colour);
    }
  }

  // A round pad or track end as a filled circle, a square one as a square.
  void PatternEnd(double x, double y, double w, bool square, TColor colour) {
    // A square end stays parallel to the drawing's axes whatever way its track runs.
    const double h = w / 2;
    if (square)
      FillMapped({{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}}, colour);
    else
      c_.Circle(Map(x, y), h / m_.t.scale, colour, 1, true);
  }

  // Clips after mapping, since the clip rectangle is in pixels; the polygon is taken by value
  // because both steps change it.
  void FillMapped(std::vector<TPxPoint> poly, TColor colour) {
    for (TPxPoint& p : poly) p = Map(p.x, p.y);
    ClipPolygon(poly);
    if (poly.size() >= 3) c_.FillPolygon(poly.data(), static_cast<int>(poly.size()), colour);
  }

  // ---- drawing ---------------------------------------------------------------------------

  void Drawing() {
    const double px = m_.t.scale;
    for (const TDXFITEM* item : *m_.drawing) {
      if (!IsColourVisible(item->ColourIndex())) continue;
      const TColor colour = AciToColor(item->ColourIndex());
      switch (item->kind) {
        case TDXFITEMKIND::Point: {
          auto* p = static_cast<const TDXFITEM_POINT*>(item);
          const TPxPoint c = Map(p->x, p->y);
          // A point has no size of its own and is shown 5 pixels in radius at every zoom.
          if (InView(c, 5)) c_.Circle(c, 5, colour, 1, false);
          break;
        }
        case TDXFITEMKIND::Line: {
          auto* l = static_cast<const TDXFITEM_LINE*>(item);
          Segment(Map(l->x1, l->y1), Map(l->x2, l->y2), colour, 1);
          break;
        }
        case TDXFITEMKIND::Circle: {
          auto* ci = static_cast<const TDXFITEM_CIRCLE*>(item);
          Box b;
          b.AddCircle(ci->cx, ci->cy, ci->r);
          if (!Visible(b, 1)) break;
          const TPxPoint c = Map(ci->cx, ci->cy);
          const double r = ci->r / px;
          // The tessellated route goes through Stroke and so draws an outline in the item's own
          // colour, even where the smaller circle would be filled.
          if (r < 1e6) {
            c_.Circle(c, r, m_.pcb ? kColourBlue : colour, 1, m_.pcb);
          } else {  // too large for a canvas circle: its visible chords
            pts_.clear();
            TessellateArcForView(ci->cx, ci->cy, ci->r, 0.0, kTwoPi, r, pts_);
            MapAll(pts_);
            Stroke(pts_, colour, 1);
          }
          break;
        }
        case TDXFITEMKIND::Arc: {
          auto* a = static_cast<const TDXFITEM_ARC*>(item);
          Box b;
          b.AddCircle(a->cx, a->cy, a->r);
          if (!Visible(b, 1)) break;
          const double s = a->start * kShortPi / 180.0;
          double e = a->end * kShortPi / 180.0;
          // The arc runs counter-clockwise, so a sweep that is not positive gains whole turns:
          // start 350 and end 10 give -340 and then 20 degrees, and equal angles give a full
          // circle.
          double sweep = e - s;
          while (sweep <= 0) sweep += 2 * kShortPi;
          if (sweep > 2 * kShortPi) sweep = 2 * kShortPi;
          pts_.clear();
          TessellateArcForView(a->cx, a->cy, a->r, s, sweep, a->r / m_.t.scale, pts_);
          MapAll(pts_);
          Stroke(pts_, colour, 1);
          break;
        }
      }
    }
  }

  // Runs after tessellation, so the arc is computed in millimetres and only the finished points
  // are truncated to pixels.
  void MapAll(std::vector<TPxPoint>& pts) const {
    for (TPxPoint& p : pts) p = Map(p.x, p.y);
  }

  // ---- job ---------------------------------------------------------------------------------

  static void AddFigure(Box& b, const TFIGURE& f) {
    for (const TPOLYPOINT* e : f) {
      // An arc counts with its full circle, as it can bulge beyond its end points. A TPOLYARCR
      // goes by its end points, which is enough because Element does not draw it.
      if (const TPOLYARC* a = As<TPOLYARC>(e)) {
        b.AddCircle(a->CentreX(), a->CentreY(), a->Radius());
      } else {
        b.Add(e->x1, e->y1);
        b.Add(e->x2, e->y2);
      }
    }
  }

  // The bounds of everything the item may show, in drawing mm.
  static Box ItemBox(TPOLYITEM& item) {
    // Anything that Entry, Slope or the area pass draws for an item has to be covered here, or the
    // item would be skipped while part of it is still in view.
    Box b;
    AddFigure(b, item.working);
    AddFigure(b, item.toolpath);
    AddFigure(b, item.finishpath);
    for (const TFIGURE* f : item.fillpaths) AddFigure(b, *f);
    for (const TPOLYFILLLINE& l : item.fill.lines) {
      b.Add(l.x1, l.y1);
      b.Add(l.x2, l.y2);
    }
    // Tool circles, slot sides and slope passes lie beside the stored paths, so the box is widened
    // by the whole tool width or, for a valid slope item, by the slope width if that is larger.
    double grow = item.condition.toolwidth;
    if (item.type == 6 && SlopeSettingsValid(item)) grow = std::max(grow, SlopeWidth(item));
    if (!b.Empty() && std::isfinite(grow) && grow > 0) {
      b.minx -= grow, b.miny -= grow, b.maxx += grow, b.maxy += grow;
    }
    return b;
  }

  // How far beyond its bounds an item may draw: its marks' images and
  // labels reach far, its lines and arrowheads do not.
  static double ItemReach(const TPOLYITEM& item) {
    // These types carry depth labels, a tap image with its name or a slot image; any other item
    // needs the long reach when an element bears an "E" mark.
    if (item.type == 6 || item.type == 7 || item.type == 8 || item.type == 9) return kMarkReachPx;
    for (const TFIGURE* f : {&item.toolpath, &item.finishpath})
      for (const TPOLYPOINT* e : *f)
        if (e->mark) return kMarkReachPx;
    return kLineReachPx;
  }

  struct ElementStyle {
    TColor colour;
    int width;
    bool arrow;
  };

  // One element of a contour, a tool path or a pass.
  void Element(const TPOLYPOINT& e, const ElementStyle& st, double toolwidth) {
    // Draws in the work frame's millimetres and leaves rotation, truncation and clipping to Map
    // and Stroke. The arrowhead comes after its line, so it lies on top.
    switch (e.kind) {
      case TPolyKind::Point: {
        const TPxPoint c = Map(e.x1, e.y1);
        // The circle shows the tool's own diameter at the current zoom, with the radius capped at
        // a million pixels.
        const double r = toolwidth / 2.0 / m_.t.scale;
        if (InView(c, r)) c_.Circle(c, std::min(r, 1e6), st.colour, st.width, false);
        break;
      }
      case TPolyKind::Line: {
        const TPxPoint a = Map(e.x1, e.y1), b = Map(e.x2, e.y2);
        Segment(a, b, st.colour, st.width);
        if (st.arrow) {
          double dx, dy;
          // Taken from the millimetres rather than the mapped ends, so a line that shrinks to one
          // pixel still has a proper direction.
          MapDir(e.x2 - e.x1, e.y2 - e.y1, dx, dy);
          Arrow(b, dx, dy, st.colour);
        }
        break;
      }
      case TPolyKind::Arc: {
        const auto& a = static_cast<const TPOLYARC&>(e);
        const double cx = a.CentreX(), cy = a.CentreY();
        const double vx = -a.dx, vy = -a.dy;  // start minus centre
        const double r = std::sqrt(vx * vx + vy * vy);
        Box b;
        b.AddCircle(cx, cy, r);
        // The 10 extra pixels leave room for the arrowhead at the end.
        if (!Visible(b, st.width + 10)) break;
        // The swept angle from the two radius vectors: one atan2, no other trigonometry.
        double sweep = kTwoPi;
        if (!a.IsFullCircle()) {
          const double ex = a.x2 - cx, ey = a.y2 - cy;
          // The cross and dot products of the start and end radii give the turn between them. From
          // (1, 0) to (0, 1) it is 90 degrees; for a clockwise arc it becomes -90 and then, a full
          // turn added, 270.
          double d = std::atan2(vx * ey - vy * ex, vx * ex + vy * ey);  // counter-clockwise, (-pi, pi]
          if (a.clockwise) d = -d;
          if (d <= 0) d += kTwoPi;
          sweep = d;
        }
        pts_.clear();
        TessellateArcBodyForView(cx, cy, vx, vy, a.clockwise ? -sweep : sweep, r / m_.t.scale, pts_);
        // Has to be added before MapAll, which turns every point in the list into pixels.
        pts_.push_back({a.x2, a.y2});  // ends exactly at its end point
        MapAll(pts_);
        Stroke(pts_, st.colour, st.width);
        if (st.arrow) {
          // The tangent at the end, in the direction of travel: the end's
          // radius turned a quarter.
          double dx = -(a.y2 - cy), dy = a.x2 - cx;
          if (a.clockwise) dx = -dx, dy = -dy;
          // The inputs are passed by value, so the results may be written over them.
          MapDir(dx, dy, dx, dy);
          // The last point is the arc's end, by now in pixels.
          Arrow(pts_.back(), dx, dy, st.colour);
        }
        break;
      }
      case TPolyKind::ArcR:
        break;  // not drawn
    }
  }

  void StartCircle(const TPOLYPOINT& e, TColor colour) {
    const TPxPoint p = Map(e.x1, e.y1);
    if (InView(p, 3)) c_.Circle(p, 3, colour, 1, false);
  }

  void EMark(const TPOLYPOINT& e) {
    const TPxPoint p = Map(e.x1, e.y1);
    if (!InView(p, kMarkReachPx)) return;
    // Eight white copies, each one pixel off, form a rim that keeps the black letter legible on
    // top of lines.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (dx || dy) c_.Text({p.x + dx, p.y + dy}, "E", kColourWhite);
    c_.Text(p, "E", kColourBlack);
  }

  bool IsHighlighted(int n, const TPOLYITEM& item) const {
    // Follows the same precedence as RowColour: a current row outranks the selection.
    return m_.currentrow >= 0 ? n == m_.currentrow : item.selected;
  }

  void Job() {
    TPOLYITEMS& job = *m_.job;
    const TCUTORDER& order = *m_.order;
    const int count = order.Count();
    const double reach = kMarkReachPx;

    // Which entries can show anything at all.
    std::vector<TPOLYITEM*> items(static_cast<std::size_t>(count), nullptr);
    // items is indexed by position in the cut order and keeps null for whatever cannot show. The
    // gaps are needed, as n is compared with currentrow when the colours are chosen.
    for (int n = 0; n < count; ++n) {
      const int index = order.GetItem(n);
      if (index < 0 || index >= job.Count()) continue;
      TPOLYITEM* item = job.GetItem(index);
      if (!IsItemColourVisible(*item)) continue;
      const Box box = ItemBox(*item);
      if (!Visible(box, reach)) continue;
      // The view test uses the longest reach for every item, while a partial repaint uses the
      // item's own, so fewer neighbours are drawn again.
      if (partial_ && !InPart(box, ItemReach(*item))) continue;
      items[static_cast<std::size_t>(n)] = item;
    }

    // Drawn first so that the items cover them.
    if (m_.leaderlines) LeaderLines();

    // Area cuts first: their hatch lies under every contour.
    for (int n = 0; n < count; ++n) {
      TPOLYITEM* item = items[static_cast<std::size_t>(n)];
      if (!item || (item->type != 4 && item->type != 5) || item->toolpath.Empty()) continue;
      const bool active = IsItemActive(*item);
      // Element -1 stands for the row as a whole; it gets the colour of an ordinary element unless
      // currentline is -1 as well.
      const TColor row = RowColour(n, -1, m_.currentrow, m_.currentline, item->selected, active);
      if (m_.full) {
        const TColor hatch = LightenColor(row);
        const TPOLYPOINT* last = item->toolpath.Last();
        // Follows the tool's position through the hatch, starting from the end of the tool path.
        double px = last->x2, py = last->y2;
        for (const TPOLYFILLLINE& l : item->fill.lines) {
          // A lift runs from wherever the previous line ended, not from its own stored start, and
          // is drawn with a thin pen; a cutting line uses its own start and 3 pixels.
          const double x1 = l.lift ? px : l.x1, y1 = l.lift ? py : l.y1;
          const TPxPoint a = Map(x1, y1), b = Map(l.x2, l.y2);
          Segment(a, b, hatch, l.lift ? 1 : 3);
          double dx, dy;
          MapDir(l.x2 - x1, l.y2 - y1, dx, dy);
          Arrow(b, dx, dy, hatch);
          px = l.x2, py = l.y2;
        }
      }
      // The fill paths are drawn even when the full display is off.
      for (const TFIGURE* f : item->fillpaths) {
        if (f->Empty()) continue;
        for (int e = 0; e < f->Count(); ++e)
          Element(*f->GetItem(e),
                  {RowColour(n, e, m_.currentrow, m_.currentline, item->selected, active), 1, true},
                  item->condition.toolwidth);
        StartCircle(*f->First(), row);
      }
    }

    // A second loop over the same entries, so that no hatch of a later item can cover the contour
    // of an earlier one.
    for (int n = 0; n < count; ++n) {
      TPOLYITEM* item = items[static_cast<std::size_t>(n)];
      if (!item) continue;
      Entry(n, *item);
    }
  }

  // Paints from the bottom up: the contour, then the tool path with its finishing path, then the
  // images, labels and slot sides, or the passes of a slope item.
  void Entry(int n, TPOLYITEM& item) {
    const bool hot = IsHighlighted(n, item);
    const TColor contour = hot ? LightenColor(kColourRed)
                               : LightenColor(static_cast<TColor>(item.condition.displaycolour));
    const int contourwidth = hot ? 2 : 1;
    const double tw = item.condition.toolwidth;
    for (const TPOLYPOINT* e : item.working) Element(*e, {contour, contourwidth, false}, tw);

    const bool active = IsItemActive(item);
    auto rowcolour = [&](int e) {
      return RowColour(n, e, m_.currentrow, m_.currentline, item.selected, active);
    };
    auto path = [&](const TFIGURE& f, bool startcircle) {
      // The colour is asked for each element, because the one being cut differs from the rest of
      // its row.
      for (int e = 0; e < f.Count(); ++e) Element(*f.GetItem(e), {rowcolour(e), 1, true}, tw);
      if (startcircle && !f.Empty()) StartCircle(*f.First(), rowcolour(0));
      // Marks wait until the whole path is drawn, so no later element runs through the letter.
      for (const TPOLYPOINT* e : f)
        if (e->mark) EMark(*e);
    };

    // Type 0 shows its contour alone, and type 6 gets its passes from Slope instead of a stored
    // tool path.
    if (item.type != 0 && item.type != 6) {
      path(item.toolpath, true);
      if (item.condition.finishing) path(item.finishpath, false);
    }

    if ((item.type == 7 || item.type == 8) && !item.toolpath.Empty()) {
      const TPOLYPOINT* last = item.toolpath.Last();
      const TPxPoint p = Map(last->x2, last->y2);
      if (InView(p, kMarkReachPx)) {
        c_.Image(kImageTap, {p.x + 4, p.y - 15});
        c_.Text({p.x + 4, p.y - 3}, item.condition.tapname, kColourBlack);
      }
    }

    if (item.type == 9 && !item.toolpath.Empty()) {
      const TPOLYPOINT* first = item.toolpath.First();
      const TPxPoint p = Map(first->x1, first->y1);
      if (InView(p, kMarkReachPx)) c_.Image(kImageSlot, {p.x + 4, p.y - 15});
      // The sides of the slot lie half a tool width to either side of the line between
      // neighbouring start points: from (0, 0) to (10, 0) with a 2 mm tool they run at y = 1 and y
      // = -1.
      const double h = tw / 2.0;
      for (int e = 0; e + 1 < item.toolpath.Count(); ++e) {
        const TPOLYPOINT* a = item.toolpath.GetItem(e);
        const TPOLYPOINT* b = item.toolpath.GetItem(e + 1);
        const double dx = b->x1 - a->x1, dy = b->y1 - a->y1, len = std::hypot(dx, dy);
        // Equal start points give no direction to offset from.
        if (!(len > 0)) continue;
        const double nx = -dy / len * h, ny = dx / len * h;
        Segment(Map(a->x1 + nx, a->y1 + ny), Map(b->x1 + nx, b->y1 + ny), contour, 1);
        Segment(Map(a->x1 - nx, a->y1 - ny), Map(b->x1 - nx, b->y1 - ny), contour, 1);
      }
    }

    if (item.type == 6) Slope(item, contour, tw);
  }

  void Slope(TPOLYITEM& item, TColor contour, double tw) {
    const int passes = SlopePassCount(item);
    // Without the full display just the first pass is drawn, as a sample.
    const int shown = m_.full ? passes : std::min(passes, 1);
    double previous = 0;
    for (int n = 0; n < shown; ++n) {
      double z = 0;
      BuildSlopePasses(item, n, pass_, z);
      // A pass whose z is greater than the one before takes the contour's colour, and any other is
      // lightened. previous is updated before the empty test, so an empty pass still counts in the
      // next comparison.
      const bool deeper = n == 0 || z > previous;
      previous = z;
      if (pass_.Empty()) continue;
      const TColor colour = deeper ? contour : LightenColor(contour);
      // Each pass puts its label at the next element, so the depths spread along the path instead
      // of piling up: with 4 elements, pass 5 is labelled at element 1.
      const TPOLYPOINT* at = pass_.GetItem(n % pass_.Count());
      const TPxPoint p = Map(at->x1, at->y1);
      if (InView(p, kMarkReachPx)) c_.Text(p, plat::format_fixed(z, 3), colour);
      for (const TPOLYPOINT* e : pass_) Element(*e, {colour, 1, true}, tw);
      StartCircle(*pass_.First(), colour);
    }
  }

  void LeaderLines() {
    const TColor colour = LightenColor(LightenColor(kColourBlack));
    for (const TViewModel::LeaderRow& r : m_.leaderrows) {
      if (r.item < 0 || r.item >= m_.job->Count()) continue;
      const TPOLYITEM& item = *m_.job->GetItem(r.item);
      // The source contour is preferred, and the tool path serves items that have none.
      const TFIGURE& f = item.source.Empty() ? item.toolpath : item.source;
      if (f.Empty()) continue;
      const TPOLYPOINT* e = f.First();
      // Starts at the right edge of the view, at the height given for the row, and is already in
      // pixels there; the item's end alone is mapped.
      Segment({static_cast<double>(m_.t.width), static_cast<double>(r.y)}, Map(e->x1, e->y1),
              colour, 1, true);
    }
  }

  const TViewModel& m_;
  TViewCanvas& c_;
  // Points into the model's job; null means that nothing has to be turned.
  const TROTATE* rot_ = nullptr;
  // The clip rectangle in pixels, margin included.
  double cx0_, cx1_, cy0_, cy1_;
  bool partial_ = false;
  // Three separate buffers, because Stroke fills run_ while it reads pts_ or line_.
  std::vector<TPxPoint> pts_, run_, line_;
  TFIGURE pass_;
};

}  // namespace

void PaintView(const TViewModel& m, TViewCanvas& c) {
  // The scale is a divisor in every mapping; written this way the test also turns away NaN.
  if (m.t.width <= 0 || m.t.height <= 0 || !(m.t.scale > 0)) return;
  Painter(m, c).Run();
}

TPxRect ViewRowReach(const TViewModel& m, int row) {
  if (m.t.width <= 0 || m.t.height <= 0 || !(m.t.scale > 0)) return {};
  // Painter needs a canvas to be built, but RowReach only measures, so this one ignores whatever
  // it is given.
  struct None final : TViewCanvas {
    void HatchAll(int, int, TColor, TColor) override {}
    void FillPolygon(const TPxPoint*, int, TColor) override {}
    void Polyline(const TPxPoint*, int, TColor, int, bool) override {}
    void Circle(TPxPoint, double, TColor, int, bool) override {}
    void Text(TPxPoint, const std::string&, TColor) override {}
    void Image(int, TPxPoint) override {}
  } none;
  return Painter(m, none).RowReach(row);
}

TPxRect UniteRects(const TPxRect& a, const TPxRect& b) {
  // An empty rectangle must not take part, as its coordinates would stretch the union towards a
  // place where nothing changed.
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

void PaintRulerH(const TViewTransform& t, int width, int height, int vrulerwidth, TRulerCanvas& c) {
  c.Fill(width, height, kColourWhite);
  c.Line(0, 0, width, 0, kColourBlack);
  c.Line(vrulerwidth, 0, vrulerwidth, height, kColourBlack);
  // The drawing view begins to the right of the vertical ruler, so the length is reduced by that
  // width and each tick is moved right by it: offset 50 beside a 30 pixel ruler lands at x = 80.
  for (const TRulerTick& k : RulerTicks(t.ox, t.scale, width - vrulerwidth)) {
    const int x = k.offset + vrulerwidth;
    c.Line(x, 0, x, k.major ? 10 : 5, kColourBlack);
    if (k.major) c.Label(x, 10, k.label, false);
  }
}

void PaintRulerV(const TViewTransform& t, int width, int height, TRulerCanvas& c) {
  c.Fill(width, height, kColourWhite);
  c.Line(width - 1, 0, width - 1, height, kColourBlack);
  for (const TRulerTick& k : RulerTicks(t.oy, t.scale, t.height)) {
    // Offsets count upwards from the bottom edge, where t.oy lies, while canvas rows count
    // downwards: in a view 600 high, offset 100 is row 500.
    const int y = t.height - k.offset;
    c.Line(width - 1, y, width - 1 - (k.major ? 10 : 5), y, kColourBlack);
    if (k.major) c.Label(width - 12, y, k.label, true);
  }
}
