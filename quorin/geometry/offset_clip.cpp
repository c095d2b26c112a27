// offset_clip - offsets through the Clipper library on a flattened copy.
#include "quorin/geometry/offset_clip.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>

#include "quorin/geometry/boxgrid.h"

namespace geom {
namespace {

namespace cl = ClipperLib;

// Integer nanometres; Clipper's exact arithmetic holds to 2^62 units, so a
// drawing more than a kilometre across is refused rather than rounded.
constexpr double kClipUnitsPerMm = 1e6;
constexpr double kClipMaxMm = 1e6;
// Chord error of the flattened arcs (mm); scaled down for arcs much smaller
// than the distance, whose chord corners the offset magnifies by d / r.
constexpr double kFlattenMm = 0.0005;
// A ring point this near an offset arc's circle lies on it (mm); four times
// the flattening error.
constexpr double kArcFitMm = 0.002;
// Sharp joins: Clipper squares a corner off only beyond this many distances.
constexpr double kSharpMiterLimit = 1e6;
// Rings smaller than this are rounding debris, no region (mm^2).
constexpr double kMinRegionAreaMm2 = 1e-8;

cl::IntPoint ToClip(double x, double y) {
  return {static_cast<cl::cInt>(std::llround(x * kClipUnitsPerMm)),
          static_cast<cl::cInt>(std::llround(y * kClipUnitsPerMm))};
}
Point FromClip(const cl::IntPoint& p) {
  return {static_cast<double>(p.X) / kClipUnitsPerMm, static_cast<double>(p.Y) / kClipUnitsPerMm};
}

cl::Path Flatten(const std::vector<Seg>& src, double dist) {
  cl::Path path;
  path.reserve(src.size() * 2);
  for (const Seg& s : src) {
    path.push_back(ToClip(s.x1, s.y1));
    if (!s.arc) continue;
    const double r = s.R();
    if (!(r > 0)) continue;
    const double err = kFlattenMm * std::min(1.0, r / std::max(dist, 1e-9));
    const double step = std::clamp(2 * std::acos(std::max(-1.0, 1 - err / r)), 1e-4, kPi / 18);
    const double sweep = SignedSweep(s);
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    // The corners of the polygon drawn round the arc, half a step in: its
    // first and last sides lie on the arc's end tangents, so that a sharp
    // join where the arc meets a line falls where the tangent puts it (an
    // inscribed chord turns the join by half a step, d times that off).
    const double da = sweep / n, c = std::cos(da), sn = std::sin(da);
    const double grow = 1 / std::cos(da / 2), ch = std::cos(da / 2), sh = std::sin(da / 2);
    double vx = (s.x1 - s.cx) * grow, vy = (s.y1 - s.cy) * grow;
    {
      const double nx = vx * ch - vy * sh;
      vy = vx * sh + vy * ch;
      vx = nx;
    }
    for (int k = 0; k < n; ++k) {
      path.push_back(ToClip(s.cx + vx, s.cy + vy));
      const double nx = vx * c - vy * sn;
      vy = vx * sn + vy * c;
      vx = nx;
    }
  }
  return path;
}

// The offset arcs of the source's arcs, as the ring's arc pieces are matched against.
struct OffsetArcs {
  std::vector<Seg> arcs;
  std::vector<int> from;  // source index of each

  OffsetArcs(const std::vector<Seg>& src, double shift) {
    for (int i = 0; i < static_cast<int>(src.size()); ++i) {
      const Seg& s = src[static_cast<std::size_t>(i)];
      if (!s.arc) continue;
      const double r = s.R(), ro = s.cw ? r - shift : r + shift;
      if (!(r > 0) || ro < kArcFitMm) continue;
      Seg o = s;
      const double k = ro / r;
      o.x1 = s.cx + (s.x1 - s.cx) * k;
      o.y1 = s.cy + (s.y1 - s.cy) * k;
      o.x2 = s.cx + (s.x2 - s.cx) * k;
      o.y2 = s.cy + (s.y2 - s.cy) * k;
      arcs.push_back(o);
      from.push_back(i);
    }
  }
};

double NormPi(double a) {
  while (a <= -kPi) a += kTwoPi;
  while (a > kPi) a -= kTwoPi;
  return a;
}

// Lines and arcs of one ring (points in the source's direction).
std::vector<Seg> RingToChain(const std::vector<Point>& pts, const std::vector<Seg>& src, SegGrid& srcgrid,
                             const OffsetArcs& oa, SegGrid* arcgrid, double dist) {
  const std::size_t n = pts.size();
  // Which offset arc each edge is a piece of, -1 for none.
  std::vector<int> on(n, -1);
  if (arcgrid) {
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = pts[i], b = pts[(i + 1) % n];
      std::vector<int> cand;
      const Box box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      arcgrid->Collect(box.Grown(kArcFitMm), cand);
      for (int k : cand) {
        const Seg& c = oa.arcs[static_cast<std::size_t>(k)];
        const double r = c.R();
        const double chord = Distance(a.x, a.y, b.x, b.y);
        if (chord * chord / (8 * r) > kArcFitMm) continue;  // too long for a chord of this arc
        if (PointSegDistance(c, a) > kArcFitMm || PointSegDistance(c, b) > kArcFitMm) continue;
        const Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
        if (std::fabs(Distance(m.x, m.y, c.cx, c.cy) - r) > kArcFitMm) continue;
        on[i] = k;
        break;
      }
    }
  }
  // Start where an arc run or a line begins, so that no run wraps round.
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (on[i] < 0 || on[i] != on[(i + n - 1) % n]) {
      start = i;
      break;
    }
  std::vector<Seg> chain;
  chain.reserve(n);
  for (std::size_t k = 0; k < n;) {
    const std::size_t i = (start + k) % n;
    const Point a = pts[i];
    if (on[i] >= 0) {
      std::size_t m = k;
      double sweep = 0;
      const Seg& c = oa.arcs[static_cast<std::size_t>(on[i])];
      while (m < n && on[(start + m) % n] == on[i]) {
        const Point p = pts[(start + m) % n], q = pts[(start + m + 1) % n];
        sweep += NormPi(std::atan2(q.y - c.cy, q.x - c.cx) - std::atan2(p.y - c.cy, p.x - c.cx));
        ++m;
      }
      const Point b = pts[(start + m) % n];
      Seg s;
      s.x1 = a.x, s.y1 = a.y, s.x2 = b.x, s.y2 = b.y;
      if (std::fabs(sweep) > 1e-9) {
        s.arc = true;
        s.cw = sweep < 0;
        s.cx = c.cx;
        s.cy = c.cy;
      }
      s.colour = src[static_cast<std::size_t>(oa.from[static_cast<std::size_t>(on[i])])].colour;
      chain.push_back(s);
      k = m;
      continue;
    }
    const Point b = pts[(i + 1) % n];
    Seg s;
    s.x1 = a.x, s.y1 = a.y, s.x2 = b.x, s.y2 = b.y;
    const int near = srcgrid.Nearest({(a.x + b.x) / 2, (a.y + b.y) / 2}, dist + 1.0);
    s.colour = src[near >= 0 ? static_cast<std::size_t>(near) : 0].colour;
    chain.push_back(s);
    ++k;
  }
  return chain;
}

}  // namespace

std::vector<std::vector<Seg>> ClipOffsetRegions(const std::vector<Seg>& source, bool clockwise, double shift) {
  std::vector<std::vector<Seg>> regions;
  if (source.empty()) return regions;
  const double dist = std::fabs(shift);
  double reach = dist;
  for (const Seg& s : source)
    reach = std::max({reach, std::fabs(s.x1), std::fabs(s.y1), std::fabs(s.cx) + s.R(), std::fabs(s.cy) + s.R()});
  if (!(reach + dist < kClipMaxMm)) return regions;  // also NaN
  cl::ClipperOffset co(kSharpMiterLimit);
  co.AddPath(Flatten(source, dist), cl::jtMiter, cl::etClosedPolygon);
  cl::Paths rings;
  // Clipper makes the contour's outer ring run counter-clockwise, so growing
  // it is the outside; shift > 0 is the right of a clockwise contour, its inside.
  const double delta = (clockwise ? -shift : shift) * kClipUnitsPerMm;
  co.Execute(rings, delta);

  std::vector<std::pair<double, std::size_t>> order;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const double a = cl::Area(rings[i]) / (kClipUnitsPerMm * kClipUnitsPerMm);
    if (a > kMinRegionAreaMm2 && rings[i].size() >= 3) order.push_back({a, i});  // holes run the other way
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (order.empty()) return regions;

  SegGrid srcgrid(source);
  const OffsetArcs oa(source, shift);
  std::unique_ptr<SegGrid> arcgrid;
  if (!oa.arcs.empty()) arcgrid = std::make_unique<SegGrid>(oa.arcs);
  const Point first = source.front().P1();
  for (const auto& [area, idx] : order) {
    const cl::Path& ring = rings[idx];
    std::vector<Point> pts;
    pts.reserve(ring.size());
    for (const cl::IntPoint& p : ring) pts.push_back(FromClip(p));
    if (clockwise) std::reverse(pts.begin(), pts.end());
    // Begin next to where the contour begins.
    std::size_t best = 0;
    double bd = 1e300;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const double d = Distance(pts[i].x, pts[i].y, first.x, first.y);
      if (d < bd) bd = d, best = i;
    }
    std::rotate(pts.begin(), pts.begin() + static_cast<long>(best), pts.end());
    regions.push_back(RingToChain(pts, source, srcgrid, oa, arcgrid.get(), dist));
  }
  return regions;
}

}  // namespace geom
