// Small contours for the geometry tests: squares, rectangles, circles and
// polylines built from corner lists.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "quorin/model/figure.h"

namespace geomtest {

// A closed polygon through the corners in the given order.
inline std::unique_ptr<TFIGURE> Poly(const std::vector<std::pair<double, double>>& pts, int colour = 7) {
  auto f = std::make_unique<TFIGURE>();
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    f->Add(std::make_unique<TPOLYLINE>(colour, a.first, a.second, b.first, b.second));
  }
  return f;
}

// Rectangle with its lower-left corner at (x, y), clockwise unless ccw.
inline std::unique_ptr<TFIGURE> Rect(double x, double y, double w, double h, bool ccw = false) {
  if (ccw) return Poly({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
  return Poly({{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}});
}

// Full circle as one arc starting at its rightmost point.
inline std::unique_ptr<TFIGURE> Circle(double cx, double cy, double r, bool clockwise = true) {
  auto f = std::make_unique<TFIGURE>();
  f->Add(std::make_unique<TPOLYARC>(clockwise, 7, cx + r, cy, cx + r, cy, -r, 0.0));
  return f;
}

// Open polyline through the points.
inline std::unique_ptr<TFIGURE> Open(const std::vector<std::pair<double, double>>& pts) {
  auto f = std::make_unique<TFIGURE>();
  for (std::size_t i = 0; i + 1 < pts.size(); ++i)
    f->Add(std::make_unique<TPOLYLINE>(7, pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second));
  return f;
}

// An arc about (cx, cy) from angle a0 to a1 (radians).
inline std::unique_ptr<TPOLYARC> Arc(double cx, double cy, double r, double a0, double a1, bool clockwise) {
  const double x1 = cx + r * std::cos(a0), y1 = cy + r * std::sin(a0);
  return std::make_unique<TPOLYARC>(clockwise, 7, x1, y1, cx + r * std::cos(a1), cy + r * std::sin(a1),
                                    cx - x1, cy - y1);
}

// Rectangle with its lower-left corner at (x, y) and corners rounded by r,
// clockwise: four lines, each followed by its corner's arc.
inline std::unique_ptr<TFIGURE> RoundedRect(double x, double y, double w, double h, double r) {
  constexpr double q = kPi / 2;
  auto f = std::make_unique<TFIGURE>();
  f->Add(std::make_unique<TPOLYLINE>(7, x, y + r, x, y + h - r));
  f->Add(Arc(x + r, y + h - r, r, 2 * q, q, true));
  f->Add(std::make_unique<TPOLYLINE>(7, x + r, y + h, x + w - r, y + h));
  f->Add(Arc(x + w - r, y + h - r, r, q, 0, true));
  f->Add(std::make_unique<TPOLYLINE>(7, x + w, y + h - r, x + w, y + r));
  f->Add(Arc(x + w - r, y + r, r, 0, -q, true));
  f->Add(std::make_unique<TPOLYLINE>(7, x + w - r, y, x + r, y));
  f->Add(Arc(x + r, y + r, r, -q, -2 * q, true));
  return f;
}

// Regular polygon of n corners about (cx, cy) with corners at radius r,
// counter-clockwise from the corner on the positive x axis.
inline std::unique_ptr<TFIGURE> Regular(double cx, double cy, double r, int n) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n;
    pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return Poly(pts);
}

}  // namespace geomtest
