/*
 * Pure arithmetic for the view: scales, origins and angles go in, and steps, ticks, corners,
 * colours and arc points come out. RulerTicks takes its spacing from RulerStep, and the view's arc
 * routines take their angular step from StepDegrees, coarser for smaller radii. An arc is then
 * walked by turning the radius vector step by step, so sine and cosine are not taken for every
 * point. Apart from a table of rotations built on first use, nothing is kept between calls.
 */
#include "quorin/app/viewgeom.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/text/text.h"
#include "quorin/model/polypoint.h"

double ZoomStep(int index) {
  index = ClampZoomIndex(index);
  // i is the decade and j the digit: index 30 gives i = 3, j = 3 and so 4 / 10 = 0.4; index 53
  // gives 9 × 10 = 90.
  const int i = index / 9, j = index % 9;
  // Divide below 1 so that 0.4 is the double nearest 0.4, not 4 × 0.1.
  static constexpr double kPow[] = {1, 10, 100, 1000, 10000};
  return i < 4 ? (j + 1) / kPow[4 - i] : (j + 1) * kPow[i - 4];
}

int ClampZoomIndex(int index) { return index < 0 ? 0 : index >= kZoomCount ? kZoomCount - 1 : index; }

std::string ZoomStepText(int index) { return plat::format_fixed(ZoomStep(index), 4); }


void ZoomAbout(double& ox, double& oy, double oldscale, double newscale, double px, double py) {
  // Solves px × oldscale + ox = px × newscale + new ox. With ox 0, px 100 and the scale going from
  // 0.4 to 0.2, the new ox is 20, and 100 × 0.2 + 20 is still 40.
  ox = px * oldscale + ox - px * newscale;
  oy = py * oldscale + oy - py * newscale;
}

void RulerStep(double scale, double& major, int& decimals) {
  // Picks a power of ten above the length of 64 pixels, so at every zoom step the labels stand
  // more than 64 pixels apart: scale 0.4 gives s = 25.6, major 100 and 250 pixels.
  const double s = scale * 64.0;
  decimals = 0;
  if (s < 0.001) {
    major = 0.001, decimals = 3;
  } else if (s < 0.01) {
    major = 0.01, decimals = 2;
  } else if (s < 0.1) {
    major = 0.1, decimals = 1;
  } else if (s < 1) {
    major = 1;
  } else if (s < 10) {
    major = 10;
  } else if (s < 100) {
    major = 100;
  } else if (s < 1000) {
    major = 1000;
  } else {
    major = 10000;
  }
}

std::vector<TRulerTick> RulerTicks(double origin, double scale, int length) {
  std::vector<TRulerTick> ticks;
  if (!(scale > 0) || !std::isfinite(origin) || length <= 0) return ticks;
  double major = 1;
  int decimals = 0;
  RulerStep(scale, major, decimals);
  const double minor = major / 10.0;
  double q = std::trunc(origin / major);
  // Starts at or before the edge: origin -3 with major 10 truncates to 0 and becomes -1, so the
  // first tick is -10, with a negative offset.
  if (origin < 0) q -= 1;
  // Counted from the first tick, so steps of 0.1 do not drift.
  for (long k = 0;; ++k) {
    const double value = (q * 10.0 + static_cast<double>(k)) * minor;
    const double offset = std::trunc((value - origin) / scale);
    // Compared as a double, before the offset is narrowed to int.
    if (offset > length) break;
    const bool major_tick = k % 10 == 0;
    ticks.push_back({value, TruncToInt32(offset), major_tick,
                     major_tick ? plat::format_fixed(value, decimals) : std::string()});
  }
  return ticks;
}

void ArrowheadCorners(TPxPoint tip, double dx, double dy, TPxPoint& left, TPxPoint& right) {
  const double len = std::hypot(dx, dy);
  // A zero or NaN direction folds the head onto its tip.
  if (!(len > 0)) {
    left = right = tip;
    return;
  }
  const double ux = dx / len, uy = dy / len;  // travel
  const double bx = tip.x - 5 * ux, by = tip.y - 5 * uy;
  // The backward direction turned by +-30 degrees.
  constexpr double c = 0.86602540378443865, s = 0.5;
  const double rx = -ux, ry = -uy;
  left = {bx + 5 * (rx * c - ry * s), by + 5 * (rx * s + ry * c)};
  right = {bx + 5 * (rx * c + ry * s), by + 5 * (-rx * s + ry * c)};
}

TColor RowColour(int n, int e, int currentrow, int currentline, bool selected, bool active) {
  TColor c;
  // While a row is current, the selection is ignored.
  if (currentrow >= 0)
    c = n == currentrow ? (e == currentline ? kColourBlue : kColourRed) : kColourBlack;
  else
    c = selected ? (e == currentline ? kColourBlue : kColourRed) : kColourBlack;
  return active ? c : LightenColor(c);
}

namespace {

void Tessellate(double cx, double cy, double r, double a0, double sweep, int k,
                std::vector<TPxPoint>& out) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !std::isfinite(a0) ||
      !std::isfinite(sweep))
    return;
  if (sweep > kTwoPi) sweep = kTwoPi;
  if (sweep < -kTwoPi) sweep = -kTwoPi;
  const double step = kOneDegreeRad;
  // The small slack keeps a whole number of degrees from being rounded up to one more.
  const int degrees = static_cast<int>(std::ceil(std::fabs(sweep) / step - 1e-9));
  const int n = (degrees + k - 1) / k;  // points after the start; the last is the end
  const double d = (sweep < 0 ? -step : step) * k;
  const double cs = std::cos(d), sn = std::sin(d);
  double vx = r * std::cos(a0), vy = r * std::sin(a0);
  out.reserve(out.size() + static_cast<std::size_t>(n) + 1);
  out.push_back({cx + vx, cy + vy});
  for (int i = 1; i < n; ++i) {
    const double nx = vx * cs - vy * sn;
    vy = vx * sn + vy * cs;
    vx = nx;
    out.push_back({cx + vx, cy + vy});
  }
  // Computed from the angle, so the rounding of the repeated rotations does not reach the end
  // point.
  out.push_back({cx + r * std::cos(a0 + sweep), cy + r * std::sin(a0 + sweep)});
}

}  // namespace

void TessellateArc(double cx, double cy, double r, double a0, double sweep,
                   std::vector<TPxPoint>& out) {
  Tessellate(cx, cy, r, a0, sweep, 1, out);
}

namespace {

int StepDegrees(double rpx) {
  // A chord of k degrees strays r (1 - cos(k / 2)), about r k^2 / 8 (radians),
  // from its arc; keep that within a tenth of a pixel.
  int k = 1;
  if (rpx > 0 && std::isfinite(rpx)) {
    const double kmax = std::sqrt(0.8 / rpx) / kOneDegreeRad;
    // Radius 100 gives 5.12 and so 5 degrees; the cap of 90 also keeps k inside the rotation
    // table.
    k = kmax >= 90 ? 90 : kmax < 1 ? 1 : static_cast<int>(kmax);
  }
  return k;
}

}  // namespace

void TessellateArcForView(double cx, double cy, double r, double a0, double sweep, double rpx,
                          std::vector<TPxPoint>& out) {
  Tessellate(cx, cy, r, a0, sweep, StepDegrees(rpx), out);
}

void TessellateArcBodyForView(double cx, double cy, double vx, double vy, double sweep, double rpx,
                              std::vector<TPxPoint>& out) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(vx) || !std::isfinite(vy) ||
      !std::isfinite(sweep))
    return;
  sweep = std::clamp(sweep, -kTwoPi, kTwoPi);
  const int k = StepDegrees(rpx);
  // The rotation of k degrees, once per k.
  struct Step {
    double c, s;
  };
  static const auto steps = [] {
    std::array<Step, 91> t{};
    for (int i = 1; i <= 90; ++i) t[static_cast<std::size_t>(i)] = {std::cos(i * kOneDegreeRad), std::sin(i * kOneDegreeRad)};
    return t;
  }();
  const int degrees = static_cast<int>(std::ceil(std::fabs(sweep) / kOneDegreeRad - 1e-9));
  const int n = (degrees + k - 1) / k;
  const double cs = steps[static_cast<std::size_t>(k)].c;
  // Negating the sine alone turns the rotation clockwise.
  const double sn = sweep < 0 ? -steps[static_cast<std::size_t>(k)].s : steps[static_cast<std::size_t>(k)].s;
  out.reserve(out.size() + static_cast<std::size_t>(n) + 1);
  out.push_back({cx + vx, cy + vy});
  for (int i = 1; i < n; ++i) {
    const double nx = vx * cs - vy * sn;
    vy = vx * sn + vy * cs;
    vx = nx;
    out.push_back({cx + vx, cy + vy});
  }
}
