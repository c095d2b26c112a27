// An independent check of the isolation contours against exact geometry,
// in plain doubles and sharing nothing with the library: every grown shape is
// built exactly (disc, square, capsule, and the hexagon a square sweeps along
// a segment), its boundary is walked in half-micrometre steps and split where
// it enters another shape, and the pieces outside all others form the
// reference contour. On random boards the library's figures must lie on that
// contour (3 um, plus one arc sample where an arc runs past a crossing),
// cover every piece longer than 5 um, and keep the tool radius (less 3 um)
// from all copper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "trazel/trazel.h"

namespace {

constexpr double kTurn = 6.283185307179586;
constexpr double kSampleAngle = 6.2831853 / 3600;
constexpr double kTol = 3.0;  // um

struct V {
  double x, y;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator*(double s, V a) { return {s * a.x, s * a.y}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
// Positive when b points counter-clockwise of a. Hull and the inside test in Sd both rest on this
// sign.
double Cross(V a, V b) { return a.x * b.y - a.y * b.x; }
double Len(V a) { return std::hypot(a.x, a.y); }

// Projects p onto the line through a and b and clamps the foot to the segment, so a point past an
// end is measured to that end. For a = (0, 0), b = (4, 0), p = (5, 3), t is 20 / 16 clamped to 1
// and the distance is hypot(1, 3).
double SegDist(V p, V a, V b) {
  const V ab = b - a;
  const double l2 = Dot(ab, ab);
  // A zero-length segment would divide 0 by 0; t = 0 gives the distance to the single point
  // instead.
  const double t = l2 == 0 ? 0 : std::clamp(Dot(p - a, ab) / l2, 0.0, 1.0);
  return Len(p - (a + t * ab));
}

// One grown shape: signed distance (negative inside) and its boundary.
struct Shape {
  enum Kind { Disc, Capsule, Polygon } kind;
  V a{}, b{};            // centre, or segment ends
  // Used for discs and capsules only; a polygon has its size already in its corners.
  double R = 0;          // radius
  // The order matters: Sd takes the left side of every edge as inside.
  std::vector<V> poly;   // convex, counter-clockwise

  // For a polygon the size is the distance to the nearest edge or corner, and the sign comes from
  // the side tests. One edge with p on its right is enough to put p outside; a point exactly on an
  // edge gives 0.
  double Sd(V p) const {
    if (kind == Disc) return Len(p - a) - R;
    if (kind == Capsule) return SegDist(p, a, b) - R;
    double d = 1e300;
    bool inside = true;
    for (size_t i = 0; i < poly.size(); ++i) {
      const V u = poly[i], w = poly[(i + 1) % poly.size()];
      d = std::min(d, SegDist(p, u, w));
      if (Cross(w - u, p - u) < 0) inside = false;
    }
    return inside ? -d : d;
  }

  // Boundary points about every `step` um, in order round the loop.
  std::vector<V> Boundary(double step) const {
    std::vector<V> out;
    auto arc = [&](V c, double a0, double a1) {
      // Rounding up keeps the spacing at or below step: a full circle of R = 800 at 0.5 um is
      // 10053.1 steps, so 10054 points. The end angle is left out, because the next piece, or the
      // start of the loop, supplies that point.
      const int n = std::max(1, int(std::ceil((a1 - a0) * R / step)));
      for (int i = 0; i < n; ++i) {
        const double a = a0 + (a1 - a0) * i / n;
        out.push_back({c.x + R * std::cos(a), c.y + R * std::sin(a)});
      }
    };
    auto seg = [&](V u, V w) {
      const int n = std::max(1, int(std::ceil(Len(w - u) / step)));
      for (int i = 0; i < n; ++i) out.push_back(u + (double(i) / n) * (w - u));
    };
    if (kind == Disc) {
      arc(a, 0, kTurn);
    } else if (kind == Capsule) {
      // n is the left-hand normal of length R. The loop runs counter-clockwise: cap round b, left
      // side back to a, cap round a, right side to b, each piece starting where the last one
      // ended. With a equal to b, atan2(0, 0) is 0 and the two caps make a full circle.
      const double g = std::atan2(b.y - a.y, b.x - a.x);
      const V n{-std::sin(g) * R, std::cos(g) * R};
      arc(b, g - kTurn / 4, g + kTurn / 4);
      seg(b + n, a + n);
      arc(a, g + kTurn / 4, g + 3 * kTurn / 4);
      seg(a - n, b - n);
    } else {
      for (size_t i = 0; i < poly.size(); ++i) seg(poly[i], poly[(i + 1) % poly.size()]);
    }
    return out;
  }
};

// Convex hull by two sweeps over the sorted points, the lower chain left to right and then the
// upper chain back. Popping on a cross product of 0 as well removes duplicates and points in the
// middle of an edge, so the result holds true corners, counter-clockwise.
std::vector<V> Hull(std::vector<V> p) {
  std::sort(p.begin(), p.end(), [](V a, V b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::vector<V> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 1] - h[k - 2], p[i] - h[k - 2]) <= 0) --k;
    h[k++] = p[i];
  }
  // Starts at the last point but one, since the rightmost is already on the stack. The floor t
  // stops this sweep from popping the lower chain.
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(h[k - 1] - h[k - 2], p[i] - h[k - 2]) <= 0) --k;
    h[k++] = p[i];
  }
  // The upper chain ends on the first point again; drop that copy.
  h.resize(k - 1);
  return h;
}

// With grow 0 this is the copper itself, with the tool radius the outline the tool centre follows.
// The width is halved in integers as the library does, so 101 gives 50.
Shape Grown(const PCBITEMREC& it, double grow) {
  const double R = it.width / 2 + grow;
  const V s{double(it.x), double(it.y)}, e{double(it.x2), double(it.y2)};
  switch (it.type) {
    case TRAZEL_PCBPOINT: return {Shape::Disc, s, s, R, {}};
    case TRAZEL_PCBLINE: return {Shape::Capsule, s, e, R, {}};
    case TRAZEL_PCBPOINTSQ: return {Shape::Polygon, s, s, R, Hull({{s.x - R, s.y - R}, {s.x + R, s.y - R}, {s.x + R, s.y + R}, {s.x - R, s.y + R}})};
    default: {
      std::vector<V> c;
      // The square at each end stays parallel to the axes whatever the track's direction. The hull
      // of the eight corners is a hexagon for a slanted track, a rectangle for one along an axis,
      // and a square for zero length.
      for (V p : {s, e})
        for (double dx : {-R, R})
          for (double dy : {-R, R}) c.push_back({p.x + dx, p.y + dy});
      return {Shape::Polygon, s, e, R, Hull(c)};
    }
  }
}

struct Figure {
  FIGUREITEMREC f;
  double Dist(V p) const {
    if (f.type == TRAZEL_FIGUREITEMLINE) return SegDist(p, {double(f.x1), double(f.y1)}, {double(f.x2), double(f.y2)});
    const V c{double(f.cx), double(f.cy)};
    const double a = std::fmod(std::atan2(p.y - c.y, p.x - c.x) + kTurn, kTurn);
    // An arc whose end angle is not above its start passes through angle 0, and equal angles mean
    // a full circle. From 6.0 to 0.5 the span is 0.783; a point at angle 0.2 has off = -5.8 +
    // 6.283 = 0.483 and so lies within the arc.
    double span = f.end_angle - f.start_angle;
    if (span <= 0) span += kTurn;
    double off = a - f.start_angle;
    if (off < 0) off += kTurn;
    if (off <= span) return std::abs(Len(p - c) - f.r);
    const V s = c + double(f.r) * V{std::cos(f.start_angle), std::sin(f.start_angle)};
    const V e = c + double(f.r) * V{std::cos(f.end_angle), std::sin(f.end_angle)};
    // Beyond the arc's span the nearest point is one of its two ends.
    return std::min(Len(p - s), Len(p - e));
  }
  // Samples the figure at steps of 1 um up to just under 2 um once it is 1 um long, both ends
  // included, because the count is truncated.
  std::vector<V> Points() const {
    std::vector<V> out;
    if (f.type == TRAZEL_FIGUREITEMLINE) {
      const V a{double(f.x1), double(f.y1)}, b{double(f.x2), double(f.y2)};
      const int n = std::max(1, int(Len(b - a)));
      for (int i = 0; i <= n; ++i) out.push_back(a + (double(i) / n) * (b - a));
    } else {
      double span = f.end_angle - f.start_angle;
      if (span <= 0) span += kTurn;
      const int n = std::max(1, int(span * f.r));
      for (int i = 0; i <= n; ++i) {
        const double a = f.start_angle + span * i / n;
        out.push_back({f.cx + f.r * std::cos(a), f.cy + f.r * std::sin(a)});
      }
    }
    return out;
  }
};

std::vector<PCBITEMREC> RandomBoard(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int32_t> pos(0, 4000), width(100, 1200), len(-2500, 2500), type(0, 3), dir(0, 4);
  std::vector<PCBITEMREC> items;
  for (int i = 0; i < n; ++i) {
    // Braces evaluate left to right, so type, x, y and width are drawn in a fixed order and one
    // seed gives the same board on each run with the same standard library.
    PCBITEMREC it{type(rng), pos(rng), pos(rng), 0, 0, width(rng)};
    if (it.type >= TRAZEL_PCBLINE) {
      const int32_t d = len(rng);
      switch (dir(rng)) {
        case 0: it.x2 = it.x + d, it.y2 = it.y; break;
        case 1: it.x2 = it.x, it.y2 = it.y + d; break;
        case 2: it.x2 = it.x + d, it.y2 = it.y + d; break;   // 45 degrees
        case 3: it.x2 = it.x, it.y2 = it.y; break;            // zero length
        default: it.x2 = it.x + d, it.y2 = it.y + len(rng); break;
      }
      // Widths are drawn up to 1200, so about half of the tracks end up at exactly 600.
      it.width = std::min(it.width, 600);
    }
    items.push_back(it);
  }
  return items;
}

// Goes through the exported functions only, as a caller would. The checks are EXPECT, not ASSERT,
// because ASSERT cannot return from a function with a result and would skip the deletes.
std::vector<Figure> Convert(const std::vector<PCBITEMREC>& items, int32_t tile, int32_t tool) {
  TRAZELSRC src = Trazel_CreateSrc();
  for (const auto& it : items) EXPECT_TRUE(Trazel_SrcAddItem(src, &it));
  TRAZELDST dst = Trazel_CreateDst();
  TRAZELCONV conv = Trazel_ConvertCreate(tile);
  EXPECT_TRUE(Trazel_Convert(conv, dst, src, tool));
  std::vector<Figure> out(static_cast<size_t>(Trazel_DstGetCount(dst)));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(Trazel_DstGetItem(dst, int32_t(i), &out[i].f));
  Trazel_ConvertDelete(conv);
  Trazel_DeleteDst(dst);
  Trazel_DeleteSrc(src);
  return out;
}

// Checks both directions: part 1 finds figures that should not be there, part 2 finds contour that
// is absent. Neither would notice the other's failures.
void CheckBoard(const std::vector<PCBITEMREC>& items, int32_t tile, int32_t tool) {
  const double r = tool / 2;  // the library's tool radius, truncated
  std::vector<Shape> grown, copper;
  for (const auto& it : items) {
    grown.push_back(Grown(it, r));
    copper.push_back(Grown(it, 0));
  }
  const auto figs = Convert(items, tile, tool);
  ASSERT_FALSE(figs.empty());

  // 1. Every output point lies on the reference contour and clear of copper.
  for (const Figure& fig : figs) {
    // For an arc of radius 600 the extra is about 1.05 um, so 4.05 um in all.
    const double tol = kTol + (fig.f.type == TRAZEL_FIGUREITEMARC ? fig.f.r * kSampleAngle : 0.0);
    for (const V p : fig.Points()) {
      double sd = 1e300, clear = 1e300;
      for (size_t i = 0; i < grown.size(); ++i) {
        // The least signed distance over all shapes is 0 on the outline of their union and
        // negative inside it, so a figure running through another item's grown area shows up here.
        sd = std::min(sd, grown[i].Sd(p));
        clear = std::min(clear, copper[i].Sd(p));
      }
      ASSERT_LE(std::abs(sd), tol) << "figure point (" << p.x << ", " << p.y << ") of item " << fig.f.type
                                   << " off the contour by " << sd;
      ASSERT_GE(clear, r - tol) << "figure point (" << p.x << ", " << p.y << ") of a figure of type " << fig.f.type
                                << " radius " << fig.f.r << " cuts copper";
    }
  }

  // 2. Every reference piece longer than 5 um is covered.
  constexpr double kStep = 0.5;
  for (size_t i = 0; i < grown.size(); ++i) {
    const auto pts = grown[i].Boundary(kStep);
    std::vector<char> kept(pts.size());
    for (size_t k = 0; k < pts.size(); ++k) {
      bool out = true;
      // A shape is not tested against itself, as its own boundary is at distance 0. Points on
      // another shape's outline count as covered, so where two outlines coincide neither enters
      // the reference.
      for (size_t j = 0; j < grown.size() && out; ++j)
        if (j != i && grown[j].Sd(pts[k]) <= 1e-9) out = false;
      kept[k] = out;
    }
    // Walk the runs of kept points round the loop, starting after a gap.
    const size_t n = pts.size();
    // Starting at a dropped point keeps a run that crosses the end of the array in one piece. If
    // there is none, the whole loop is a single run.
    size_t start = 0;
    while (start < n && kept[start]) ++start;
    const bool whole = start == n;
    if (whole) start = 0;
    for (size_t k = 0; k < n;) {
      const size_t at = (start + k) % n;
      if (!kept[at]) {
        ++k;
        continue;
      }
      size_t run = 0;
      while (k + run < n && kept[(start + k + run) % n]) ++run;
      if (run * kStep > 5.0) {
        // Ends of a piece meet other outlines; check from 3 um inside them.
        const size_t skip = whole ? 0 : size_t(kTol / kStep);
        // Six points are skipped at each end, so a run of 20 is tested from its 7th to its 14th. A
        // whole loop has no ends and is tested throughout.
        for (size_t m = skip; m + skip < run; ++m) {
          const V p = pts[(start + k + m) % n];
          double d = 1e300;
          for (const Figure& fig : figs) d = std::min(d, fig.Dist(p));
          ASSERT_LE(d, kTol + 1.0) << "reference point (" << p.x << ", " << p.y << ") of item " << i + 1
                                   << " not covered";
        }
      }
      // run is at least 1 here, so the loop moves on.
      k += run;
    }
  }
}

TEST(Reference, RandomBoardsMatchTheExactContour) {
  std::mt19937 rng(2024);
  for (int board = 0; board < 14; ++board) {
    const auto items = RandomBoard(rng, 3 + board % 6);
    // Odd boards get odd tools: board 1 uses 149, whose radius is 74.
    const int32_t tool = 100 + 50 * (board % 5) - (board % 2);  // odd widths as the operator program sends
    // 1000 and 700 are below the 4000 um range of positions, so a board can spread over several
    // tiles; 10000 is above it.
    const int32_t tile = board % 3 == 0 ? 1000 : board % 3 == 1 ? 700 : 10000;
    SCOPED_TRACE(::testing::Message() << "board " << board << " tile " << tile << " tool " << tool);
    CheckBoard(items, tile, tool);
    // A failed ASSERT leaves only CheckBoard, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

TEST(Reference, LonePadsAndTracksOfEveryKind) {
  const std::vector<PCBITEMREC> boards[] = {
      {{TRAZEL_PCBPOINT, 0, 0, 0, 0, 1600}},
      {{TRAZEL_PCBPOINTSQ, 0, 0, 0, 0, 1600}},
      {{TRAZEL_PCBLINE, 0, 0, 3000, 1700, 400}},
      {{TRAZEL_PCBLINESQ, 0, 0, -2000, 900, 400}},
      {{TRAZEL_PCBLINESQ, 0, 0, 0, 0, 400}},
      {{TRAZEL_PCBPOINT, 0, 0, 0, 0, 1600}, {TRAZEL_PCBPOINT, 1000, 300, 0, 0, 1200}},  // overlapping pads
  };
  for (const auto& b : boards) {
    // A 1600 um pad grown by 100 is 1800 um across, too wide for one 1000 um tile.
    CheckBoard(b, 1000, 200);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
