// intersect - where lines and circles meet.
//
// Coordinates are taken relative to one of the input points before products
// are formed, which keeps the rounding error proportional to the size of the
// figure rather than to its distance from the drawing origin.
#include "quorin/geometry/intersect.h"

#include <algorithm>
#include <cmath>

namespace geom {

int CircleCircleIntersection(double r1, double c1x, double c1y, double r2, double c2x, double c2y,
                             Point& first, Point& second) {
  const double ux = c2x - c1x, uy = c2y - c1y;
  const double d = std::hypot(ux, uy);
  if (d == 0.0 || r1 + r2 < d) return 0;
  const double a = (r1 * r1 - r2 * r2 + d * d) / (2.0 * d);
  if (r1 < std::fabs(a)) return 0;
  const double h = std::sqrt(std::max(0.0, r1 * r1 - a * a));
  const double ex = ux / d, ey = uy / d;  // unit vector from c1 to c2
  const double fx = c1x + a * ex, fy = c1y + a * ey;
  // (-ey, ex) is the counter-clockwise normal of the centre line.
  first = {fx - h * ey, fy + h * ex};
  second = {fx + h * ey, fy - h * ex};
  return 2;
}

int LineCircleIntersection(double r, double cx, double cy, Point p1, Point p2, Point& first,
                           Point& second) {
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  const double len = std::hypot(dx, dy);
  if (len == 0.0) return 0;
  const double ux = dx / len, uy = dy / len;
  // Parameter of the foot of the perpendicular from the centre, and the
  // signed distance of the centre from the line.
  const double qx = cx - p1.x, qy = cy - p1.y;
  const double t = qx * ux + qy * uy;
  double v = qx * uy - qy * ux;
  if (r + kTangentSlack < std::fabs(v)) return 0;
  v = std::clamp(v, -r, r);
  const double h = std::sqrt(std::max(0.0, r * r - v * v));
  const double fx = p1.x + t * ux, fy = p1.y + t * uy;
  first = {fx + h * ux, fy + h * uy};
  second = {fx - h * ux, fy - h * uy};
  return 2;
}

bool NearestLineCircleIntersection(double r, double cx, double cy, Point p1, Point p2, double nx,
                                   double ny, Point& out) {
  Point a, b;
  if (LineCircleIntersection(r, cx, cy, p1, p2, a, b) == 0) return false;
  const double da = (a.x - nx) * (a.x - nx) + (a.y - ny) * (a.y - ny);
  const double db = (b.x - nx) * (b.x - nx) + (b.y - ny) * (b.y - ny);
  out = da < db ? a : b;
  return true;
}

bool LineIntersection(Point p1, Point p2, Point p3, Point p4, Point& out) {
  const double d1x = p2.x - p1.x, d1y = p2.y - p1.y;
  const double d2x = p4.x - p3.x, d2y = p4.y - p3.y;
  const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
  if (l1 == 0.0 || l2 == 0.0) return false;
  const double cross = d1x * d2y - d1y * d2x;
  if (std::fabs(cross) <= kParallelSine * l1 * l2) return false;
  const double qx = p3.x - p1.x, qy = p3.y - p1.y;
  const double t = (qx * d2y - qy * d2x) / cross;
  out = {p1.x + t * d1x, p1.y + t * d1y};
  return true;
}

}  // namespace geom
