// Containment and hit tests: the winding answer of a prepared contour against
// the plain angle sum, nesting of contours (including the duplicate circles
// that used to become each other's parent), direction and element hits.
#include "quorin/geometry/contain.h"

#include <gtest/gtest.h>

#include <random>

#include "quorin/geometry/tests/geomfixture.h"

using namespace geomtest;

namespace {

// The system's angle sum, one VectorAngle per walk point, arcs in 32 steps.
bool AngleSumInside(const TFIGURE& f, double x, double y) {
  if (f.Empty()) return false;
  if (f.Count() == 1) {
    if (auto* a = As<TPOLYARC>(f.GetItem(0)); a && a->IsFullCircle())
      return Distance(x, y, a->CentreX(), a->CentreY()) <= a->Radius();
  }
  double prev = VectorAngle(x, y, f.GetItem(0)->x1, f.GetItem(0)->y1), total = 0;
  auto step = [&](double px, double py) {
    double a = VectorAngle(x, y, px, py), d = a - prev;
    if (d < -kPi) d += kTwoPi;
    if (d > kPi) d -= kTwoPi;
    total += d;
    prev = a;
  };
  for (const TPOLYPOINT* e : f) {
    if (e->kind == TPolyKind::Line) step(e->x2, e->y2);
    if (auto* a = As<TPOLYARC>(e)) {
      double s = a->StartAngle(), en = a->EndAngle();
      double sw = s == en ? kTwoPi : (a->clockwise ? s - en : en - s);
      if (sw < 0) sw += kTwoPi;
      for (int k = 1; k < 32; ++k) {
        double ang = s + (a->clockwise ? -1 : 1) * sw * k / 32;
        step(a->CentreX() + a->Radius() * std::cos(ang), a->CentreY() + a->Radius() * std::sin(ang));
      }
      step(a->x2, a->y2);
    }
  }
  return std::fabs(total - kTwoPi) < 0.01 || std::fabs(total + kTwoPi) < 0.01;
}

// A star-shaped contour of many short lines with two arcs, possibly left open.
std::unique_ptr<TFIGURE> Wobbly(std::mt19937& rng, int n, bool open) {
  std::uniform_real_distribution<double> rad(5.0, 9.0);
  std::vector<std::pair<double, double>> p;
  for (int i = 0; i < n; ++i) {
    double a = kTwoPi * i / n, r = rad(rng);
    p.push_back({std::round(r * std::cos(a) * 4) / 4, std::round(r * std::sin(a) * 4) / 4});
  }
  auto f = std::make_unique<TFIGURE>();
  for (int i = 0; i + (open ? 1 : 0) < n; ++i) {
    auto a = p[i], b = p[(i + 1) % n];
    if (i == n / 3) {  // a bulge as an arc over this side
      double mx = (a.first + b.first) / 2, my = (a.second + b.second) / 2;
      f->Add(std::make_unique<TPOLYARC>(false, 7, a.first, a.second, b.first, b.second, mx - a.first, my - a.second));
    } else {
      f->Add(std::make_unique<TPOLYLINE>(7, a.first, a.second, b.first, b.second));
    }
  }
  return f;
}

TEST(PointInFigure, PreparedWalkAgreesWithTheAngleSum) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> c(-10.0, 10.0);
  for (int n : {6, 60, 400}) {
    for (bool open : {false, true}) {
      auto f = Wobbly(rng, n, open);
      FigureWalk walk(*f);
      int inside = 0;
      for (int k = 0; k < 4000; ++k) {
        // Random points, and points on the 0.25 grid that hit vertices and edges.
        double x = c(rng), y = c(rng);
        if (k % 2) x = std::round(x * 4) / 4, y = std::round(y * 4) / 4;
        const bool want = AngleSumInside(*f, x, y);
        ASSERT_EQ(walk.Inside(x, y), want) << "n=" << n << " open=" << open << " at " << x << "," << y;
        inside += want;
      }
      if (!open) {
        EXPECT_GT(inside, 100) << "n=" << n;
      }
    }
  }
}

TEST(PointInFigure, DirectionAndCircleForms) {
  auto cw = Rect(0, 0, 10, 10), ccw = Rect(0, 0, 10, 10, true);
  EXPECT_TRUE(PointInFigure(*cw, 5, 5));
  EXPECT_TRUE(PointInFigure(*ccw, 5, 5));
  EXPECT_FALSE(PointInFigure(*cw, 11, 5));
  EXPECT_FALSE(PointInFigure(TFIGURE(), 0, 0));
  // One full-circle arc is tested by radius; two half arcs by winding.
  auto one = Circle(0, 0, 5);
  TFIGURE two;
  two.Add(Arc(0, 0, 5, 0, kPi, false));
  two.Add(Arc(0, 0, 5, kPi, 0, false));
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {4, 1}, {-3, -3.5}, {6, 0}, {0, -5.5}})
    EXPECT_EQ(PointInFigure(*one, x, y), PointInFigure(two, x, y)) << x << "," << y;
}

TEST(FigureInFigure, ShapesInsideShapes) {
  auto outer = Rect(0, 0, 10, 10), inner = Rect(2, 2, 3, 3), across = Rect(8, 8, 4, 4);
  EXPECT_TRUE(FigureInFigure(*outer, *inner));
  EXPECT_FALSE(FigureInFigure(*inner, *outer));
  EXPECT_FALSE(FigureInFigure(*outer, *across));
  EXPECT_TRUE(FigureInFigure(*Circle(0, 0, 5), *Circle(1, 0, 3)));
  EXPECT_FALSE(FigureInFigure(*Circle(0, 0, 5), *Circle(3, 0, 3)));
  EXPECT_TRUE(FigureInFigure(*Circle(5, 5, 6), *inner));
  EXPECT_TRUE(FigureInFigure(*outer, *Circle(5, 5, 2)));
  // A drill point is judged by where it is, also inside a circle.
  TFIGURE drill;
  drill.Add(std::make_unique<TPOLYPOINT>(3, 20.0, 20.0));
  EXPECT_FALSE(FigureInFigure(*Circle(0, 0, 5), drill));
  TFIGURE near;
  near.Add(std::make_unique<TPOLYPOINT>(3, 1.0, 1.0));
  EXPECT_TRUE(FigureInFigure(*Circle(0, 0, 5), near));
}

TEST(FigureInFigure, BoxShortcutAgreesWithTestingEveryPoint) {
  // The system's test: every tested point of the inner contour (its start,
  // line ends, arc samples every degree) lies inside the outer one.
  auto every_point = [](const TFIGURE& outer, const TFIGURE& inner) {
    FigureWalk w(outer);
    if (!w.Inside(inner.GetItem(0)->x1, inner.GetItem(0)->y1)) return false;
    for (const TPOLYPOINT* e : inner) {
      if (e->kind == TPolyKind::Line && !w.Inside(e->x2, e->y2)) return false;
      if (auto* a = As<TPOLYARC>(e)) {
        for (int k = 0; k <= 360; ++k) {
          const double ang = a->StartAngle() - k * kOneDegreeRad;  // clockwise circles
          if (!w.Inside(a->CentreX() + a->Radius() * std::cos(ang), a->CentreY() + a->Radius() * std::sin(ang)))
            return false;
        }
      }
    }
    return true;
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> c(-10.0, 10.0), r(0.05, 2.0);
  auto outer = Wobbly(rng, 300, false);
  int inside = 0;
  for (int k = 0; k < 600; ++k) {
    auto inner = k % 2 ? Circle(c(rng), c(rng), r(rng)) : Rect(c(rng), c(rng), r(rng), r(rng));
    const bool want = every_point(*outer, *inner);
    ASSERT_EQ(FigureInFigure(*outer, *inner), want) << k;
    inside += want;
  }
  EXPECT_GT(inside, 50);
}

TEST(FigureInFigure, ArcAcrossAngleZeroIsSampledOverItsWholeSpan) {
  // A counter-clockwise arc from 350 to 10 degrees bulging out of a thin box
  // whose corners hold the arc's two ends: only samples in between leave it.
  auto box = Rect(4.0, -1.0, 0.95, 2.0);
  TFIGURE arcfig;
  arcfig.Add(Arc(0, 0, 5, kTwoPi - 0.1745, 0.1745, false));
  EXPECT_FALSE(FigureInFigure(*box, arcfig));
}

TEST(IsFigureClockwise, Cases) {
  EXPECT_TRUE(IsFigureClockwise(*Rect(0, 0, 4, 2)));
  EXPECT_FALSE(IsFigureClockwise(*Rect(0, 0, 4, 2, true)));
  EXPECT_TRUE(IsFigureClockwise(*Circle(0, 0, 1, true)));
  EXPECT_FALSE(IsFigureClockwise(*Circle(0, 0, 1, false)));
  EXPECT_FALSE(IsFigureClockwise(TFIGURE()));
  TFIGURE two;  // a circle as two clockwise half arcs
  two.Add(Arc(0, 0, 5, kPi, 0, true));
  two.Add(Arc(0, 0, 5, 0, -kPi, true));
  EXPECT_TRUE(IsFigureClockwise(two));
}

TEST(FigureHitElement, LinesAndArcsButNeverPoints) {
  TFIGURE f;
  f.Add(std::make_unique<TPOLYPOINT>(1, 0.0, 0.0));
  f.Add(std::make_unique<TPOLYLINE>(1, 0.0, 0.0, 10.0, 0.0));
  f.Add(Arc(10, 5, 5, -kPi / 2, kPi / 2, false));
  EXPECT_EQ(FigureHitElement(f, 0.0, 0.0, 0.01), 1);
  EXPECT_EQ(FigureHitElement(f, 15.0, 5.0, 0.01), 2);
  EXPECT_EQ(FigureHitElement(f, 5.0, 5.0, 0.01), -1);
  // A counter-clockwise full circle is near all round.
  EXPECT_EQ(FigureHitElement(*Circle(0, 0, 2, false), 0.0, -2.0, 0.01), 0);
  double fx, fy;
  ProjectPointOnLine(fx, fy, 0, 0, 10, 10, 10, 0);
  EXPECT_NEAR(fx, 5, 1e-12);
  EXPECT_NEAR(fy, 5, 1e-12);
}

std::vector<int> Nest(const std::vector<std::unique_ptr<TFIGURE>>& figs) {
  std::vector<const TFIGURE*> p;
  for (auto& f : figs) p.push_back(f.get());
  return NestFigures(p);
}

TEST(NestFigures, SmallestEnclosingContourWhateverTheListOrder) {
  std::vector<std::unique_ptr<TFIGURE>> figs;
  figs.push_back(Rect(2, 2, 6, 6));    // B
  figs.push_back(Rect(0, 0, 10, 10));  // A
  figs.push_back(Circle(5, 5, 1));     // C in B
  figs.push_back(Rect(20, 0, 3, 3));   // apart
  EXPECT_EQ(Nest(figs), (std::vector<int>{1, -1, 0, -1}));
}

TEST(NestFigures, IdenticalCirclesNestByIndexWithoutACycle) {
  // Two identical circles each contain the other; three make a chain.
  std::vector<std::unique_ptr<TFIGURE>> figs;
  figs.push_back(Circle(0, 0, 2));
  figs.push_back(Circle(0, 0, 2));
  EXPECT_EQ(Nest(figs), (std::vector<int>{-1, 0}));
  figs.push_back(Circle(0, 0, 2));
  EXPECT_EQ(Nest(figs), (std::vector<int>{-1, 0, 1}));
}

TEST(NestFigures, GridAnswersAsThePlainPairLoop) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(0, 100), size(0.5, 30);
  std::vector<std::unique_ptr<TFIGURE>> figs;
  for (int i = 0; i < 300; ++i) {
    double x = pos(rng), y = pos(rng), s = size(rng);
    if (i % 3 == 0) figs.push_back(Circle(x, y, s / 4));
    else figs.push_back(Rect(x, y, s, s * 0.7));
  }
  figs.push_back(Rect(-5, -5, 200, 200));
  const auto got = Nest(figs);
  // The pair loop as the conversion describes it (no two of these contain each other).
  std::vector<int> want(figs.size(), -1);
  for (std::size_t i = 0; i < figs.size(); ++i)
    for (std::size_t j = 0; j < figs.size(); ++j) {
      if (i == j || !FigureInFigure(*figs[i], *figs[j])) continue;
      if (want[j] < 0 || FigureInFigure(*figs[want[j]], *figs[i])) want[j] = static_cast<int>(i);
    }
  EXPECT_EQ(got, want);
}

}  // namespace
