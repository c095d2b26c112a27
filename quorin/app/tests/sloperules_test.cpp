// The slope and face-cut rules: the step/angle relations and clamps, the
// end depth against the pass builder, and the preview's strokes (and its
// empty and flat contours).
#include "quorin/app/sloperules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorin/app/tests/ruletables.h"
#include "quorin/geometry/slopepass.h"
#include "quorin/model/polyitem.h"

namespace {

TEST(SlopeRelations, AnglesAndSteps) {
  EXPECT_NEAR(SlopeAngleFromSteps(1, 1), 45, 1e-12);
  EXPECT_NEAR(SlopeAngleFromSteps(1, -1), 45, 1e-12);  // the sign of z does not matter
  // The arctangent of 1 / 0.0009 would be about 89.95; an xy step this small counts as vertical
  // and gives exactly 90.
  EXPECT_EQ(SlopeAngleFromSteps(0.0009, 1), 90);
  EXPECT_NEAR(SlopeXYFromAngle(30, 1), 1.7320508, 1e-6);
  EXPECT_NEAR(SlopeZFromAngle(45, 2), 2, 1e-12);
  EXPECT_NEAR(SlopeXYFromAngle(0, 1), 1000, 1e-9);  // tan 0 stands in as 0.001
}

TEST(SlopeRelations, NumberTextAndShapeTable) {
  // Unfinished input such as "-" or "." passes here so that it can be typed, although
  // TSlopeEditor::Edit does not take it as a value.
  for (const char* ok : {"1", "-1.5", "+.5", ".", "-", ""}) EXPECT_TRUE(SlopeNumberText(ok)) << ok;
  for (const char* bad : {"1.2.3", "1e3", "a", " 1", "1-"}) EXPECT_FALSE(SlopeNumberText(bad)) << bad;
  for (int i = 0; i < kSlopeShapeCount; ++i) EXPECT_EQ(SlopeIndexOfShape(SlopeShapeOfIndex(i)), i);
  EXPECT_EQ(SlopeIndexOfShape(7), -1);
  EXPECT_EQ(SlopeIndexOfShape(-3), -1);
}

TEST(SlopeEditor, EditsClampAndDeriveTheCheckedValue) {
  struct Case {
    // The checked value is the one derived from the other two. A typed angle is held to 0.1 to
    // 89.9 and a typed step to at least 0.001, so angle 0 becomes 0.1 and XY 1 / tan(0.1) =
    // 572.957. A derived angle is not held to that range: XY 0.001 with Z 1 gives 89.943. Text
    // that is not taken leaves all three values as they were.
    int checked;
    TSlopeEditor::Field field;
    const char* text;
    bool taken;
    double xy, z, angle;
  } cases[] = {
      {TSlopeEditor::kXY, TSlopeEditor::kFieldAngle, "30", true, 1.7320508, 1, 30},
      {TSlopeEditor::kZ, TSlopeEditor::kFieldAngle, "60", true, 1, 1.7320508, 60},
      {TSlopeEditor::kAngle, TSlopeEditor::kFieldXY, "2", true, 2, 1, 26.5650512},
      {TSlopeEditor::kXY, TSlopeEditor::kFieldAngle, "0", true, 572.9572134, 1, 0.1},
      {TSlopeEditor::kZ, TSlopeEditor::kFieldAngle, "90", true, 1, std::tan(89.9 / 180 * kPi), 89.9},
      {TSlopeEditor::kAngle, TSlopeEditor::kFieldXY, "0", true, 0.001, 1, 89.9427042},
      {TSlopeEditor::kAngle, TSlopeEditor::kFieldZ, "-5", true, 1, 0.001, 0.0572958},
      {TSlopeEditor::kAngle, TSlopeEditor::kFieldZ, "", false, 1, 1, 45},
      {TSlopeEditor::kXY, TSlopeEditor::kFieldAngle, "-", false, 1, 1, 45},
      {TSlopeEditor::kXY, TSlopeEditor::kFieldAngle, ".", false, 1, 1, 45},
      {TSlopeEditor::kAngle, TSlopeEditor::kFieldXY, "1.2.3", false, 1, 1, 45},
      {TSlopeEditor::kAngle, TSlopeEditor::kFieldXY, "2mm", false, 1, 1, 45},
  };
  for (const Case& c : cases) {
    // Each row starts from a new item with both steps 1, hence 45 degrees, so no edit carries over
    // to the next row.
    auto item = SlopeSampleItem(SlopeCondition());
    TSlopeEditor ed(*item);
    ed.SetChecked(c.checked);
    EXPECT_EQ(ed.Edit(c.field, c.text), c.taken) << c.text;
    EXPECT_NEAR(ed.Condition().slopexystep, c.xy, 1e-6) << c.text;
    EXPECT_NEAR(ed.Condition().slopezstep, c.z, 1e-6) << c.text;
    EXPECT_NEAR(ed.Angle(), c.angle, 1e-6) << c.text;
  }
}

TEST(SlopeEditor, TheAngleTypedStaysWhenAStepIsDerivedFromIt) {
  auto item = SlopeSampleItem(SlopeCondition());
  TSlopeEditor ed(*item);
  ed.SetChecked(TSlopeEditor::kXY);
  ed.Edit(TSlopeEditor::kFieldAngle, "30");
  EXPECT_EQ(ed.XYText(), "1.732");
  // XY becomes 2 / tan(30) = 3.464. Were the angle worked out again from the steps, Z 2 over XY
  // 1.732 would turn it into about 49.1.
  ed.Edit(TSlopeEditor::kFieldZ, "2");  // the angle holds, XY follows
  EXPECT_EQ(ed.XYText(), "3.464");
  EXPECT_EQ(ed.AngleText(), "30.000");
}

TEST(SlopeEditor, ArcModeDerivesNothingAndShowsRadiusAndZStep) {
  auto item = SlopeSampleItem(SlopeCondition());
  TSlopeEditor ed(*item);
  ed.SetChecked(TSlopeEditor::kZ);
  auto k = ed.GetControls();
  // The checked value is derived, so its own edit is the disabled one.
  EXPECT_TRUE(k.xy_enabled && !k.z_enabled && k.angle_enabled);
  EXPECT_FALSE(k.arcr_visible || k.depthstep_visible);
  EXPECT_STREQ(k.radio3_text, "角度");

  ed.SetArc(true);
  // The earlier k is a copy of the state, so it has to be fetched again after the mode changes.
  k = ed.GetControls();
  EXPECT_FALSE(k.xy_visible || k.z_visible || k.angle_visible || k.radio1_visible);
  EXPECT_TRUE(k.arcr_visible && k.depthstep_visible);
  EXPECT_FALSE(k.radio2_enabled || k.radio3_enabled);
  EXPECT_STREQ(k.radio3_text, "半径");
  EXPECT_TRUE(ed.Edit(TSlopeEditor::kFieldXY, "3"));
  // Z was checked before arc mode; deriving it at 45 degrees would have made it 3.
  EXPECT_EQ(ed.Condition().slopezstep, 1);  // not derived
  EXPECT_TRUE(ed.Edit(TSlopeEditor::kFieldArcR, "0"));
  EXPECT_EQ(ed.Condition().sloperadius, kSlopeMinStep);

  ed.SetArc(false);  // leaving arc mode checks "角度"
  EXPECT_EQ(ed.Checked(), TSlopeEditor::kAngle);
  // The angle is now the derived value, so its edit is closed; the Z choice made before arc mode
  // does not come back.
  EXPECT_FALSE(ed.GetControls().angle_enabled);
}

TEST(SlopeEditor, ShapeOutsideTheTableIsKept) {
  TCUTCONDITION c = SlopeCondition();
  c.slopeshape = 7;
  auto item = SlopeSampleItem(c);
  TSlopeEditor ed(*item);
  // Selecting the extra entry must not write a shape, or a number the table does not know would be
  // lost; a real entry such as index 1 does replace it.
  ed.SetShapeIndex(6);  // the extra entry that shows the number
  EXPECT_EQ(ed.Condition().slopeshape, 7);
  ed.SetShapeIndex(1);
  EXPECT_EQ(ed.Condition().slopeshape, -2);
}

// The end depth must be the depth the pass builder gives the last pass.
TEST(SlopeEndDepth, MatchesTheLastBuiltPass) {
  struct Case {
    int shape;
    bool layered, arc, zbystep;
    double xy, z, radius;
  } cases[] = {
      {-1, false, false, false, 1, 1, 0},   {-2, false, false, false, 1, 0.7, 0},
      {0, false, false, false, 0.5, 0.25, 0}, {3, true, false, false, 1, 1, 0},
      {-2, true, false, false, 0.3, 0.4, 0}, {-1, false, true, false, 0.5, 1, 6},
      {2, false, true, true, 0.5, 1, 4},     {-2, false, true, false, 1, 1, 3},
  };
  for (const Case& k : cases) {
    TCUTCONDITION c = SlopeCondition();
    // A start depth other than 0 makes an end depth that forgets the offset show up.
    c.beginzpos = 0.5;
    c.slopeshape = k.shape;
    c.slopelayered = k.layered;
    c.slopearc = k.arc;
    c.slopezbystep = k.zbystep;
    c.slopexystep = k.xy;
    c.slopezstep = k.z;
    c.sloperadius = k.radius;
    auto item = SlopeSampleItem(c);
    const int n = SlopePassCount(*item);
    // The last pass is n - 1, so a count of 0 would ask the builder for pass -1; the assertion
    // stops before that.
    ASSERT_GT(n, 0) << k.shape;
    TFIGURE f;
    // Starts at a value that is no expected depth, so a builder that leaves z unwritten does not
    // match by chance.
    double z = -1;
    BuildSlopePasses(*item, n - 1, f, z);
    EXPECT_NEAR(SlopeEndDepth(*item), z, 1e-12) << k.shape << " layered " << k.layered << " arc " << k.arc;
  }
  // A shape outside the table gives an end depth of 0, not the start depth or the full depth.
  TCUTCONDITION bad = SlopeCondition();
  bad.slopeshape = 9;
  auto item = SlopeSampleItem(bad);
  EXPECT_EQ(SlopeEndDepth(*item), 0);
  TSlopeEditor ed(*item);
  EXPECT_EQ(ed.EndDepthText(), "0.000");
}

// ---- preview ---------------------------------------------------------------

double Length(const TSlopeStroke& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

TEST(SlopePreview, SquareMapsIntoTheBoxWithAMargin) {
  auto item = SlopeSampleItem(SlopeCondition());
  TSlopePreview p;
  p.Prepare(*item, 200, 200);
  ASSERT_TRUE(p.Drawable());
  // A margin of 8 on each side leaves 200 - 16 = 184 pixels for 10 units, hence 18.4. Y is turned
  // over, so the origin lands at the bottom left, 8 and 192.
  EXPECT_NEAR(p.Scale(), 18.4, 1e-12);
  int x, y;
  p.Map(0, 0, x, y);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 192);
  p.Map(10, 10, x, y);
  EXPECT_EQ(x, 192);
  EXPECT_EQ(y, 8);
}

TEST(SlopePreview, UpShapeDrawsFourArrowsFromTheMiddleOut) {
  auto item = SlopeSampleItem(SlopeCondition());  // "▲"
  TSlopePreview p;
  p.Prepare(*item, 200, 200);
  const auto arrows = p.Arrows(*item);
  // Each arrow is three strokes in a row, the shaft and then two head lines, so arrow n starts at
  // index 3n and four arrows make 12.
  ASSERT_EQ(arrows.size(), 12u);
  // Side middles of the square, elements 0 to 3.
  const int tips[4][2] = {{8, 100}, {100, 8}, {192, 100}, {100, 192}};
  for (int n = 0; n < 4; ++n) {
    const TSlopeStroke& shaft = arrows[static_cast<std::size_t>(3 * n)];
    EXPECT_EQ(shaft.x1, 100);
    EXPECT_EQ(shaft.y1, 100);
    EXPECT_EQ(shaft.x2, tips[n][0]);
    EXPECT_EQ(shaft.y2, tips[n][1]);
    for (int h = 1; h <= 2; ++h) {
      const TSlopeStroke& head = arrows[static_cast<std::size_t>(3 * n + h)];
      EXPECT_EQ(head.x1, shaft.x2);
      EXPECT_EQ(head.y1, shaft.y2);
      // Head lines are 16 pixels long; the tolerance leaves room for rounding to whole pixels.
      EXPECT_NEAR(Length(head), 16, 1.5);
      // The head opens back toward the tail.
      EXPECT_LT(std::hypot(head.x2 - shaft.x1, head.y2 - shaft.y1), Length(shaft));
    }
  }
  // Arrows reads the shape from the item at each call, so a new shape needs no new Prepare while
  // the contour stays the same.
  item->condition.slopeshape = -1;  // "▼": the same arrows the other way
  const auto down = p.Arrows(*item);
  ASSERT_EQ(down.size(), 12u);
  EXPECT_EQ(down[0].x1, 8);
  EXPECT_EQ(down[0].x2, 100);
  item->condition.slopeshape = 2;  // one side
  EXPECT_EQ(p.Arrows(*item).size(), 3u);
  item->condition.slopeshape = 7;  // not a shape
  EXPECT_TRUE(p.Arrows(*item).empty());
}

TEST(SlopePreview, ThreeElementsDrawNoArrows) {
  auto item = SlopeSampleItem(SlopeCondition());
  // The element is taken out of both contours so that working and source keep matching.
  item->working.DeleteItem(3);
  item->source.DeleteItem(3);
  TSlopePreview p;
  p.Prepare(*item, 200, 200);
  EXPECT_TRUE(p.Arrows(*item).empty());
  // With no arrows, what remains is one stroke for each element of the contour.
  EXPECT_EQ(p.Strokes(*item).size(), 3u);
}

TEST(SlopePreview, ContoursWithoutExtentDrawNothingOrKeepAFiniteScale) {
  // One preview serves all the contours, so each Prepare must replace the earlier result; the
  // small box below has to turn Drawable off again after a drawable contour.
  TSlopePreview p;
  TPOLYITEM empty;
  p.Prepare(empty, 200, 200);
  EXPECT_FALSE(p.Drawable());
  EXPECT_TRUE(p.Strokes(empty).empty());

  TPOLYITEM dot;
  dot.working.Add(std::make_unique<TPOLYLINE>(0, 3, 3, 3, 3));
  p.Prepare(dot, 200, 200);
  // A single point has neither width nor height, so there is no extent to divide by and no scale.
  EXPECT_FALSE(p.Drawable());

  TPOLYITEM vertical;  // no width: the height alone gives the scale
  vertical.working.Add(std::make_unique<TPOLYLINE>(0, 5, 0, 5, 10));
  p.Prepare(vertical, 200, 200);
  ASSERT_TRUE(p.Drawable());
  EXPECT_NEAR(p.Scale(), 18.4, 1e-12);
  const auto s = p.Strokes(vertical);
  ASSERT_EQ(s.size(), 1u);
  // A contour without width is centred, 200 / 2 = 100, while its height still runs from margin to
  // margin.
  EXPECT_EQ(s[0].x1, 100);
  EXPECT_EQ(s[0].y1, 192);

  auto square = SlopeSampleItem(SlopeCondition());
  // The margins alone need 16 pixels, which leaves 10 - 16 = -6.
  p.Prepare(*square, 10, 10);  // no room inside the margin
  EXPECT_FALSE(p.Drawable());

  TPOLYITEM wild;  // a non-finite point is left out of the box
  wild.working.Add(std::make_unique<TPOLYLINE>(0, 0, 0, 10, 0));
  wild.working.Add(std::make_unique<TPOLYLINE>(0, 10, 0, NAN, INFINITY));
  wild.working.Add(std::make_unique<TPOLYLINE>(0, 0, 10, 0, 0));
  p.Prepare(wild, 200, 200);
  ASSERT_TRUE(p.Drawable());
  // The finite points still span 10 by 10, so the scale stays usable; the wide bounds only demand
  // that the bad point does not throw strokes far off the panel.
  for (const TSlopeStroke& k : p.Strokes(wild)) {
    EXPECT_GE(k.x2, -200);
    EXPECT_LE(k.x2, 400);
  }
}

TEST(SlopePreview, ArcsWidenTheBox) {
  TPOLYITEM circle;
  circle.working.Add(std::make_unique<TPOLYARC>(true, 0, 10, 0, 10, 0, -10, 0));  // centre 0,0 r 10
  TSlopePreview p;
  p.Prepare(circle, 200, 200);
  ASSERT_TRUE(p.Drawable());
  // Radius 10 makes the box 20 across, so the 184 pixels inside the margins give 9.2 per unit,
  // half the scale of the 10-unit square.
  EXPECT_NEAR(p.Scale(), 184.0 / 20, 1e-12);
}

}  // namespace
