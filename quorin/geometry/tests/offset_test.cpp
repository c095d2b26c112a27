// Contour offsets: the known shapes, the fault fixtures (parallel joins on the
// contour, line-circle points off the line, open contours joined as closed)
// and the invariant that every offset vertex keeps its distance.
#include "quorin/geometry/offset.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "quorin/geometry/contain.h"
#include "quorin/geometry/offset_checks.h"
#include "quorin/geometry/tests/geomfixture.h"

using namespace geomtest;
using geom::Point;

namespace {

double SegDistance(const TPOLYPOINT& e, double x, double y) {
  if (auto* a = As<TPOLYARC>(&e)) {
    const double ang = VectorAngle(a->CentreX(), a->CentreY(), x, y);
    if (AngleOnArc(a->clockwise, a->StartAngle(), a->EndAngle(), ang))
      return std::fabs(Distance(x, y, a->CentreX(), a->CentreY()) - a->Radius());
    return std::min(Distance(x, y, a->x1, a->y1), Distance(x, y, a->x2, a->y2));
  }
  const double ux = e.x2 - e.x1, uy = e.y2 - e.y1, l2 = ux * ux + uy * uy;
  double t = l2 > 0 ? ((x - e.x1) * ux + (y - e.y1) * uy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return Distance(x, y, e.x1 + t * ux, e.y1 + t * uy);
}

double FigureDistance(const TFIGURE& f, double x, double y) {
  double d = 1e300;
  for (const TPOLYPOINT* e : f) d = std::min(d, SegDistance(*e, x, y));
  return d;
}

// Every start point of the offset keeps the distance from the source.
void ExpectKeepsDistance(const TFIGURE& src, const TFIGURE& off, double dist) {
  ASSERT_FALSE(off.Empty());
  for (const TPOLYPOINT* e : off) {
    EXPECT_GE(FigureDistance(src, e->x1, e->y1), dist - kRadiusTolMm) << e->ToText();
    EXPECT_GE(FigureDistance(src, e->x2, e->y2), dist - kRadiusTolMm) << e->ToText();
  }
}

void ExpectCorners(const TFIGURE& f, const std::vector<std::pair<double, double>>& corners) {
  ASSERT_EQ(f.Count(), static_cast<int>(corners.size()));
  for (int i = 0; i < f.Count(); ++i) {
    EXPECT_NEAR(f.GetItem(i)->x1, corners[i].first, 1e-9) << i;
    EXPECT_NEAR(f.GetItem(i)->y1, corners[i].second, 1e-9) << i;
    EXPECT_EQ(f.GetItem(i)->mark, 0) << i;
  }
}

TEST(Offset, SquareInsideAndOutside) {
  auto sq = Rect(0, 0, 10, 10);
  TFIGURE in, out;
  OffsetInside(*sq, in, 1.0);
  ExpectCorners(in, {{1, 1}, {1, 9}, {9, 9}, {9, 1}});
  EXPECT_TRUE(IsFigureClockwise(in));
  OffsetOutside(*sq, out, 1.0);
  ExpectCorners(out, {{-1, -1}, {-1, 11}, {11, 11}, {11, -1}});
  EXPECT_FALSE(in.offsetFailed || out.offsetFailed);
  // The same square drawn counter-clockwise keeps its direction too.
  auto ccw = Rect(0, 0, 10, 10, true);
  OffsetInside(*ccw, in, 1.0);
  ExpectCorners(in, {{1, 1}, {9, 1}, {9, 9}, {1, 9}});
}

TEST(Offset, CircleBecomesAPointOrFails) {
  TFIGURE d;
  OffsetInside(*Circle(3, 4, 1), d, 1.0);
  ASSERT_EQ(d.Count(), 1);
  EXPECT_EQ(d.GetItem(0)->kind, TPolyKind::Point);
  EXPECT_DOUBLE_EQ(d.GetItem(0)->x1, 3);
  EXPECT_DOUBLE_EQ(d.GetItem(0)->y1, 4);
  EXPECT_FALSE(d.offsetFailed);
  OffsetInside(*Circle(3, 4, 1), d, 1.5);
  EXPECT_TRUE(d.Empty());
  EXPECT_TRUE(d.offsetFailed);
  OffsetOutside(*Circle(3, 4, 1), d, 0.5);
  auto* a = As<TPOLYARC>(d.GetItem(0));
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->Radius(), 1.5, 1e-12);
  EXPECT_TRUE(a->IsFullCircle());
  // A stored circle ("R," element) is offset, not copied onto the contour.
  TFIGURE r;
  r.Add(std::make_unique<TPOLYARCR>(1, 5.0, 0.0, 5.0, 0.0, 5.0));
  OffsetInside(r, d, 1.0);
  auto* c = As<TPOLYARCR>(d.GetItem(0));
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(c->r, 4.0);
  EXPECT_DOUBLE_EQ(c->CentreX(), 0.0);
}

TEST(Offset, NarrowRectangleTurnsRoundAndFails) {
  TFIGURE d;
  OffsetInside(*Rect(0, 0, 10, 1), d, 0.6);
  EXPECT_TRUE(d.Empty());
  EXPECT_TRUE(d.offsetFailed);
}

TEST(Offset, NotchLoopIsCutOut) {
  // A 0.5 mm notch in the top of a square: offset outside by 1 its bottom
  // turns round, and the loop it makes is removed.
  auto f = Poly({{0, 0}, {0, 10}, {4.75, 10}, {4.75, 8}, {5.25, 8}, {5.25, 10}, {10, 10}, {10, 0}});
  TFIGURE d;
  OffsetOutside(*f, d, 1.0);
  ASSERT_FALSE(d.offsetFailed);
  for (const TPOLYPOINT* e : d) EXPECT_EQ(e->mark, 0) << e->ToText();
  ExpectKeepsDistance(*f, d, 1.0);
  EXPECT_LT(d.Count(), f->Count());
}

TEST(Offset, FilletSmallerThanTheDistanceIsRemovedFirst) {
  // Clockwise square 10 whose top-right corner is a clockwise fillet of radius 0.5.
  TFIGURE f;
  f.Add(std::make_unique<TPOLYLINE>(7, 0.0, 0.0, 0.0, 10.0));
  f.Add(std::make_unique<TPOLYLINE>(7, 0.0, 10.0, 9.5, 10.0));
  f.Add(std::make_unique<TPOLYARC>(true, 7, 9.5, 10.0, 10.0, 9.5, 0.0, -0.5));
  f.Add(std::make_unique<TPOLYLINE>(7, 10.0, 9.5, 10.0, 0.0));
  f.Add(std::make_unique<TPOLYLINE>(7, 10.0, 0.0, 0.0, 0.0));
  TFIGURE d;
  OffsetInside(f, d, 1.0);
  ExpectCorners(d, {{1, 1}, {1, 9}, {9, 9}, {9, 1}});
  // Offset by less than the fillet's radius the arc stays, about its own centre.
  OffsetInside(f, d, 0.25);
  ASSERT_EQ(d.Count(), 5);
  auto* a = As<TPOLYARC>(d.GetItem(2));
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->CentreX(), 9.5, 1e-9);
  EXPECT_NEAR(a->CentreY(), 9.5, 1e-9);
  EXPECT_NEAR(a->Radius(), 0.25, 1e-9);
  ExpectKeepsDistance(f, d, 0.25);
}

TEST(Offset, ParallelAndNearlyParallelJoinsStayOffTheContour) {
  // The bottom side split into two collinear lines, and a bend of 1e-9 rad.
  for (double bend : {0.0, 1e-9, 1e-5}) {
    auto f = Poly({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, bend * 5}});
    TFIGURE d;
    OffsetInside(*f, d, 1.0);
    ASSERT_EQ(d.Count(), 5) << bend;
    EXPECT_NEAR(d.GetItem(4)->x1, 5.0, 1e-6) << bend;
    EXPECT_NEAR(d.GetItem(4)->y1, 1.0 + bend * 5, 1e-6) << bend;
    ExpectKeepsDistance(*f, d, 1.0);
  }
}

TEST(Offset, LinesAndArcsKeepTheirDistance) {
  // A clockwise slot shape: two lines and two half circles; and a wavy contour
  // of many short lines.
  TFIGURE slot;
  slot.Add(std::make_unique<TPOLYLINE>(7, 0.0, 3.0, 10.0, 3.0));
  slot.Add(Arc(10, 0, 3, kPi / 2, -kPi / 2, true));
  slot.Add(std::make_unique<TPOLYLINE>(7, 10.0, -3.0, 0.0, -3.0));
  slot.Add(Arc(0, 0, 3, -kPi / 2, -3 * kPi / 2, true));
  ASSERT_TRUE(IsFigureClockwise(slot));
  std::vector<std::pair<double, double>> wave;
  for (int i = 0; i < 200; ++i) {
    double a = -kTwoPi * i / 200;
    double r = 20 + 1.5 * std::sin(6 * a);
    wave.push_back({r * std::cos(a), r * std::sin(a)});
  }
  auto wavy = Poly(wave);
  for (double dist : {0.5, 1.0, 2.0}) {
    for (int side : {kSideInside, kSideOutside}) {
      for (const TFIGURE* f : {&slot, wavy.get()}) {
        TFIGURE d;
        OffsetFigure(*f, d, side, dist);
        ASSERT_FALSE(d.offsetFailed) << dist << " side " << side;
        ExpectKeepsDistance(*f, d, dist);
        EXPECT_EQ(IsFigureClockwise(d), IsFigureClockwise(*f));
        EXPECT_EQ(FigureInFigure(*f, d), side == kSideInside);
      }
    }
  }
}

TEST(Offset, RandomContoursKeepTheDistanceOrSayTheyDoNot) {
  // Star-shaped polygons with spikes and notches: an offset that is neither
  // failed nor marked keeps its distance along every element.
  std::mt19937 rng(1);
  int kept = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 4 + static_cast<int>(rng() % 30);
    std::uniform_real_distribution<double> rad(3, 10);
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) {
      const double a = -kTwoPi * i / n, r = rad(rng);
      p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    auto f = Poly(p);
    const double d = std::uniform_real_distribution<double>(0.1, 2.5)(rng);
    const int side = static_cast<int>(rng() % 2);
    TFIGURE out;
    OffsetFigure(*f, out, side, d);
    bool marked = out.offsetFailed;
    for (const TPOLYPOINT* e : out) marked = marked || e->mark;
    if (marked) continue;
    for (const TPOLYPOINT* e : out)
      for (double t : {0.0, 0.25, 0.5, 0.75})
        ASSERT_GE(FigureDistance(*f, e->x1 + t * (e->x2 - e->x1), e->y1 + t * (e->y2 - e->y1)), d - 0.01)
            << "trial " << trial;
    // A star can fall apart into several regions, each running the same way.
    TFIGURES regions;
    SplitRegions(out, regions);
    for (const TFIGURE* r : regions) EXPECT_TRUE(IsFigureClockwise(*r)) << "trial " << trial;
    ++kept;
  }
  EXPECT_GT(kept, 200);
}

TEST(Offset, ArcsMeetingArcs) {
  // A lens of two arcs of radius 10 about (-6, 0) and (6, 0), tips at (0, +-8),
  // clockwise: its offsets meet where the offset circles cross.
  TFIGURE lens;
  lens.Add(std::make_unique<TPOLYARC>(true, 7, 0.0, 8.0, 0.0, -8.0, -6.0, -8.0));
  lens.Add(std::make_unique<TPOLYARC>(true, 7, 0.0, -8.0, 0.0, 8.0, 6.0, 8.0));
  ASSERT_TRUE(IsFigureClockwise(lens));
  for (auto [side, r] : {std::pair{kSideInside, 9.0}, std::pair{kSideOutside, 11.0}}) {
    TFIGURE d;
    OffsetFigure(lens, d, side, 1.0);
    ASSERT_EQ(d.Count(), 2) << side;
    const double tip = std::sqrt(r * r - 36);
    EXPECT_NEAR(d.GetItem(0)->x1, 0, 1e-9);
    EXPECT_NEAR(d.GetItem(0)->y1, tip, 1e-9);
    EXPECT_NEAR(d.GetItem(1)->y1, -tip, 1e-9);
    EXPECT_NEAR(As<TPOLYARC>(d.GetItem(0))->Radius(), r, 1e-9);
    ExpectKeepsDistance(lens, d, 1.0);
  }
  // A circle drawn as two half arcs about one centre.
  TFIGURE two;
  two.Add(Arc(0, 0, 5, 0, -kPi, true));
  two.Add(Arc(0, 0, 5, kPi, 0, true));
  TFIGURE d;
  OffsetInside(two, d, 1.0);
  ASSERT_EQ(d.Count(), 2);
  EXPECT_NEAR(As<TPOLYARC>(d.GetItem(0))->Radius(), 4.0, 1e-9);
  EXPECT_NEAR(d.GetItem(0)->x1, 4.0, 1e-9);
  EXPECT_NEAR(d.GetItem(1)->x1, -4.0, 1e-9);
  OffsetInside(two, d, 6.0);  // deeper than the radius: no offset, as for one arc
  EXPECT_TRUE(d.offsetFailed);
}

// Points along a line or an arc, both ends included.
std::vector<Point> Along(const TPOLYPOINT& e, int n) {
  std::vector<Point> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  const TPOLYARC* a = As<TPOLYARC>(&e);
  const double sweep = a ? (a->clockwise ? -a->Sweep() : a->Sweep()) : 0;
  for (int k = 0; k <= n; ++k) {
    const double t = static_cast<double>(k) / n;
    if (!a) {
      pts.push_back({e.x1 + t * (e.x2 - e.x1), e.y1 + t * (e.y2 - e.y1)});
      continue;
    }
    const double ang = a->StartAngle() + t * sweep;
    pts.push_back({a->CentreX() + a->Radius() * std::cos(ang), a->CentreY() + a->Radius() * std::sin(ang)});
  }
  return pts;
}

TEST(Offset, ArcMeetingALineAtACornerJoinsWhereTheLineMeetsTheCircle) {
  // Outside a corner where a line meets an arc that does not run on along it,
  // the offset line runs on until it meets the offset circle, beyond the
  // arc's own span. That corner lies farther than the distance from the
  // contour, as a sharp corner of two lines does, and is kept.
  auto cove = [] {  // 10 x 10 square, counter-clockwise, a concave R1.5 cove at (10, 0)
    auto f = std::make_unique<TFIGURE>();
    f->Add(std::make_unique<TPOLYLINE>(7, 0.0, 0.0, 8.5, 0.0));
    f->Add(Arc(10, 0, 1.5, kPi, kPi / 2, true));
    f->Add(std::make_unique<TPOLYLINE>(7, 10.0, 1.5, 10.0, 10.0));
    f->Add(std::make_unique<TPOLYLINE>(7, 10.0, 10.0, 0.0, 10.0));
    f->Add(std::make_unique<TPOLYLINE>(7, 0.0, 10.0, 0.0, 0.0));
    return f;
  };
  auto half_disc = [] {  // R5 about the origin, counter-clockwise, closed by its diameter
    auto f = std::make_unique<TFIGURE>();
    f->Add(Arc(0, 0, 5, 0, kPi, false));
    f->Add(std::make_unique<TPOLYLINE>(7, -5.0, 0.0, 5.0, 0.0));
    return f;
  };
  struct Case {
    const char* name;
    std::unique_ptr<TFIGURE> f;
    double d;
    std::vector<std::pair<double, double>> starts;  // of every element, in order
    int arc;                                       // index of the arc
    double r;                                      // its radius
  };
  // Where the line y = -d meets a circle of radius r about (cx, 0): cx -+ sqrt(r^2 - d^2).
  const double s05 = std::sqrt(1.0 * 1.0 - 0.5 * 0.5), s07 = std::sqrt(0.8 * 0.8 - 0.7 * 0.7);
  const double t1 = std::sqrt(6.0 * 6.0 - 1.0);
  Case cases[] = {
      {"cove, d 0.5", cove(), 0.5, {{-0.5, -0.5}, {10 - s05, -0.5}, {10.5, s05}, {10.5, 10.5}, {-0.5, 10.5}}, 1, 1.0},
      {"cove, d 0.7", cove(), 0.7, {{-0.7, -0.7}, {10 - s07, -0.7}, {10.7, s07}, {10.7, 10.7}, {-0.7, 10.7}}, 1, 0.8},
      {"half disc, d 1", half_disc(), 1.0, {{t1, -1}, {-t1, -1}}, 0, 6.0},
  };
  for (Case& k : cases) {
    TFIGURE d;
    OffsetOutside(*k.f, d, k.d);
    ASSERT_FALSE(d.offsetFailed) << k.name;
    ExpectCorners(d, k.starts);
    if (d.Count() != static_cast<int>(k.starts.size())) {
      ADD_FAILURE() << k.name << ": " << d.ToText();
      continue;
    }
    const TPOLYARC* a = As<TPOLYARC>(d.GetItem(k.arc));
    const TPOLYARC* src = As<TPOLYARC>(k.f->GetItem(k.arc));
    ASSERT_TRUE(a && src) << k.name;
    EXPECT_NEAR(a->CentreX(), src->CentreX(), 1e-9) << k.name;
    EXPECT_NEAR(a->CentreY(), src->CentreY(), 1e-9) << k.name;
    EXPECT_NEAR(a->Radius(), k.r, 1e-9) << k.name;
    EXPECT_EQ(a->clockwise, src->clockwise) << k.name;
    // Nothing comes nearer to the contour than the distance.
    double nearest = 1e300;
    for (const TPOLYPOINT* e : d)
      for (Point p : Along(*e, 200)) nearest = std::min(nearest, FigureDistance(*k.f, p.x, p.y));
    EXPECT_GE(nearest, k.d - 1e-9) << k.name;
  }
}

TEST(Offset, ArcTrustAllowsARunPastACornerOnly) {
  // The cove square again (R1.5 about (10, 0), from 180 to 90 degrees,
  // clockwise), offset outside by 0.5: arcs of radius 1 about the same centre.
  TFIGURE f;
  f.Add(std::make_unique<TPOLYLINE>(7, 0.0, 0.0, 8.5, 0.0));
  f.Add(Arc(10, 0, 1.5, kPi, kPi / 2, true));
  f.Add(std::make_unique<TPOLYLINE>(7, 10.0, 1.5, 10.0, 10.0));
  f.Add(std::make_unique<TPOLYLINE>(7, 10.0, 10.0, 0.0, 10.0));
  f.Add(std::make_unique<TPOLYLINE>(7, 0.0, 10.0, 0.0, 0.0));
  const std::vector<geom::Seg> src = geom::ToSegs(f);
  geom::SegGrid grid(src);
  const double deg = kPi / 180;
  struct Case {
    const char* name;
    double from, to;  // degrees
    bool clockwise, trusted;
  };
  const Case cases[] = {
      {"joined where the shifted lines meet the circle, 30 degrees past each end", 210, 60, true, true},
      {"ends on the span", 180, 90, true, true},
      {"the same ends swept the long way round", 180, 90, false, false},
      {"past the corners the long way round: nowhere at the distance", 210, 60, false, false},
      {"more than a quarter turn past a corner", 300, 60, true, false},
  };
  for (const Case& c : cases) {
    // Between the shifted bottom and right sides.
    auto a = Arc(10, 0, 1.0, c.from * deg, c.to * deg, c.clockwise);
    const TPOLYLINE before(7, -0.5, -0.5, a->x1, a->y1), after(7, a->x2, a->y2, 10.5, 10.5);
    const std::vector<geom::Seg> off = {geom::ToSeg(before), geom::ToSeg(*a), geom::ToSeg(after)};
    EXPECT_EQ(geom::ArcsKeepDistance(grid, off, 0.5), c.trusted) << c.name;
  }
}

TEST(Offset, NoisyContourNeverCollapsesSilently) {
  // A circle of radius 20 drawn as 1,000 points with 0.05 mm of jitter: the
  // loop removal of such a contour can cut across it and leave a small
  // triangle. The offset exists on both sides and must be found whole: one
  // closed region whose area lies between those of the circles of radius
  // 20 -+ (1 + jitter).
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  std::vector<std::pair<double, double>> p;
  for (int i = 0; i < 1000; ++i) {
    const double a = -kTwoPi * i / 1000, r = 20 + jitter(rng);
    p.push_back({r * std::cos(a), r * std::sin(a)});
  }
  auto f = Poly(p);
  for (auto [side, rmin, rmax] : {std::tuple{kSideInside, 18.95, 19.05}, std::tuple{kSideOutside, 20.95, 21.06}}) {
    TFIGURE out;
    OffsetFigure(*f, out, side, 1.0);
    ASSERT_FALSE(out.offsetFailed) << side;
    TFIGURES regions;
    SplitRegions(out, regions);
    ASSERT_EQ(regions.Count(), 1) << side;
    double area = 0;
    for (const TPOLYPOINT* e : out) {
      EXPECT_EQ(e->mark, 0) << side;
      area += (e->x1 * e->y2 - e->x2 * e->y1) / 2;
    }
    EXPECT_GT(std::fabs(area), kPi * rmin * rmin) << side;
    EXPECT_LT(std::fabs(area), kPi * rmax * rmax) << side;
    ExpectKeepsDistance(*f, out, 1.0);
  }
}

TEST(Offset, OpenContourStaysOpen) {
  auto f = Open({{0, 0}, {10, 0}, {10, 10}, {20, 10}});
  TFIGURE d;
  OffsetOpenFigure(*f, d, kSideOutside, 1.0);
  ASSERT_EQ(d.Count(), 3);
  // Ends shifted at right angles, no join between the last and the first element.
  EXPECT_NEAR(Distance(d.GetItem(0)->x1, d.GetItem(0)->y1, 0, 0), 1.0, 1e-9);
  EXPECT_NEAR(Distance(d.GetItem(2)->x2, d.GetItem(2)->y2, 20, 10), 1.0, 1e-9);
  EXPECT_NEAR(d.GetItem(0)->x1, 0.0, 1e-9);
  EXPECT_NEAR(d.GetItem(2)->x2, 20.0, 1e-9);
  ExpectKeepsDistance(*f, d, 1.0);
}

TEST(Intersections, LineCirclePointsLieOnBoth) {
  struct Case { Point p1, p2; double r, cx, cy; int n; };
  const Case cases[] = {
      {{-10, 1}, {10, 1}, 2, 0, 0, 2},       // horizontal chord
      {{3, -5}, {3.0005, 5}, 3, 0, 0, 2},    // nearly vertical tangent, within the slack
      {{-1, -1}, {1, 1}, 1, 0.5, 0, 2},      // diagonal
      {{0, 5}, {1, 5}, 2, 0, 0, 0},          // misses
      {{2, 2}, {2, 2}, 2, 0, 0, 0},          // no line
  };
  for (const Case& c : cases) {
    Point a, b;
    ASSERT_EQ(LineCircleIntersection(c.r, c.cx, c.cy, c.p1, c.p2, a, b), c.n);
    for (Point p : {a, b}) {
      if (!c.n) break;
      EXPECT_NEAR(Distance(p.x, p.y, c.cx, c.cy), c.r, 1e-3);
      const double cross = (c.p2.x - c.p1.x) * (p.y - c.p1.y) - (c.p2.y - c.p1.y) * (p.x - c.p1.x);
      EXPECT_NEAR(cross, 0, 1e-9);
    }
  }
  Point n;
  ASSERT_TRUE(NearestLineCircleIntersection(2, 0, 0, {-10, 0}, {10, 0}, -5, 0, n));
  EXPECT_DOUBLE_EQ(n.x, -2);
  // A short horizontal piece is not "vertical": its intersection is exact.
  Point q;
  ASSERT_TRUE(LineIntersection({0, 0}, {0.0005, 0}, {3, -1}, {3, 1}, q));
  EXPECT_DOUBLE_EQ(q.x, 3);
  EXPECT_DOUBLE_EQ(q.y, 0);
  EXPECT_FALSE(LineIntersection({0, 0}, {1, 0}, {0, 1}, {5, 1}, q));
}

TEST(Intersections, ElementsIntersectTable) {
  TPOLYLINE base(0, 0, 0, 10, 0);
  struct Case { double x1, y1, x2, y2; bool want; };
  const Case cases[] = {
      {5, -1, 5, 1, true},     // crossing
      {10, 0, 12, 3, true},    // touching at the end
      {2, 0, 8, 0, false},     // collinear overlap does not count
      {11, -1, 11, 1, false},  // beyond the end
      {3, 1, 7, 2, false},     // above
  };
  for (const Case& c : cases)
    EXPECT_EQ(ElementsIntersect(base, TPOLYLINE(0, c.x1, c.y1, c.x2, c.y2)), c.want) << c.x1 << "," << c.y1;
  auto half = Arc(5, 0, 2, 0, kPi, false);  // upper half circle
  EXPECT_TRUE(ElementsIntersect(TPOLYLINE(0, 5, 0, 5, 5), *half));
  EXPECT_FALSE(ElementsIntersect(TPOLYLINE(0, 5, 0, 5, -5), *half));
  EXPECT_TRUE(ElementsIntersect(*half, *Arc(5, 3, 2, 0, kTwoPi - 0.001, false)));
  EXPECT_FALSE(ElementsIntersect(TPOLYPOINT(0, 5, 0), base));
}

}  // namespace
