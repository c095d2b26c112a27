// The contour cutter: pass depths, open-contour alternation, drill hits,
// helical bores, polyline batches and the arc direction under mirror and
// reversal.
#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "quorin/machining/tests/gcode_fixture.h"
#include "quorin/geometry/toolpath.h"

using namespace gcode_test;

namespace {

// Runs the contour cutter against a recording log and compares the logged calls with fixed
// strings. The tests build a figure, call Begin on a fresh CutterRun, then CutContour, PolyBatch
// or ArcTo on its g, and read the outcome from its log or from g itself. Cutting heights in the
// log are 10 plus the depth, so a depth of 0.25 shows as 10.250. The virtual clock is declared
// before the scope that points to it, so it is destroyed after that scope.
class ContourCutter : public ::testing::Test {
 protected:
  plat::VirtualClock clock;
  plat::ScopedClock scoped{&clock};
};

// Copies the condition out of an item made by PathItem, because the item is freed on return. Only
// these four values change, so the feeds and the other heights are the same for each caller. A
// speed of 0 selects the default speed.
TCUTCONDITION Cond(double begin, double depth, double step, std::int32_t rpm = 1000) {
  auto item = PathItem(kCutInside, TFIGURE());
  TCUTCONDITION c = item->condition;
  c.beginzpos = begin;
  c.depth = depth;
  c.zstep = step;
  c.spinspeed = rpm;
  return c;
}

}  // namespace

TEST_F(ContourCutter, PassDepths) {
  struct Case {
    const char* name;
    double begin, depth, step;
    std::vector<std::string> zs;
  };
  // With begin 0, depth 0.25 and step 0.1 the passes lie at 0, 0.1 and 0.2; the next would be 0.3
  // and is held at 0.25. A start below the depth, or a step that cannot make progress, must give
  // one pass at the depth itself, not an endless loop and not a pass at the start height.
  const Case cases[] = {
      {"steps and a last pass at the depth",
       0.0,
       0.25,
       0.1,
       {"10.000", "10.100", "10.200", "10.250"}},
      {"start deeper than the depth", 0.5, 0.2, 0.1, {"10.200"}},
      {"zero step", 0.0, 0.3, 0.0, {"10.300"}},
      {"negative step", 0.0, 0.3, -0.1, {"10.300"}},
      {"step below one micrometre", 0.0, 0.3, 0.0004, {"10.300"}},
  };
  for (const Case& k : cases) {
    CutterRun run;
    run.Begin();
    EXPECT_TRUE(
        run.g.CutContour(0, Cond(k.begin, k.depth, k.step), *Square(0, 0, 10), true, 1000, false))
        << k.name;
    EXPECT_EQ(Zs(*run.log), k.zs) << k.name;
    // One polyline run for each pass: a pass is neither split nor joined with the next.
    EXPECT_EQ(run.log->With("PolyRun").size(), k.zs.size()) << k.name;
  }
}

TEST_F(ContourCutter, ClosedContourPlungesInPlaceUnlessTheItemUsesTheDefaultSpeed) {
  // Depth 0.25 with step 0.1 gives four passes at either speed, so the two expected lists differ
  // only in how the tool gets from one pass to the next.
  for (std::int32_t rpm : {1000, 0}) {
    CutterRun run;
    run.Begin();
    ASSERT_TRUE(run.g.CutContour(0, Cond(0, 0.25, 0.1, rpm), *Square(0, 0, 10), true, rpm, false));
    const auto moves = run.log->With("MoveZ");
    // First lift to the top and the descent; with speed 0 every later pass
    // lifts to the move Z and descends again (0.5 mm above the pass).
    if (rpm != 0) {
      EXPECT_EQ(moves, (std::vector<std::string>{"MoveZ 0.000", "MoveZ 10.000"}));
    } else {
      EXPECT_EQ(moves, (std::vector<std::string>{"MoveZ 0.000", "MoveZ 10.000", "MoveZ 5.000",
                                                 "MoveZ 10.000", "MoveZ 5.000", "MoveZ 10.000",
                                                 "MoveZ 5.000", "MoveZ 10.000"}));
    }
    // A closed contour ends where it began, so the later passes need no travel in X and Y, even
    // when the tool was lifted between them.
    EXPECT_EQ(run.log->With("MoveXY").size(), 1u);
  }
}

TEST_F(ContourCutter, OpenContourAlternatesAndEachPassStartsWhereTheLastEnded) {
  CutterRun run;
  run.Begin();
  TFIGURE open;
  // The end at (10, 5) is not the start at (0, 0), which is what makes the contour open.
  open.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 10, 0));
  open.Add(std::make_unique<TPOLYLINE>(1, 10, 0, 10, 5));
  ASSERT_TRUE(run.g.CutContour(0, Cond(0, 0.2, 0.1), open, true, 1000, false));
  const std::vector<std::string> want = {
      "PolyPoint 10.000 0.000 600.000", "PolyPoint 10.000 5.000 600.000",   // forward
      "PolyPoint 10.000 0.000 600.000", "PolyPoint 0.000 0.000 600.000",    // backward
      "PolyPoint 10.000 0.000 600.000", "PolyPoint 10.000 5.000 600.000"};  // forward
  EXPECT_EQ(run.log->With("PolyPoint"), want);
  // Reversing every second pass saves the way back: the only travel is the one to the first start
  // point.
  EXPECT_EQ(run.log->With("MoveXY"), std::vector<std::string>{"MoveXY 0.000 0.000"});
  EXPECT_EQ(Zs(*run.log), (std::vector<std::string>{"10.000", "10.100", "10.200"}));
}

TEST_F(ContourCutter, FinishingIsOnePassAtTheDepthWithTheFinishingFeeds) {
  CutterRun run;
  run.Begin();
  TFIGURE f;
  f.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 4, 0));
  f.Add(std::make_unique<TPOLYARC>(true, 1, 4, 0, 0, 0, -2, 0));  // back to the start
  ASSERT_TRUE(run.g.CutContour(0, Cond(0, 0.3, 0.1), f, true, 1000, true));
  EXPECT_EQ(Zs(*run.log), std::vector<std::string>{"10.300"});
  // The line is cut at 300 and the arc at 250, where the roughing passes in the other tests use
  // 600 and 500.
  EXPECT_EQ(run.log->With("PolyPoint"), std::vector<std::string>{"PolyPoint 4.000 0.000 300.000"});
  EXPECT_EQ(run.log->With("PolyArcCW"),
            std::vector<std::string>{"PolyArcCW 0.000 0.000 -2.000 0.000 250.000"});
}

// The figure's first element decides: with a point in front, the line after it is not cut at all.
TEST_F(ContourCutter, APointFirstIsDrilledAndNothingInAFinishingPass) {
  TFIGURE f;
  f.Add(std::make_unique<TPOLYPOINT>(1, 3.0, 4.0));
  f.Add(std::make_unique<TPOLYLINE>(1, 3, 4, 9, 9));
  {
    CutterRun run;
    run.Begin();
    ASSERT_TRUE(run.g.CutContour(0, Cond(0, 1.5, 0.5), f, true, 1000, false));
    // The step of 0.5 is not used for drilling. After the rapid move to 10.000 a single feed move
    // at 100 goes straight down to 11.500, which is 10 plus the depth 1.5.
    const std::vector<std::string> want = {"MoveZ 0.000", "MoveXY 3.000 4.000", "SpindleSpeed 1000",
                                           "MoveZ 10.000", "LineZ 11.500 100.000"};
    EXPECT_EQ(run.log->Calls(), want);
  }
  {
    CutterRun run;
    run.Begin();
    ASSERT_TRUE(run.g.CutContour(0, Cond(0, 1.5, 0.5), f, true, 1000, true));
    // The hole already has its full depth after the first run, so a finishing pass must not even
    // move to it.
    EXPECT_TRUE(run.log->Calls().empty());
  }
}

TEST_F(ContourCutter, AFullCircleIsBoredAsOneHelixWithAFlatBottomTurn) {
  struct Case {
    double step;
    bool mirror;
    const char* helix;
  };
  // The helix ends at 11.500 and sinks by the step on each turn, so 0.5 takes three turns for the
  // depth of 1.5. A zero step is replaced by the whole 1.5. Under mirror the centre offset changes
  // sign, while the turn stays clockwise.
  const Case cases[] = {
      {0.5, false, "HelixCW 010 -2.000 0.000 11.500 0.500 500.000"},
      {0.5, true, "HelixCW 010 2.000 0.000 11.500 0.500 500.000"},
      // A step that never reaches the depth: one turn down to it.
      {0.0, false, "HelixCW 010 -2.000 0.000 11.500 1.500 500.000"},
  };
  for (const Case& k : cases) {
    CutterRun run(k.mirror);
    run.Begin();
    TFIGURE circle;
    // Start and end are both (7, 5), which makes a full circle of radius 2 about (5, 5).
    circle.Add(std::make_unique<TPOLYARC>(true, 1, 7, 5, 7, 5, -2, 0));
    ASSERT_TRUE(run.g.CutContour(0, Cond(0, 1.5, k.step), circle, true, 1000, false));
    EXPECT_EQ(run.log->With("Helix"), std::vector<std::string>{k.helix});
    EXPECT_TRUE(run.log->With("PolyBegin").empty());
  }
  // Without the helix (a finishing pass) the circle is a contour.
  CutterRun run;
  run.Begin();
  TFIGURE circle;
  circle.Add(std::make_unique<TPOLYARC>(true, 1, 7, 5, 7, 5, -2, 0));
  // With the fourth argument false the circle goes through the ordinary passes at 0, 0.5, 1.0 and
  // 1.5, hence the four arcs below.
  ASSERT_TRUE(run.g.CutContour(0, Cond(0, 1.5, 0.5), circle, false, 1000, false));
  EXPECT_TRUE(run.log->With("Helix").empty());
  EXPECT_EQ(run.log->With("PolyArcCW").size(), 4u);
}

TEST_F(ContourCutter, ABatchIsOnePolylineAndACircleSplitsIt) {
  CutterRun run;
  run.Begin();
  TFIGURE f;
  double x = 0;
  // Even k adds a line and odd k an arc: 12 of each, and the closing line makes 25 elements.
  for (int k = 0; k < 24; ++k, x += 1)
    if (k % 2)
      f.Add(std::make_unique<TPOLYARC>(false, 1, x, 0, x + 1, 0, 0.5, 0));
    else
      f.Add(std::make_unique<TPOLYLINE>(1, x, 0, x + 1, 0));
  f.Add(std::make_unique<TPOLYLINE>(1, x, 0, 0, 0));
  ASSERT_TRUE(run.g.PolyBatch(3, f, false, 600, 500));
  const auto calls = run.log->Calls();
  // The 25 elements stand between one PolyBegin and one PolyRun, which gives 27 calls.
  ASSERT_EQ(calls.size(), 27u);
  EXPECT_EQ(calls.front(), "PolyBegin 25");
  EXPECT_EQ(calls.back(), "PolyRun");
  EXPECT_EQ(run.log->With("PolyPoint").size(), 13u);
  EXPECT_EQ(run.log->With("PolyArcCCW").size(), 12u);

  CutterRun split;
  split.Begin();
  TFIGURE g;
  g.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 2, 0));
  // Equal end points with a radius make a full circle. The polyline before it has to be run first,
  // then a new one opens with the circle and takes the remaining line. Both begins announce the
  // count of the whole figure, 3.
  g.Add(std::make_unique<TPOLYARCR>(1, 2, 0, 2, 0, 1.0));
  g.Add(std::make_unique<TPOLYLINE>(1, 2, 0, 0, 0));
  ASSERT_TRUE(split.g.PolyBatch(0, g, false, 600, 500));
  const std::vector<std::string> want = {
      "PolyBegin 3", "PolyPoint 2.000 0.000 600.000",      "PolyRun",
      "PolyBegin 3", "CircleCW 2.000 0.000 1.000 500.000", "PolyPoint 0.000 0.000 600.000",
      "PolyRun"};
  EXPECT_EQ(split.log->Calls(), want);
}

// The quarter arc from (20, 10) to (10, 20) about (10, 10), counter-clockwise.
TEST_F(ContourCutter, ArcDirectionUnderMirrorAndReversal) {
  struct Case {
    bool clockwise, mirror, reverse;
    const char* move;
  };
  // Mirror and reversal each flip the direction, so both together restore it. Reversal also swaps
  // the end points and measures the centre from the new start: from (10, 20) to (10, 10) is (0,
  // -10). Mirror negates the X values only.
  const Case cases[] = {
      {false, false, false, "ArcCCW 10.000 20.000 -10.000 0.000 500.000"},
      {false, false, true, "ArcCW 20.000 10.000 0.000 -10.000 500.000"},
      {false, true, false, "ArcCW -10.000 20.000 10.000 0.000 500.000"},
      {false, true, true, "ArcCCW -20.000 10.000 0.000 -10.000 500.000"},
      {true, false, false, "ArcCW 10.000 20.000 -10.000 0.000 500.000"},
      {true, false, true, "ArcCCW 20.000 10.000 0.000 -10.000 500.000"},
      {true, true, false, "ArcCCW -10.000 20.000 10.000 0.000 500.000"},
      {true, true, true, "ArcCW -20.000 10.000 0.000 -10.000 500.000"},
  };
  for (const Case& k : cases) {
    CutterRun run(k.mirror);
    run.Begin();
    const TPOLYARC arc(k.clockwise, 1, 20, 10, 10, 20, -10, 0);
    ASSERT_TRUE(run.g.ArcTo(arc, k.reverse, 500));
    EXPECT_EQ(run.log->Calls(), std::vector<std::string>{k.move})
        << k.clockwise << k.mirror << k.reverse;
  }
}

// The shallow item comes last to show that a later, smaller depth does not lower the maximum.
TEST_F(ContourCutter, GreatestDepthIsTheDeepestItemDepth) {
  CutterRun run;
  run.Begin();
  run.g.CutContour(0, Cond(0, 0.4, 0.2), *Square(0, 0, 1), true, 1000, false);
  run.g.CutContour(1, Cond(0, 1.2, 0.6), *Square(5, 0, 1), true, 1000, false);
  run.g.CutContour(2, Cond(0, 0.1, 0.1), *Square(9, 0, 1), true, 1000, false);
  EXPECT_DOUBLE_EQ(run.g.maxdepth, 1.2);
}
