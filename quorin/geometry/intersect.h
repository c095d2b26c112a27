// intersect - where lines and circles meet, for the contour offset engine and
// the element crossing tests.
//
// Everything here works on plain millimetre doubles and is exact up to
// rounding: lines are intersected parametrically (no slopes, so a short
// horizontal piece is never mistaken for a vertical one), and "parallel" is a
// named angular tolerance instead of an exact slope comparison, so nearly
// collinear joins cannot land far away. Results come back through out
// parameters and a count or a flag; nothing throws.
#pragma once

namespace geom {

// Two lines count as parallel when the sine of the angle between them is
// below this (dimensionless). At 1e-7 the error of taking the shifted end point
// instead of the true join is below 0.1 nm per mm of offset.
inline constexpr double kParallelSine = 1e-7;

// A line passing a circle by less than this still touches it (mm).
inline constexpr double kTangentSlack = 0.0005;

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// Intersections of two circles (radius r1 about (c1x, c1y) and r2 about
// (c2x, c2y)). Returns 0 or 2 (a touching pair gives two equal points). The
// first point lies counter-clockwise of the line from the first centre to the
// second, the other on its clockwise side.
int CircleCircleIntersection(double r1, double c1x, double c1y, double r2, double c2x, double c2y,
                             Point& first, Point& second);

// Intersections of the infinite line through p1, p2 with the circle of radius r
// about (cx, cy). A line that misses by at most kTangentSlack touches it (both
// points equal the foot of the perpendicular). Returns 0 or 2; the first point
// lies further along the direction p1 -> p2. A degenerate line gives 0.
int LineCircleIntersection(double r, double cx, double cy, Point p1, Point p2, Point& first,
                           Point& second);

// The intersection of the line with the circle nearest to (nx, ny); on equal
// distance the second one. False when they do not meet.
bool NearestLineCircleIntersection(double r, double cx, double cy, Point p1, Point p2,
                                   double nx, double ny, Point& out);

// Intersection of the infinite lines p1-p2 and p3-p4. False when they are
// parallel (kParallelSine) or one of them is degenerate.
bool LineIntersection(Point p1, Point p2, Point p3, Point p4, Point& out);

}  // namespace geom
