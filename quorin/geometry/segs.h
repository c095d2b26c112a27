// segs - light lines and arcs (an arc with its absolute centre) for the offset
// engine: crossing tests, distances and the sweep of an arc.
//
// The offset engine works on flat vectors of these and writes elements only
// at the end, so a long polyline is not re-allocated element by element while
// loops are cut out of it.
#pragma once

#include <cstdint>
#include <vector>

#include "quorin/geometry/intersect.h"
#include "quorin/model/figure.h"

namespace geom {

struct Seg {
  bool arc = false;
  bool cw = false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // mm
  double cx = 0, cy = 0;                  // arc centre (mm)
  std::int32_t colour = 0;
  std::uint8_t mark = 0;

  double R() const;   // arc radius (mm)
  double SA() const;  // start angle seen from the centre
  double EA() const;
  Point P1() const { return {x1, y1}; }
  Point P2() const { return {x2, y2}; }
};

Seg ToSeg(const TPOLYPOINT& e);
// The lines and arcs of a figure (points and stored circles take no part).
std::vector<Seg> ToSegs(const TFIGURE& f);
// Appends the segments as lines and arcs, each with its mark.
void WriteSegs(const std::vector<Seg>& segs, TFIGURE& dest);

// An axis-parallel box (mm).
struct Box {
  double minx, miny, maxx, maxy;
  bool Overlaps(const Box& o) const {
    return minx <= o.maxx && o.minx <= maxx && miny <= o.maxy && o.miny <= maxy;
  }
  Box Grown(double by) const { return {minx - by, miny - by, maxx + by, maxy + by}; }
};

// The box of a line or an arc (its quadrant points counted), grown by the
// slack that the crossing tests allow.
Box BoxOf(const Seg& s);

// Whether point p's angle lies on the arc's span (inclusive).
bool OnSpan(const Seg& a, Point p);
// Whether two lines or arcs cross or touch (collinear lines do not count).
bool Intersect(const Seg& a, const Seg& b);
// Distance from a point to a line or an arc (mm).
double PointSegDistance(const Seg& s, Point p);
// The smallest distance between two lines or arcs (mm), 0 when they cross.
double SegDistance(const Seg& a, const Seg& b);

// Signed sweep of an arc, counter-clockwise positive; equal start and end
// angles are a full turn.
double SignedSweep(const Seg& s);
// Directions of travel at the start and the end of a line or an arc.
double StartDirection(const Seg& s);
double EndDirection(const Seg& s);
// Signed area enclosed by a closed chain (arcs exactly: chord plus segment),
// counter-clockwise positive (mm^2).
double ChainArea(const std::vector<Seg>& segs);

}  // namespace geom
