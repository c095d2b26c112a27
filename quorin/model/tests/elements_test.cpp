// Tests of the drawing elements, figures, rotation and geometry primitives.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/framework/convert.h"
#include "quorin/model/figure.h"
#include "quorin/model/rotate.h"

namespace {

// Checks the drawing elements against points, angles and lengths worked out by hand: the bare
// geometry functions first, then the text form, rotation, hit and rectangle tests, and the figures
// that hold the elements. The tests write angles in degrees and this helper turns them into the
// radians the model takes. ArcOn builds arcs from a known circle, so the expected answers do not
// rest on the element under test. The chord tests share one checker, which compares a chain of
// lines with the arc it came from.
double Deg(double d) { return d * kPi / 180.0; }

// An arc on the circle about (cx, cy) of radius r from angle a0 to a1 (degrees).
TPOLYARC ArcOn(double cx, double cy, double r, double a0, double a1, bool cw, int colour = 1) {
  // Both ends come from the same formula, so a0 equal to a1 gives exactly equal end points. The
  // tests below build their full circles that way.
  double x1 = cx + r * std::cos(Deg(a0)), y1 = cy + r * std::sin(Deg(a0));
  double x2 = cx + r * std::cos(Deg(a1)), y2 = cy + r * std::sin(Deg(a1));
  // The arc takes its centre as an offset from the start point: centre (5, 0), radius 1 and start
  // angle 0 give the start (6, 0) and the offset (-1, 0).
  return TPOLYARC(cw, colour, x1, y1, x2, y2, cx - x1, cy - y1);
}

// The angle is that of the second point seen from the first, counter-clockwise from the x axis and
// never negative: (1, -1) gives 7 pi / 4, not -pi / 4. Two equal points have no direction; the
// answer fixed for them is 3 pi / 2, the same as straight down.
TEST(Primitives, VectorAngle) {
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 0, 0), 3 * kPi / 2);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, -1, 0), kPi);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 1, -1), 7 * kPi / 4);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 0, 2), kPi / 2);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 0, -2), 3 * kPi / 2);
  EXPECT_DOUBLE_EQ(VectorAngle(1, 1, 2, 1), 0.0);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, -1, -1), 5 * kPi / 4);
}

TEST(Primitives, SamePointAndPointNearLineTolerances) {
  // The limit belongs to the tolerance: a gap of exactly 0.01 is still the same point.
  EXPECT_TRUE(SamePoint(0, 0, 0.01, 0));
  EXPECT_FALSE(SamePoint(0, 0, 0.0101, 0));
  EXPECT_DOUBLE_EQ(Distance(0, 0, 3, 4), 5.0);

  // The near zone is a rectangle, not a band with round ends: (10.1, 0.1) is about 0.141 away from
  // the end of the line, more than the tolerance of 0.1, and still counts as near.
  struct Case { double px, py; bool near; } cases[] = {
      {5, 0.1, true},      {5, -0.1, true},   {5, 0.11, false},  // across
      {-0.1, 0, true},     {10.1, 0, true},   {10.11, 0, false}, // extended ends
      {10.1, 0.1, true},   {-0.1, -0.1, true},                   // square corners
  };
  for (const auto& c : cases)
    EXPECT_EQ(PointNearLine(0, 0, 10, 0, c.px, c.py, 0.1), c.near) << c.px << "," << c.py;
  // A slanted segment and a zero-length one.
  EXPECT_TRUE(PointNearLine(0, 0, 10, 10, 5.05, 4.95, 0.1));
  // A segment without length has no direction to measure along or across, so this case must not
  // end in a division by zero. Offsets of 0.05 pass, 0.2 does not.
  EXPECT_TRUE(PointNearLine(2, 2, 2, 2, 2.05, 1.95, 0.1));
  EXPECT_FALSE(PointNearLine(2, 2, 2, 2, 2.2, 2, 0.1));
}

TEST(ElementText, PointFromTextHasItsEndAtItsStart) {
  auto p = TPOLYPOINT::CreateFromText("P,1.000,2.000,7");
  EXPECT_EQ(p->kind, TPolyKind::Point);
  // A point repeats its position in x2 and y2, so code that reads the end of an element gets a
  // usable value for points too.
  EXPECT_EQ(p->x2, 1.0);
  EXPECT_EQ(p->y2, 2.0);
  EXPECT_EQ(p->colour, 7);
  EXPECT_EQ(p->ToText(), "P,1.000,2.000,7");
}

TEST(ElementText, RoundTripsAfterOneRounding) {
  TFIGURE f;
  // The constructors take the colour before the coordinates, while the text puts it last. The
  // values carry more digits than the text keeps: 1.00049 becomes 1.000, 1.23456 becomes 1.235,
  // and -0.0001 becomes 0.000 without a minus sign.
  f.Add(std::make_unique<TPOLYPOINT>(7, 1.00049, -2.0));
  f.Add(std::make_unique<TPOLYLINE>(3, 0.1234, 5, -6.7891, 8.0004));
  f.Add(std::make_unique<TPOLYARC>(true, 255, 1, 2, 3, 4, -0.0001, 1.23456));
  f.Add(std::make_unique<TPOLYARCR>(0, 10, 0, 10, 0, 2.5));
  std::string once = f.ToText();
  EXPECT_EQ(once,
            "P,1.000,-2.000,7:L,0.123,5.000,-6.789,8.000,3:"
            "A,1.000,2.000,3.000,4.000,0.000,1.235,1,255:R,10.000,0.000,10.000,0.000,2.500,0");
  TFIGURE g;
  g.FromText(once);
  ASSERT_EQ(g.Count(), 4);
  EXPECT_EQ(g.GetItem(0)->kind, TPolyKind::Point);
  EXPECT_EQ(g.GetItem(1)->kind, TPolyKind::Line);
  EXPECT_EQ(g.GetItem(2)->kind, TPolyKind::Arc);
  EXPECT_EQ(g.GetItem(3)->kind, TPolyKind::ArcR);
  EXPECT_TRUE(As<TPOLYARC>(g.GetItem(2))->clockwise);
  // The first text is already rounded, so a second pass has to give it back character for
  // character; loading and saving again must not move the drawing any further.
  EXPECT_EQ(g.ToText(), once);
}

TEST(ElementText, AnyNonZeroClockwiseIsClockwise) {
  // The direction flag is the seventh number of the arc's text, here -3, followed by the colour.
  EXPECT_TRUE(TPOLYARC::CreateFromText("A,0,0,0,0,1,0,-3,2")->clockwise);
  EXPECT_FALSE(TPOLYARC::CreateFromText("A,0,0,0,0,1,0,0,2")->clockwise);
}

// The whole first field has to match, case included: "l" and "RR" fail although the count of
// numbers behind them fits. The arc case is also too short for an arc, yet the message names the
// class, so the letter is judged before the numbers.
TEST(ElementText, WrongClassLetterNamesTheClass) {
  struct Case {
    std::unique_ptr<TPOLYPOINT> (*make)(std::string_view);
    const char* text;
    const char* message;
  } cases[] = {
      {[](std::string_view t) -> std::unique_ptr<TPOLYPOINT> { return TPOLYPOINT::CreateFromText(t); },
       "L,1,2,3", "POLYPOINT の形式が異なります"},
      {[](std::string_view t) -> std::unique_ptr<TPOLYPOINT> { return TPOLYLINE::CreateFromText(t); },
       "l,1,2,3,4,5", "POLYLINE の形式が異なります"},
      {[](std::string_view t) -> std::unique_ptr<TPOLYPOINT> { return TPOLYARC::CreateFromText(t); },
       "L,1,2,3,4,5", "POLYARC の形式が異なります"},
      {[](std::string_view t) -> std::unique_ptr<TPOLYPOINT> { return TPOLYARCR::CreateFromText(t); },
       "RR,1,2,3,4,5,6", "POLYARCR の形式が異なります"},
  };
  for (const auto& c : cases) {
    try {
      c.make(c.text);
      // Reached when nothing was thrown; without it a parser that accepts the text would pass
      // unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(ElementText, MissingOrMalformedNumbersThrow) {
  // In order: colour missing, colour empty, two values that are not finite, a fractional colour, a
  // wrong separator and an empty coordinate. "L,1;2,3,4,5,1" still has five fields after the
  // letter, so it must fail on the number "1;2" itself.
  for (const char* bad : {"L,1,2,3,4", "L,1,2,3,4,", "L,1,2,nan,4,1", "L,1,2,inf,4,1",
                          "L,1,2,3,4,1.5", "L,1;2,3,4,5,1", "L,,2,3,4,1"})
    EXPECT_THROW(TPOLYLINE::CreateFromText(bad), EConvertError) << bad;
  TFIGURE f;
  // "Lx" is not passed over like the unknown "X" in the next test: it is an error, even after a
  // good first piece.
  EXPECT_THROW(f.FromText("L,0,0,1,1,1:Lx,1,1,2,2,1"), EConvertError);
}

TEST(ElementText, FigureSkipsEmptyAndUnknownPieces) {
  TFIGURE f;
  // Two pieces remain, the line and the last point. The lower-case "p" counts as unknown and is
  // dropped without an error, as are the empty pieces between colons.
  f.FromText("::X,1,2:L,0,0,1,1,1::p,1,1,1:P,1,1,1:");
  ASSERT_EQ(f.Count(), 2);
  EXPECT_EQ(f.GetItem(1)->kind, TPolyKind::Point);
  // FromText replaces the contents instead of adding to them, so empty text empties the figure.
  f.FromText("");
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(f.ToText(), "");
}

TEST(Elements, CloneKeepsKindAndFieldsButNotTheMark) {
  TPOLYARC a(true, 4, 1, 2, 3, 4, 5, 6);
  // The mark is set so that a copy carrying it over would show; it does not appear in the text
  // compared below.
  a.mark = 1;
  auto c = a.Clone();
  ASSERT_EQ(c->kind, TPolyKind::Arc);
  EXPECT_EQ(c->mark, 0);
  EXPECT_EQ(c->ToText(), a.ToText());
  // Kind tests compare the exact class: an arc is no line for them.
  EXPECT_EQ(As<TPOLYLINE>(c.get()), nullptr);
  EXPECT_NE(As<TPOLYARC>(c.get()), nullptr);
}

TEST(Rotate, IdentityReturnsTheInputWhateverTheAngle) {
  TROTATE r;
  // Writing the fields directly leaves the rotation an identity, so the angle and centre set here
  // have no effect. The exact comparisons show that no sine or cosine rounding gets in.
  r.angle = 1.0;
  r.cx = 5;
  double x = 0, y = 0;
  r.RotatePoint(x, y, 3, 4, 2.0, 1, 1);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  r.SetAngle(kPi / 2);
  // Reset must cancel the quarter turn set just before; otherwise (7, 8) would come back turned.
  r.Reset();
  r.Rotate(x, y, 7, 8);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
}

TEST(Rotate, TurnsAboutTheCentreAndBack) {
  TROTATE r;
  // A quarter turn about (1, 1): the point (3, 1) lies (2, 0) from the centre, which turns into
  // (0, 2) and gives (1, 3). The output arguments come first in these calls.
  r.SetRotation(1, 1, kPi / 2);
  double x = 0, y = 0;
  r.Rotate(x, y, 3, 1);
  EXPECT_NEAR(x, 1, 1e-12);
  EXPECT_NEAR(y, 3, 1e-12);
  double bx = 0, by = 0;
  r.RotateBack(bx, by, x, y);
  EXPECT_NEAR(bx, 3, 1e-12);
  EXPECT_NEAR(by, 1, 1e-12);
  r.RotateInPlace(bx, by);
  EXPECT_NEAR(bx, 1, 1e-12);
  EXPECT_NEAR(by, 3, 1e-12);
}

TEST(Rotate, RotatedCircleKeepsItsShapeAndPlace) {
  // Regression: a rotated circle kept its centre to the left of the rotated
  // start point, so the circle moved.
  TROTATE r;
  r.SetRotation(0, 0, kPi / 2);
  TPOLYARCR c(2, 12, 0, 12, 0, 2);  // centre (10, 0)
  // The centre lies at x1 - r, so turning the start point alone would give (0, 12) and put the
  // centre at (-2, 12). Turning the centre (10, 0) to (0, 10) and rebuilding the start to its
  // right gives (2, 10).
  auto rc = c.RotatedCopy(r);
  auto* rr = As<TPOLYARCR>(rc.get());
  ASSERT_NE(rr, nullptr);
  EXPECT_NEAR(rr->CentreX(), 0, 1e-12);
  EXPECT_NEAR(rr->CentreY(), 10, 1e-12);
  EXPECT_NEAR(rr->x1, 2, 1e-12);  // still the rightmost point
  EXPECT_NEAR(rr->x2, rr->x1, 1e-12);
  EXPECT_NEAR(rr->y2, rr->y1, 1e-12);
  EXPECT_EQ(rr->r, 2);
}

TEST(Rotate, RotatedArcTurnsItsCentreWithIt) {
  TROTATE r;
  r.SetRotation(0, 0, kPi);
  // The arc runs from (6, 0) to (5, 1). Half a turn about the origin takes these to (-6, 0) and
  // (-5, -1), and the offset to the centre from (-1, 0) to (1, 0).
  TPOLYARC a = ArcOn(5, 0, 1, 0, 90, false);
  auto ra = a.RotatedCopy(r);
  auto* ar = As<TPOLYARC>(ra.get());
  EXPECT_NEAR(ar->CentreX(), -5, 1e-12);
  EXPECT_NEAR(ar->CentreY(), 0, 1e-12);
  EXPECT_NEAR(ar->x1, -6, 1e-12);
  EXPECT_NEAR(ar->y2, -1, 1e-12);
  // The first argument is the colour, so this point is (2, 0) with colour 1, not (1, 2); hence the
  // expected x of -2.
  auto rp = TPOLYPOINT(1, 2, 0).RotatedCopy(r);
  EXPECT_NEAR(rp->x1, -2, 1e-12);
  EXPECT_EQ(rp->x2, rp->x1);
}

TEST(IsNear, PointLineAndCircle) {
  // A point at the origin with colour 1: (0.3, 0.4) is exactly 0.5 away and passes, (0.3, 0.41) is
  // about 0.508 away and fails.
  EXPECT_TRUE(TPOLYPOINT(1, 0, 0).IsNear(0.3, 0.4, 0.5));
  EXPECT_FALSE(TPOLYPOINT(1, 0, 0).IsNear(0.3, 0.41, 0.5));
  EXPECT_TRUE(TPOLYLINE(1, 0, 0, 10, 0).IsNear(10.05, 0.05, 0.1));
  // The centre is (10, 0). A circle is near along its outline, not over its area, so its own
  // centre, 2 away from the line, is not near.
  TPOLYARCR c(1, 12, 0, 12, 0, 2);
  EXPECT_TRUE(c.IsNear(10, 2.05, 0.1));
  EXPECT_TRUE(c.IsNear(8, 0, 0.1));
  EXPECT_FALSE(c.IsNear(10, 0, 0.1));
}

TEST(IsNear, ArcsOnlyOnTheirSpanAndFullCirclesAllRound) {
  // The same quarter drawn both ways round; the direction must not change which points are near.
  TPOLYARC ccw = ArcOn(0, 0, 10, 0, 90, false);
  TPOLYARC cw = ArcOn(0, 0, 10, 90, 0, true);
  // Here the start angle 330 is greater than the end angle 30, so a plain test for start <= angle
  // <= end would reject angle 0, which lies in the middle of the span.
  TPOLYARC across0 = ArcOn(0, 0, 10, 330, 30, false);
  TPOLYARC across0_cw = ArcOn(0, 0, 10, 30, 330, true);
  // Equal ends mean a whole turn, not an arc of no length.
  TPOLYARC full_ccw = ArcOn(0, 0, 10, 45, 45, false);
  TPOLYARC full_cw = ArcOn(0, 0, 10, 45, 45, true);
  for (double deg : {10.0, 45.0, 80.0}) {
    double x = 10 * std::cos(Deg(deg)), y = 10 * std::sin(Deg(deg));
    EXPECT_TRUE(ccw.IsNear(x, y, 0.01)) << deg;
    EXPECT_TRUE(cw.IsNear(x, y, 0.01)) << deg;
  }
  for (double deg : {120.0, 200.0, 300.0}) {
    // These points lie on the circle but outside the quarter, so the distance to the centre alone
    // cannot decide.
    double x = 10 * std::cos(Deg(deg)), y = 10 * std::sin(Deg(deg));
    EXPECT_FALSE(ccw.IsNear(x, y, 0.01)) << deg;
    EXPECT_FALSE(cw.IsNear(x, y, 0.01)) << deg;
  }
  EXPECT_TRUE(across0.IsNear(10, 0, 0.01));
  EXPECT_TRUE(across0_cw.IsNear(10, 0, 0.01));
  EXPECT_FALSE(across0.IsNear(-10, 0, 0.01));
  EXPECT_FALSE(across0_cw.IsNear(-10, 0, 0.01));
  // Regression: a counter-clockwise full circle was near at its start angle only.
  for (double deg = 0; deg < 360; deg += 15) {
    double x = 10 * std::cos(Deg(deg)), y = 10 * std::sin(Deg(deg));
    EXPECT_TRUE(full_ccw.IsNear(x, y, 0.01)) << deg;
    EXPECT_TRUE(full_cw.IsNear(x, y, 0.01)) << deg;
  }
  EXPECT_FALSE(full_ccw.IsNear(0, 0, 0.01));
}

TEST(IsInsideRect, ClosedBoundsAndCircles) {
  // The bounds come as x minimum, x maximum, y minimum, y maximum, and a point on a bound counts
  // as inside.
  EXPECT_TRUE(TPOLYLINE(1, 0, 0, 10, 10).IsInsideRect(0, 10, 0, 10));
  EXPECT_FALSE(TPOLYLINE(1, 0, 0, 10, 10.001).IsInsideRect(0, 10, 0, 10));
  EXPECT_TRUE(TPOLYPOINT(1, 10, 0).IsInsideRect(0, 10, 0, 10));
  TPOLYARCR c(1, 1, 0, 1, 0, 0.5);
  // This circle spans just 0 to 1 in x and still is reported as not inside a far larger rectangle.
  // One such element makes the whole figure fail below.
  EXPECT_FALSE(c.IsInsideRect(-100, 100, -100, 100));
  TFIGURE f;
  f.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 1, 1));
  EXPECT_TRUE(FigureInsideRect(f, -100, 100, -100, 100));
  f.Add(c.Clone());
  EXPECT_FALSE(FigureInsideRect(f, -100, 100, -100, 100));
  // An empty figure has nothing that could stick out, so it is inside even a rectangle of no size.
  EXPECT_TRUE(FigureInsideRect(TFIGURE(), 0, 0, 0, 0));
}

TEST(IsInsideRect, ArcsAreTestedOverTheirWholeSpan) {
  // Regression: spans across angle 0 and full circles were tested at their
  // ends only. The rectangle stops at x = 9.9, short of the bulge at angle 0.
  TPOLYARC across0 = ArcOn(0, 0, 10, 330, 30, false);
  TPOLYARC across0_cw = ArcOn(0, 0, 10, 30, 330, true);
  // Both ends lie at x = 8.66, inside the limit of 9.9; the part that crosses it is the point (10,
  // 0) at angle 0.
  EXPECT_FALSE(across0.IsInsideRect(-20, 9.9, -20, 20));
  EXPECT_FALSE(across0_cw.IsInsideRect(-20, 9.9, -20, 20));
  EXPECT_TRUE(across0.IsInsideRect(-20, 10, -20, 20));
  // The same ends the other way round bulge to the left instead.
  TPOLYARC long_way = ArcOn(0, 0, 10, 30, 330, false);
  // Counter-clockwise from 30 to 330 passes 90, 180 and 270 degrees, so the arc reaches x = -10
  // and y = 10 and -10, but on the right no further than 8.66.
  EXPECT_TRUE(long_way.IsInsideRect(-10, 9.9, -10, 10));
  EXPECT_FALSE(long_way.IsInsideRect(-9.9, 9.9, -10, 10));
  TPOLYARC full = ArcOn(0, 0, 10, 90, 90, false);
  // The arc starts and ends at the top; what crosses -9.99 is the bottom point, half a turn away
  // from both ends.
  EXPECT_FALSE(full.IsInsideRect(-10, 10, -9.99, 10));
  EXPECT_TRUE(full.IsInsideRect(-10, 10, -10, 10));
}

// Every chord point lies on the circle and on the arc, the chain is joined,
// and it runs from the arc's start to its end.
void ExpectChordsFollow(const TFIGURE& f, const TPOLYARC& a) {
  // Last() below needs at least one element. A failed ASSERT leaves this helper but not the test
  // that called it.
  ASSERT_GT(f.Count(), 0);
  // The outer ends are compared exactly: they must be the arc's own values, not recomputed from
  // angles, or the chain would no longer meet its neighbours in a contour.
  EXPECT_EQ(f.GetItem(0)->x1, a.x1);
  EXPECT_EQ(f.GetItem(0)->y1, a.y1);
  EXPECT_EQ(f.Last()->x2, a.x2);
  EXPECT_EQ(f.Last()->y2, a.y2);
  for (int i = 0; i < f.Count(); ++i) {
    const TPOLYPOINT* e = f.GetItem(i);
    EXPECT_EQ(e->kind, TPolyKind::Line);
    EXPECT_EQ(e->colour, a.colour);
    EXPECT_NEAR(Distance(e->x2, e->y2, a.CentreX(), a.CentreY()), a.Radius(), 1e-9);
    EXPECT_TRUE(a.IsNear(e->x2, e->y2, 1e-6)) << i;
    if (i > 0) {
      EXPECT_EQ(e->x1, f.GetItem(i - 1)->x2);
      EXPECT_EQ(e->y1, f.GetItem(i - 1)->y2);
    }
  }
}

TEST(Chords, TenDegreeStepsAndAShortLastChord) {
  TPOLYARC a = ArcOn(1, 2, 5, 10, 105, false, 9);
  TFIGURE f;
  f.AddArcAsChords(a);
  // The span is 95 degrees: nine chords of ten degrees and one of five.
  ASSERT_EQ(f.Count(), 10);
  ExpectChordsFollow(f, a);
  // A chord of angle t on radius r is 2 r sin(t / 2) long: about 0.872 for ten degrees and 0.436
  // for five.
  double ten = 2 * 5 * std::sin(Deg(5)), five = 2 * 5 * std::sin(Deg(2.5));
  for (int i = 0; i < 9; ++i) {
    const TPOLYPOINT* e = f.GetItem(i);
    EXPECT_NEAR(Distance(e->x1, e->y1, e->x2, e->y2), ten, 1e-9);
  }
  EXPECT_NEAR(Distance(f.Last()->x1, f.Last()->y1, f.Last()->x2, f.Last()->y2), five, 1e-9);

  TPOLYARC exact = ArcOn(0, 0, 5, 0, 90, false);
  TFIGURE g;
  g.AddArcAsChords(exact);
  EXPECT_EQ(g.Count(), 9);  // no sliver at an exact multiple of ten degrees
}

TEST(Chords, FullCirclesAndSpansAcrossZeroRunFromTheirStart) {
  // Regression: full circles were swept from angle 0 or 2 pi, not their start.
  for (bool cw : {false, true}) {
    // The centre is the origin. Ten degrees from the top, x is -0.868 counter-clockwise and 0.868
    // clockwise, which the sign factor below folds into one comparison.
    TPOLYARC full(cw, 2, 0, 5, 0, 5, 0, -5);  // starts at the top
    TFIGURE f;
    f.AddArcAsChords(full);
    EXPECT_EQ(f.Count(), 36);
    ExpectChordsFollow(f, full);
    // The first step goes the arc's way round.
    EXPECT_LT(f.GetItem(0)->x2 * (cw ? -1 : 1), 0);
  }
  TPOLYARC across0 = ArcOn(0, 0, 10, 330, 30, false);
  TFIGURE f;
  f.AddArcAsChords(across0);
  // The span is 60 degrees through angle 0, not the 300 degrees of the other way round.
  EXPECT_EQ(f.Count(), 6);
  ExpectChordsFollow(f, across0);
  TPOLYARC across0_cw = ArcOn(0, 0, 10, 30, 330, true);
  TFIGURE g;
  g.AddArcAsChords(across0_cw);
  EXPECT_EQ(g.Count(), 6);
  ExpectChordsFollow(g, across0_cw);
}

TEST(Figure, CloneWithChordsReplacesOnlyArcs) {
  TFIGURE f;
  f.Add(std::make_unique<TPOLYLINE>(1, -5, 0, 5, 0));
  f.Add(std::make_unique<TPOLYARC>(ArcOn(0, 0, 5, 0, 180, false)));
  auto g = f.CloneWithChords();
  // The line is kept as it is, and the half circle becomes 180 / 10 = 18 chords.
  ASSERT_EQ(g->Count(), 1 + 18);
  EXPECT_EQ(g->GetItem(0)->ToText(), f.GetItem(0)->ToText());
  auto h = f.Clone();
  EXPECT_EQ(h->ToText(), f.ToText());
  EXPECT_FALSE(h->offsetFailed);
}

TEST(Figure, ReverseRunsBackwardsAndDropsInnerPoints) {
  TFIGURE f;
  f.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 10, 0));
  // The arc runs from (10, 0) up to (10, 10), where the point sits. Reversed, the arc comes first
  // and the line last, and the point is left out.
  f.Add(std::make_unique<TPOLYARC>(ArcOn(10, 5, 5, 270, 90, false, 2)));
  f.Add(std::make_unique<TPOLYPOINT>(3, 10, 10));
  auto r = ReverseFigure(f);
  ASSERT_EQ(r->Count(), 2);
  auto* a = As<TPOLYARC>(r->GetItem(0));
  ASSERT_NE(a, nullptr);
  // Swapping the ends alone would describe the other half of the circle, so the direction flips
  // too. The centre offset must be taken from the new start: (0, 5) becomes (0, -5).
  EXPECT_TRUE(a->clockwise);
  EXPECT_NEAR(a->x1, 10, 1e-12);
  EXPECT_NEAR(a->y1, 10, 1e-12);
  EXPECT_NEAR(a->CentreX(), 10, 1e-12);
  EXPECT_NEAR(a->CentreY(), 5, 1e-12);
  EXPECT_NEAR(a->x2, 10, 1e-12);
  EXPECT_NEAR(a->y2, 0, 1e-12);
  EXPECT_EQ(r->GetItem(1)->ToText(), "L,10.000,0.000,0.000,0.000,1");

  TFIGURE lone;
  lone.Add(std::make_unique<TPOLYPOINT>(3, 1, 2));
  // A point that is the whole figure is kept, so reversing does not leave the figure empty.
  EXPECT_EQ(ReverseFigure(lone)->ToText(), "P,1.000,2.000,3");
  TFIGURE circle;
  // The two ends differ here just to make their exchange visible in the text.
  circle.Add(std::make_unique<TPOLYARCR>(1, 1, 2, 3, 4, 1));
  EXPECT_EQ(ReverseFigure(circle)->ToText(), "R,3.000,4.000,1.000,2.000,1.000,1");
}

TEST(Figure, CentreAndExtremes) {
  TFIGURE f;
  // The value -99 shows whether the outputs were written: for an empty figure they keep what the
  // caller put in.
  double x = -99, y = -99;
  FigureCentre(f, x, y);
  FigureMaxXMaxY(f, x, y);
  EXPECT_EQ(x, -99);
  f.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 4, -2));
  f.Add(std::make_unique<TPOLYLINE>(1, 4, -2, 2, 6));
  FigureCentre(f, x, y);
  // (2, -1) is the midpoint of the first line; the middle of the bounding box would be (2, 2).
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, -1);
  FigureMaxXMaxY(f, x, y);
  // The two extremes are found independently, so (4, 6) need not be a point of the figure.
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 6);
  FigureMinXMinY(f, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -2);
  FigureMaxXMinY(f, x, y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, -2);
  FigureMinXMaxY(f, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 6);

  TFIGURE arc;
  arc.Add(std::make_unique<TPOLYARC>(ArcOn(3, 4, 1, 0, 90, false)));
  FigureCentre(arc, x, y);
  // For an arc or a circle the answer is the centre of its circle, not the middle between its
  // ends.
  EXPECT_NEAR(x, 3, 1e-12);
  EXPECT_NEAR(y, 4, 1e-12);
  TFIGURE circle;
  circle.Add(std::make_unique<TPOLYARCR>(1, 6, 1, 6, 1, 2));
  FigureCentre(circle, x, y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 1);

  // (3, 2) is the midpoint of the second line; (3, 3) is about 0.24 away from it.
  EXPECT_TRUE(FigureIsNear(f, 3, 2, 0.01));
  EXPECT_FALSE(FigureIsNear(f, 3, 3, 0.01));
}

TEST(Figure, ListsCloneDeeplyAndCheckIndexes) {
  TFIGURES list;
  auto f = std::make_unique<TFIGURE>();
  f->Add(std::make_unique<TPOLYLINE>(1, 0, 0, 1, 1));
  list.Add(std::move(f));
  auto copy = list.Clone();
  ASSERT_EQ(copy->Count(), 1);
  // Different addresses with equal text: the copy owns its figures and can be changed without
  // touching the original.
  EXPECT_NE(copy->GetItem(0), list.GetItem(0));
  EXPECT_EQ(copy->GetItem(0)->ToText(), list.GetItem(0)->ToText());
  EXPECT_THROW(list.GetItem(1), EListError);
  EXPECT_THROW(list.GetItem(0)->GetItem(1), EListError);
}

}  // namespace
