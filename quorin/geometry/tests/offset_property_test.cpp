// Contour offsets against an independent reference: the sharp-cornered
// buffer of Boost.Geometry on a finely flattened copy of the contour, with
// the two joins where this system's sharp offset differs from a sharp buffer
// made here by hand: an arc that the offset would turn inside out is dropped
// first and its lines meet where they cross, and where a line meets an arc
// at a corner that the offset runs on, the shifted line runs on to the
// shifted circle, not to the arc's shifted end tangent. Over
// random star polygons, rectilinear shapes with narrow necks, noisy polylines
// and contours with arcs, inside and outside at several distances, every
// offset must have as many regions as the reference, boundaries within
// 0.01 mm of it (Hausdorff distance), no marked element, and fail only where
// the reference has no region at all. The arc and noisy families are held to
// distances up to 2 mm: beyond that the sharp joins between the many short
// sides of a flattened arc or a noisy line make the reference itself stray
// by about the tolerance.
#include <gtest/gtest.h>

#define BOOST_ALLOW_DEPRECATED_HEADERS
// GCC 12 with ThreadSanitizer sees Boost's envelope state as maybe
// uninitialized where Boost sets it before use; the reference stays Boost's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quorin/geometry/contain.h"
#include "quorin/geometry/offset.h"
#include "quorin/geometry/tests/geomfixture.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using BPoint = bg::model::d2::point_xy<double>;
using BPoly = bg::model::polygon<BPoint>;
using BMulti = bg::model::multi_polygon<BPoly>;
using BSeg = bg::model::segment<BPoint>;
using Ring = std::vector<BPoint>;

constexpr double kHausdorffMm = 0.01;
constexpr double kFlatSagittaMm = 0.0002;  // reference flattening error
constexpr double kSampleMm = 0.05;         // boundary sample spacing (vertices always)

// A contour vertex; a non-zero bulge b makes the edge from it an arc of sweep
// 4 atan(b), counter-clockwise when positive.
struct V {
  double x, y, b = 0;
};

std::unique_ptr<TFIGURE> Contour(const std::vector<V>& v) {
  auto f = std::make_unique<TFIGURE>();
  for (std::size_t i = 0; i < v.size(); ++i) {
    const V& a = v[i];
    const V& e = v[(i + 1) % v.size()];
    if (a.b == 0) {
      f->Add(std::make_unique<TPOLYLINE>(7, a.x, a.y, e.x, e.y));
      continue;
    }
    const double sweep = 4 * std::atan(a.b), chord = std::hypot(e.x - a.x, e.y - a.y);
    const double r = chord / (2 * std::sin(std::fabs(sweep) / 2));
    // Centre on the left of the chord for a counter-clockwise arc below a half turn.
    const double mx = (a.x + e.x) / 2, my = (a.y + e.y) / 2, h = r * std::cos(sweep / 2);
    const double ux = (e.x - a.x) / chord, uy = (e.y - a.y) / chord;
    const double s = sweep > 0 ? 1.0 : -1.0;
    const double cx = mx - s * h * uy, cy = my + s * h * ux;
    f->Add(std::make_unique<TPOLYARC>(sweep < 0, 7, a.x, a.y, e.x, e.y, cx - a.x, cy - a.y));
  }
  return f;
}

// The figure as points, arcs flattened within kFlatSagittaMm (no closing point).
Ring Flatten(const TFIGURE& f) {
  Ring r;
  for (const TPOLYPOINT* e : f) {
    r.push_back({e->x1, e->y1});
    const TPOLYARC* a = As<TPOLYARC>(e);
    if (!a) continue;
    const double rad = a->Radius(), cx = a->CentreX(), cy = a->CentreY();
    const double step = 2 * std::acos(1 - kFlatSagittaMm / rad);
    const double sweep = a->Sweep() * (a->clockwise ? -1 : 1);
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    // Corners of the polygon drawn round the arc, so that its first and last
    // sides run along the arc's end tangents: a sharp join at the arc's end
    // then lies where the tangent puts it, not where an inscribed chord would.
    const double a0 = a->StartAngle(), ro = rad / std::cos(sweep / n / 2);
    for (int k = 0; k < n; ++k) {
      const double t = a0 + sweep * (k + 0.5) / n;
      r.push_back({cx + ro * std::cos(t), cy + ro * std::sin(t)});
    }
  }
  return r;
}

struct Dir {
  double x, y;
};

// Unit direction of travel of a line or an arc at its start or end.
Dir Travel(const TPOLYPOINT& e, bool at_end) {
  if (const TPOLYARC* a = As<TPOLYARC>(&e)) {
    const double rx = (at_end ? a->x2 : a->x1) - a->CentreX(), ry = (at_end ? a->y2 : a->y1) - a->CentreY();
    const double r = std::hypot(rx, ry);
    return a->clockwise ? Dir{ry / r, -rx / r} : Dir{-ry / r, rx / r};
  }
  const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, l = std::hypot(dx, dy);
  return {dx / l, dy / l};
}

// The contour as the offset takes it: an arc between two lines that bends
// towards the offset side with a radius not above the distance is dropped,
// and the two lines meet where they cross.
std::unique_ptr<TFIGURE> WithoutSmallArcs(const TFIGURE& f, int side, double d) {
  const bool cw = IsFigureClockwise(f);
  std::vector<std::unique_ptr<TPOLYPOINT>> e;
  for (const TPOLYPOINT* p : f) e.push_back(p->Clone());
  for (std::size_t i = 0; i < e.size() && e.size() > 3;) {
    const std::size_t n = e.size(), prev = (i + n - 1) % n, next = (i + 1) % n;
    const TPOLYARC* a = As<TPOLYARC>(e[i].get());
    TPOLYPOINT& l1 = *e[prev];
    TPOLYPOINT& l2 = *e[next];
    const bool small = a && a->clockwise == (side == kSideInside ? cw : !cw) && a->Radius() <= d + kRadiusTolMm;
    if (!small || l1.kind != TPolyKind::Line || l2.kind != TPolyKind::Line) {
      ++i;
      continue;
    }
    const Dir u = Travel(l1, true), v = Travel(l2, false);
    const double den = u.x * v.y - u.y * v.x;
    if (std::fabs(den) < 1e-12) {
      ++i;
      continue;
    }
    const double s = ((l2.x1 - l1.x1) * v.y - (l2.y1 - l1.y1) * v.x) / den;
    const double x = l1.x1 + s * u.x, y = l1.y1 + s * u.y;
    l1.x2 = x, l1.y2 = y, l2.x1 = x, l2.y1 = y;
    e.erase(e.begin() + static_cast<long>(i));
  }
  auto out = std::make_unique<TFIGURE>();
  for (auto& p : e) out->Add(std::move(p));
  return out;
}

// Where a line meets an arc at a corner that the offset runs on (the two
// shifted elements part there), the shifted line runs on until it meets the
// shifted circle, at P, beyond the arc's span; Boost's sharp join runs it on
// to the arc's shifted end tangent instead, at M. The two differ by the piece
// between M, P and Q, the arc's shifted end.
std::vector<BPoly> CornerPieces(const TFIGURE& f, int side, double d) {
  const bool cw = IsFigureClockwise(f);
  const double t = (side == kSideInside) == cw ? d : -d;  // shift to the right of travel
  std::vector<BPoly> pieces;
  const int n = f.Count();
  for (int i = 0; i < n; ++i) {
    const TPOLYPOINT& e1 = *f.GetItem(i);
    const TPOLYPOINT& e2 = *f.GetItem((i + 1) % n);
    const TPOLYARC* a1 = As<TPOLYARC>(&e1);
    const TPOLYARC* a2 = As<TPOLYARC>(&e2);
    if (!a1 == !a2) continue;
    const bool line_first = !a1;
    const TPOLYPOINT& line = line_first ? e1 : e2;
    const TPOLYARC& arc = line_first ? *a2 : *a1;
    const double kx = e1.x2, ky = e1.y2;
    const Dir u = Travel(line, line_first), v = Travel(arc, !line_first);
    const double den = u.x * v.y - u.y * v.x;
    if (std::fabs(den) < 1e-9) continue;  // the line runs on along the arc: no corner
    const double cx = arc.CentreX(), cy = arc.CentreY(), rs = std::hypot(kx - cx, ky - cy);
    const double r = arc.clockwise ? rs - t : rs + t;
    if (r <= 0) continue;
    const BPoint kl(kx + t * u.y, ky - t * u.x);  // the line's shifted end at the corner
    const BPoint q(cx + r * (kx - cx) / rs, cy + r * (ky - cy) / rs);
    // M = kl + s u on the shifted tangent through q; beyond the line's end
    // when the corner is run on, short of it when it is cut.
    const double s = ((q.x() - kl.x()) * v.y - (q.y() - kl.y()) * v.x) / den;
    if (line_first ? s <= 0 : s >= 0) continue;
    const BPoint m(kl.x() + s * u.x, kl.y() + s * u.y);
    const double fx = cx - kl.x(), fy = cy - kl.y();
    const double foot = fx * u.x + fy * u.y, off = fx * u.y - fy * u.x;
    if (std::fabs(off) > r + kRadiusTolMm) continue;  // the line misses the circle
    const double h = std::sqrt(std::max(0.0, r * r - off * off));
    const double sp = std::fabs(foot - h) < std::fabs(foot + h) ? foot - h : foot + h;
    const double ap = std::atan2(kl.y() + sp * u.y - cy, kl.x() + sp * u.x - cx);
    double sweep = std::atan2(q.y() - cy, q.x() - cx) - ap;
    while (sweep <= -kPi) sweep += kTwoPi;
    while (sweep > kPi) sweep -= kTwoPi;
    const double step = 2 * std::acos(1 - kFlatSagittaMm / r);
    const int k = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    BPoly piece;
    piece.outer().push_back(m);
    for (int j = 0; j <= k; ++j) {
      const double a = ap + sweep * j / k;
      piece.outer().push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    piece.outer().push_back(m);
    bg::correct(piece);
    if (bg::area(piece) > 1e-12) pieces.push_back(piece);
  }
  return pieces;
}

// The buffer's distance, without the input simplification Boost applies by
// default (a thousandth of the distance, 0.002 mm at 2 mm): that turns the
// first sides of a flattened arc away from its end tangent, and a sharp join
// there strays by more than the tolerance.
struct UnsimplifiedDistance : bg::strategy::buffer::distance_symmetric<double> {
  using distance_symmetric::distance_symmetric;
  double simplify_distance() const { return 1e-9; }
};

// Reference: outer rings of the sharp-cornered buffer.
std::vector<Ring> Reference(const TFIGURE& f, int side, double d) {
  const std::unique_ptr<TFIGURE> src = WithoutSmallArcs(f, side, d);
  Ring pts = Flatten(*src);
  BPoly poly;
  for (const BPoint& p : pts) poly.outer().push_back(p);
  poly.outer().push_back(pts.front());
  bg::correct(poly);
  BMulti in, out;
  in.push_back(poly);
  const UnsimplifiedDistance dist(side == kSideInside ? -d : d);
  // Sharp joins; Boost's buffer goes astray with limits far beyond what a
  // drawing needs, so a miter longer than 100 distances is squared off.
  bg::strategy::buffer::join_miter join(100);
  bg::strategy::buffer::end_flat end;
  bg::strategy::buffer::point_square point;
  bg::strategy::buffer::side_straight sidestr;
  bg::buffer(in, out, dist, sidestr, join, end, point);
  for (const BPoly& p : CornerPieces(*src, side, d)) {
    // The piece shares two sides with the buffer; grown by a hair, it
    // overlaps them instead of leaving a gap of rounding between.
    BMulti piece, common, next;
    bg::buffer(BMulti{p}, piece, bg::strategy::buffer::distance_symmetric<double>(1e-6), sidestr, join, end, point);
    bg::intersection(out, piece, common);
    if (bg::area(common) < 0.5 * bg::area(piece)) bg::union_(out, piece, next);
    else bg::difference(out, piece, next);
    out.swap(next);
  }
  std::vector<Ring> rings;
  for (const BPoly& p : out) {
    if (std::fabs(bg::area(p)) < 1e-8) continue;
    Ring r(p.outer().begin(), p.outer().end() - 1);
    rings.push_back(r);
  }
  return rings;
}

BPoint g_worst;
// Every boundary sample of `a` lies within the returned distance of `b`.
double DirectedHausdorff(const std::vector<Ring>& a, const std::vector<Ring>& b) {
  bgi::rtree<BSeg, bgi::quadratic<16>> tree;
  for (const Ring& r : b)
    for (std::size_t i = 0; i < r.size(); ++i) tree.insert(BSeg(r[i], r[(i + 1) % r.size()]));
  double worst = 0;
  for (const Ring& r : a)
    for (std::size_t i = 0; i < r.size(); ++i) {
      const BPoint p = r[i], q = r[(i + 1) % r.size()];
      const double len = bg::distance(p, q);
      const int n = std::max(1, static_cast<int>(std::ceil(len / kSampleMm)));
      for (int k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        const BPoint s(p.x() + t * (q.x() - p.x()), p.y() + t * (q.y() - p.y()));
        // The tree orders by boxes: take the true nearest of a few.
        std::vector<BSeg> hit;
        tree.query(bgi::nearest(s, 8), std::back_inserter(hit));
        double best = 1e300;
        for (const BSeg& h : hit) best = std::min(best, bg::distance(s, h));
        if (!hit.empty() && best > worst) worst = best, g_worst = s;
      }
    }
  return worst;
}

struct Result {
  bool ok = true;
  std::string why;
};

// One offset checked against the reference.
Result Check(const TFIGURE& f, int side, double d) {
  Result res;
  std::ostringstream why;
  const std::vector<Ring> ref = Reference(f, side, d);
  TFIGURE out;
  OffsetFigure(f, out, side, d);
  if (ref.empty()) {
    if (!out.offsetFailed || !out.Empty()) why << "no region exists, got " << out.Count() << " elements";
  } else if (out.offsetFailed || out.Empty()) {
    why << "refused, reference has " << ref.size() << " regions";
  } else {
    TFIGURES regions;
    SplitRegions(out, regions);
    std::vector<Ring> got;
    for (const TFIGURE* r : regions) {
      const TPOLYPOINT* first = r->GetItem(0);
      const TPOLYPOINT* last = r->GetItem(r->Count() - 1);
      if (!SamePoint(first->x1, first->y1, last->x2, last->y2)) why << "open region; ";
      if (IsFigureClockwise(*r) != IsFigureClockwise(f)) why << "region runs the other way; ";
      for (const TPOLYPOINT* e : *r)
        if (e->mark) why << "marked " << e->ToText() << "; ";
      got.push_back(Flatten(*r));
    }
    if (got.size() != ref.size()) why << got.size() << " regions, reference " << ref.size() << "; ";
    const double h1 = DirectedHausdorff(got, ref);
    const BPoint w1 = g_worst;
    const double h2 = DirectedHausdorff(ref, got);
    if (std::max(h1, h2) > kHausdorffMm)
      why << "Hausdorff " << std::max(h1, h2) << " mm (ours to reference " << h1 << " at " << w1.x() << ","
          << w1.y() << ", reference to ours " << h2 << " at " << g_worst.x() << "," << g_worst.y() << "); ";
  }
  res.why = why.str();
  res.ok = res.why.empty();
  return res;
}

void RunFamily(const char* family, const std::vector<std::unique_ptr<TFIGURE>>& shapes, std::initializer_list<double> dists) {
  int bad = 0, n = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    for (double d : dists)
      for (int side : {kSideInside, kSideOutside}) {
        ++n;
        const Result r = Check(*shapes[i], side, d);
        if (r.ok) continue;
        if (++bad <= 5)
          ADD_FAILURE() << family << " #" << i << (side == kSideInside ? " inside " : " outside ") << d << ": "
                        << r.why << "\n  " << (shapes[i]->Count() <= 30 ? shapes[i]->ToText() : std::string("(long)"));
      }
  EXPECT_EQ(bad, 0) << family << ": " << bad << " of " << n << " offsets wrong";
}

std::vector<V> Star(std::mt19937& rng, bool ccw) {
  const int n = 5 + static_cast<int>(rng() % 26);
  std::uniform_real_distribution<double> rad(3, 20);
  std::vector<V> v;
  for (int i = 0; i < n; ++i) {
    const double a = (ccw ? kTwoPi : -kTwoPi) * i / n, r = rad(rng);
    v.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return v;
}

// Two blocks joined by a neck, with a notch and a step on the blocks.
std::vector<V> Necked(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const double a = 6 + 10 * u(rng), b = 6 + 10 * u(rng), h1 = 8 + 10 * u(rng), h2 = 8 + 10 * u(rng);
  const double len = 1 + 8 * u(rng), w = 0.6 + 7 * u(rng);
  const double y0 = 1 + (std::min(h1, h2) - w - 2) * u(rng);
  const double x2 = a + len, x3 = x2 + b, step = 2 + 3 * u(rng);
  // Counter-clockwise from the origin.
  return {{0, 0},          {a, 0},      {a, y0},     {x2, y0},  {x2, 0},        {x3, 0},   {x3, h2 - step},
          {x3 - 2, h2 - step}, {x3 - 2, h2}, {x2, h2},  {x2, y0 + w}, {a, y0 + w}, {a, h1},   {0, h1}};
}

std::vector<V> Noisy(std::mt19937& rng, bool circle) {
  std::uniform_real_distribution<double> amp(0.01, 0.1);
  const double j = amp(rng);
  std::uniform_real_distribution<double> jit(-j, j);
  std::vector<V> v;
  const int n = 400;
  for (int i = 0; i < n; ++i) {
    if (circle) {
      const double a = -kTwoPi * i / n, r = 20 + jit(rng);
      v.push_back({r * std::cos(a), r * std::sin(a)});
    } else {  // a 40 x 25 rectangle, clockwise
      const double t = 130.0 * i / n;
      double x, y;
      if (t < 25) x = 0, y = t;
      else if (t < 65) x = t - 25, y = 25;
      else if (t < 90) x = 40, y = 90 - t;
      else x = 130 - t, y = 0;
      v.push_back({x + jit(rng), y + jit(rng)});
    }
  }
  return v;
}

// A rounded L: convex corner arcs and one concave arc at the inner corner,
// counter-clockwise (bulge tan(22.5 deg) = quarter turns).
std::vector<V> RoundedL(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const double q = std::tan(kPi / 8);
  const double w = 20 + 10 * u(rng), h = 15 + 10 * u(rng), tw = 6 + 6 * u(rng), th = 6 + 6 * u(rng);
  const double r1 = 0.3 + 3 * u(rng), r2 = 0.3 + 3 * u(rng), r3 = 0.3 + 2 * u(rng), ri = 0.5 + 6 * u(rng);
  const double rc = std::min({ri, w - tw - r2 - 0.5, h - th - r3 - 0.5});
  // Outer corners (0,0), (w,0), (w,th), inner (tw,th), (tw,h), (0,h).
  return {{r1, 0},          {w - r2, 0, q},  {w, r2},         {w, th},          {tw + rc, th, -q},
          {tw, th + rc},    {tw, h - r3, q}, {tw - r3, h},    {0, h},           {0, r1, q}};
}

// A rectangle with four convex fillets and a concave arc bitten into one side.
std::vector<V> Bitten(std::mt19937& rng, bool cw) {
  std::uniform_real_distribution<double> u(0, 1);
  const double w = 20 + 10 * u(rng), h = 12 + 8 * u(rng), r = 0.3 + 3 * u(rng), bite = 1 + 4 * u(rng);
  const double q = std::tan(kPi / 8), m = w / 2;
  std::vector<V> v = {{r, 0},          {m - bite, 0, std::tan(-kPi / 4)}, {m + bite, 0}, {w - r, 0, q}, {w, r},
                      {w, h - r, q},   {w - r, h},                        {r, h, q},     {0, h - r},    {0, r, q}};
  if (!cw) return v;
  // Reverse: the edge from vertex i+1 back to i carries i's bulge negated.
  std::vector<V> rev;
  for (std::size_t i = v.size(); i-- > 0;) {
    const V& prev = v[(i + v.size() - 1) % v.size()];
    rev.push_back({v[i].x, v[i].y, -prev.b});
  }
  return rev;
}

TEST(OffsetReference, StarPolygons) {
  std::mt19937 rng(11);
  std::vector<std::unique_ptr<TFIGURE>> shapes;
  for (int i = 0; i < 40; ++i) shapes.push_back(Contour(Star(rng, i % 2 == 0)));
  RunFamily("star", shapes, {0.5, 2, 5});
}

TEST(OffsetReference, RectilinearWithNarrowNecks) {
  std::mt19937 rng(12);
  std::vector<std::unique_ptr<TFIGURE>> shapes;
  for (int i = 0; i < 40; ++i) shapes.push_back(Contour(Necked(rng)));
  RunFamily("necked", shapes, {0.5, 1.5, 3.02});
}

TEST(OffsetReference, NoisyPolylines) {
  std::mt19937 rng(13);
  std::vector<std::unique_ptr<TFIGURE>> shapes;
  for (int i = 0; i < 8; ++i) shapes.push_back(Contour(Noisy(rng, i % 2 == 0)));
  RunFamily("noisy", shapes, {0.5, 1, 2});
}

TEST(OffsetReference, ContoursWithArcs) {
  std::mt19937 rng(14);
  std::vector<std::unique_ptr<TFIGURE>> shapes;
  for (int i = 0; i < 20; ++i) shapes.push_back(Contour(RoundedL(rng)));
  for (int i = 0; i < 20; ++i) shapes.push_back(Contour(Bitten(rng, i % 2 == 0)));
  RunFamily("arcs", shapes, {0.5, 1, 2});
}

// Faults found by trying the offset as a user would, and by the families above.
TEST(OffsetReference, KnownFaults) {
  const double q = 0.41421;
  struct Case {
    const char* name;
    std::vector<V> v;
    int side;
    double d;
    std::size_t regions;
  };
  const std::vector<Case> cases = {
      {"pentagon inset was refused", {{17.7, 2.6}, {19.5, 3.1}, {16.7, 3.3}, {2.0, -19.9}, {16.0, -8.1}}, kSideInside, 2, 1},
      {"inset came back as a small unmarked triangle",
       {{16.6, 10.7}, {9, 17.3}, {6.4, 16.9}, {6.6, 18.1}, {5.8, 16.3}, {-1.6, 18.9}, {12.4, -14.6}},
       kSideInside, 5, 1},
      {"inset dropped one of two regions",
       {{26.3, 9.6}, {26.3, 0.3}, {19.5, 0.3}, {19.5, -2.1}, {8.8, 0}, {0, 0}}, kSideInside, 3.02, 2},
      {"inset missed the wedge of a sharp corner reaching across a neighbour's shifted line",
       {{17.045, 0}, {4.182, -1.862}, {12.128, -13.47}, {4.677, -14.393}, {-1.234, -11.74}, {-8.176, -14.161},
        {-10.509, -7.636}, {-15.187, -3.228}, {-14.117, 3.001}, {-15.769, 11.457}, {-9.903, 17.152},
        {-1.696, 16.139}, {1.059, 3.26}, {12.487, 13.868}, {9.122, 4.061}},
       kSideInside, 5, 1},
      {"sharp join of a line and an arc off the arc's end tangent by half a flattening step",
       {{0, 0}, {12, 0, -1}, {18, 0}, {30, 0}, {30, 15}, {0, 15}}, kSideOutside, 2, 1},
      {"cove met square by its lines, outset by half its radius: the lines touch the offset circle a quarter "
       "turn past its ends (once swept the long way round)",
       {{0, 8.9, q}, {4, 12.9}, {17.6, 12.9}, {15.1, 0}, {0.5, 0, q}, {0, 0.5}}, kSideOutside, 2, 1},
  };
  for (const Case& c : cases) {
    auto f = Contour(c.v);
    EXPECT_EQ(Reference(*f, c.side, c.d).size(), c.regions) << c.name;
    const Result r = Check(*f, c.side, c.d);
    EXPECT_TRUE(r.ok) << c.name << ": " << r.why;
    // An offset arc turns further than the source's arcs only where a line
    // meets it past a corner, by at most a quarter turn at either end.
    double most = 0;
    for (const TPOLYPOINT* e : *f) {
      if (const TPOLYARC* a = As<TPOLYARC>(e)) most = std::max(most, a->Sweep());
    }
    TFIGURE out;
    OffsetFigure(*f, out, c.side, c.d);
    for (const TPOLYPOINT* e : out) {
      if (const TPOLYARC* a = As<TPOLYARC>(e)) {
        EXPECT_LE(a->Sweep(), most + kPi + 1e-6) << c.name;
      }
    }
  }
}

}  // namespace
