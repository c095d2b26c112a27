// contain - containment and hit tests on contours: which contour lies inside
// which, the direction of a contour, points too close to a contour, the
// element under the mouse and the operator's rectangle selection.
//
// The tests are approximate in the system's own way: arcs are followed by
// sampling and a point is inside when the contour winds once around it. The
// winding is not found by summing one angle per contour point, which costs an
// arc tangent each and makes the nesting of a large drawing quadratic in its
// points; a prepared contour (FigureWalk) answers the same question from the
// signed crossings of the edges that reach the point's height, found through
// a band index, and falls back to the angle sum only for a point lying on the
// contour itself. Nesting whole drawings goes through a grid of bounding boxes
// and never makes a contour the parent of its own descendant.
#pragma once

#include <cstdint>
#include <vector>

#include "quorin/model/figure.h"
#include "quorin/geometry/boxgrid.h"
#include "quorin/geometry/intersect.h"

class TPOLYITEMS;

// A contour prepared for many PointInFigure questions.
class FigureWalk {
 public:
  FigureWalk() = default;
  explicit FigureWalk(const TFIGURE& figure) { Assign(figure); }
  void Assign(const TFIGURE& figure);

  // PointInFigure of the figure this walk was made from.
  bool Inside(double x, double y) const;

  // When every point of the box gets the same answer (no edge of a closed
  // walk touches the box), true with that answer in `inside`.
  bool UniformIn(double x0, double y0, double x1, double y1, bool& inside) const;

  // A box that holds every point that can be inside (mm).
  double minx = 0, miny = 0, maxx = -1, maxy = -1;

 private:
  enum class Mode : std::uint8_t { Empty, Circle, Polygon };
  bool SlowInside(double x, double y) const;
  void BuildBands();

  Mode mode_ = Mode::Empty;
  double cx_ = 0, cy_ = 0, r_ = 0;  // Circle
  std::vector<geom::Point> pts_;    // Polygon: the walk points
  // Edge i runs from pts_[i] to pts_[i + 1], the last one back to pts_[0].
  geom::GridShape bands_;      // one column of bands across y
  geom::CellLists band_lists_;  // the edges reaching each band
};

bool PointInFigure(const TFIGURE& figure, double x, double y);
bool FigureInFigure(const TFIGURE& outer, const TFIGURE& inner);
// The same with the outer contour prepared.
bool FigureInFigure(const FigureWalk& outerwalk, const TFIGURE& outer, const TFIGURE& inner);
bool IsFigureClockwise(const TFIGURE& figure);
bool CircleInCircle(double r1, double c1x, double c1y, double r2, double c2x, double c2y);
bool PointInCircle(double px, double py, double r, double cx, double cy);
bool CircleNear(double x, double y, double tolerance, double r, double cx, double cy);
// CircleNear and the point's angle on the arc from start to end angle; equal
// start and end angles mean the whole circle.
bool ArcNear(bool clockwise, double startangle, double endangle, double r, double cx, double cy,
             double x, double y, double tolerance);
// Whether angle m lies on the arc from s to e in its direction (inclusive);
// s == e is the whole circle.
bool AngleOnArc(bool clockwise, double s, double e, double m);
// Index of the first line or arc near the point, -1 when none.
int FigureHitElement(const TFIGURE& figure, double x, double y, double tolerance);
// Foot of the perpendicular from (px, py) onto the line through the two points
// (the first point for a degenerate line).
void ProjectPointOnLine(double& fx, double& fy, double x1, double y1, double x2, double y2,
                        double px, double py);

// The nesting of contours: for each figure the index of the smallest figure
// that contains it, -1 for none. Among figures that contain each other (two
// identical circles) the lower index is the outer one, and no figure ever
// becomes the parent of its own descendant. Null entries contain nothing and
// lie in nothing.
std::vector<int> NestFigures(const std::vector<const TFIGURE*>& figures);

// Sets every item's parent from the nesting of the items' source contours.
void FindItemParents(TPOLYITEMS& items);

// Sets the `selected` flag of every item from the rectangle with corners
// (x1, y1) and (x2, y2): an item is selected when its contour (source when
// usesource, else working) lies inside, or, when additive, also when it was
// selected before; only items whose colour (first element of working) is
// pickable stay selected. Colours outside 0..255 count as pickable.
void SelectItemsInRect(TPOLYITEMS& items, bool additive, bool usesource, const bool pickable[256],
                       double x1, double y1, double x2, double y2);
