// The area, slope and slot cutters: levels, hatch chaining, slope passes and
// the slot's sideways exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/threads/clock.h"
#include "quorin/machining/tests/gcode_fixture.h"
#include "quorin/geometry/toolpath.h"

using namespace gcode_test;

namespace {

class AreaCutter : public ::testing::Test {
 protected:
  plat::VirtualClock clock;
  plat::ScopedClock scoped{&clock};
};

// A face item: a 10 x 6 boundary, a hatch of one chain of three lines, a
// lift, and a second chain of one line; one island path.
std::unique_ptr<TPOLYITEM> FaceItem(double begin, double depth, double step) {
  auto item = PathItem(kCutFaceHorizontal, *Square(0, 0, 6));
  TCUTCONDITION& c = item->condition;
  c.beginzpos = begin;
  c.depth = depth;
  c.zstep = step;
  auto line = [&](double x1, double y1, double x2, double y2, int lift) {
    TPOLYFILLLINE l;
    l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2;
    l.lift = static_cast<std::uint8_t>(lift);
    item->fill.Add(l);
  };
  line(1, 1, 5, 1, 0);
  line(5, 1, 5, 2, 0);
  line(5, 2, 1, 2, 0);
  line(1, 2, 1, 4, 1);  // between chains: never cut
  line(1, 4, 5, 4, 0);
  item->fillpaths.Add(Square(2, 2.5, 1).release());
  return item;
}

}  // namespace

TEST_F(AreaCutter, LevelsReachTheDepthExactly) {
  struct Case {
    const char* name;
    double begin, depth, step;
    std::vector<std::string> levels;
  };
  const Case cases[] = {
      {"levels at 0, 0.2 and 0.3", 0.0, 0.3, 0.2, {"10.000", "10.200", "10.300"}},
      {"a start deeper than the depth is clamped", 0.5, 0.3, 0.2, {"10.300"}},
      {"zero step", 0.0, 0.3, 0.0, {"10.300"}},
      {"negative step", 0.0, 0.3, -0.2, {"10.300"}},
  };
  for (const Case& k : cases) {
    CutterRun run;
    run.Add(FaceItem(k.begin, k.depth, k.step));
    run.Begin();
    ASSERT_TRUE(run.g.CutFace(0, *run.items[0])) << k.name;
    // Per level: two hatch chains, the island and the boundary, each plunged.
    std::vector<std::string> want;
    for (const auto& z : k.levels) want.insert(want.end(), 4, z);
    EXPECT_EQ(Zs(*run.log), want) << k.name;
    EXPECT_EQ(run.log->With("PolyLine").size(), 2 * k.levels.size()) << k.name;
    EXPECT_DOUBLE_EQ(run.g.maxdepth, 0.3) << k.name;
  }
}

TEST_F(AreaCutter, HatchLinesThatJoinAreOnePolylineAndAGapApproachesAgain) {
  CutterRun run;
  run.Add(FaceItem(0.0, 0.1, 0.1));
  run.Begin();
  ASSERT_TRUE(run.g.CutFace(7, *run.items[0]));
  const auto calls = run.log->Calls();
  const std::vector<std::string> want = {
      "MoveZ 0.000",  // first lift of the run
      "SpindleSpeed 1000",
      "MoveXY 1.000 1.000",
      "MoveZ 10.000",
      "LineZ 10.000 100.000",
      "PolyLine 3 600.000 (5.000,1.000) (5.000,2.000) (1.000,2.000)",
      "MoveZ 5.000",  // the gap: lift and approach
      "MoveXY 1.000 4.000",
      "MoveZ 10.000",
      "LineZ 10.000 100.000",
      "PolyLine 1 600.000 (5.000,4.000)",
      "MoveZ 5.000",  // the island path
      "MoveXY 2.000 2.500"};
  ASSERT_GE(calls.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(want.size())),
            want);
}

TEST_F(AreaCutter, JoinedSlopePassesAreNotLiftedAndASameDepthIsNotPlungedAgain) {
  CutterRun run;
  auto item = PathItem(kCutSlope, *Square(0, 0, 20));
  TCUTCONDITION& c = item->condition;
  c.slopeshape = -1;  // a funnel inside the contour, each pass joined to the next
  c.slopelayered = true;
  c.slopexystep = 0.4;
  c.slopezstep = 0.1;
  c.depth = 0.3;
  run.Add(std::move(item));
  BuildItemToolPath(run.items, 0, kCutSlope, true, false);
  run.Begin();
  ASSERT_TRUE(run.g.CutSlope(0, *run.items[0], 1000));
  // One approach for the whole cut.
  EXPECT_EQ(run.log->With("MoveZ"), (std::vector<std::string>{"MoveZ 0.000", "MoveZ 10.000"}));
  EXPECT_EQ(run.log->With("MoveXY").size(), 1u);
  // Each depth plunged once, though several passes lie at the last one.
  EXPECT_EQ(Zs(*run.log), (std::vector<std::string>{"10.000", "10.100", "10.200", "10.300"}));
  EXPECT_GT(run.log->With("LineXY").size(), 5u * 4u);
}

TEST_F(AreaCutter, SlopePassesWithinAToolWidthAreReachedByAFeedAtCuttingHeight) {
  CutterRun run;
  auto item = PathItem(kCutSlope, *Square(0, 0, 20));
  TCUTCONDITION& c = item->condition;
  c.slopeshape = -1;  // continuous: rings half a tool apart on each level
  c.slopelayered = false;
  c.slopexystep = 0.4;
  c.slopezstep = 0.1;
  c.depth = 0.1;
  run.Add(std::move(item));
  BuildItemToolPath(run.items, 0, kCutSlope, true, false);
  run.Begin();
  ASSERT_TRUE(run.g.CutSlope(0, *run.items[0], 1000));
  const auto calls = run.log->Calls();
  // The ring at 0.5 mm ends where it began; the next, 0.5 mm further in, is
  // reached by a feed without lifting or plunging.
  auto at = std::find(calls.begin(), calls.end(), "LineXY 0.500 0.500 600.000");
  ASSERT_NE(at, calls.end());
  ASSERT_NE(at + 1, calls.end());
  EXPECT_EQ(*(at + 1), "LineXY 1.000 1.000 600.000");
  // A lift only where a level begins far from the end of the one before.
  const auto zs = Zs(*run.log);
  EXPECT_EQ(run.log->With("MoveZ 5.000").size() + 1, zs.size());
}

TEST_F(AreaCutter, ASlopePassThatHadToLiftIsPlungedAgainAtItsOwnDepth) {
  // Layered passes join one another, but an item at the default speed
  // lifts before every pass; each descent must be followed by the plunge.
  CutterRun run;
  auto item = PathItem(kCutSlope, *Square(0, 0, 20));
  TCUTCONDITION& c = item->condition;
  c.slopeshape = -1;
  c.slopelayered = true;
  c.slopexystep = 0.4;
  c.slopezstep = 0.1;
  c.depth = 0.3;
  c.spinspeed = 0;
  run.Add(std::move(item));
  BuildItemToolPath(run.items, 0, kCutSlope, true, false);
  run.Begin();
  ASSERT_TRUE(run.g.CutSlope(0, *run.items[0], 0));
  const auto calls = run.log->Calls();
  int descents = 0;
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    if (calls[i].rfind("MoveZ 1", 0) != 0) continue;  // a descent below the move Z
    ++descents;
    EXPECT_EQ(calls[i + 1].rfind("LineZ", 0), 0u) << i << ": " << calls[i + 1];
  }
  EXPECT_GT(descents, 3);
}

TEST_F(AreaCutter, TheFirstSlopePassIsApproachedEvenNextToTheLastCut) {
  CutterRun run;
  auto item = PathItem(kCutSlope, *Square(0, 0, 20));
  TCUTCONDITION& c = item->condition;
  c.slopeshape = -1;
  c.slopexystep = 0.4;
  c.slopezstep = 0.1;
  c.depth = 0.3;
  run.Add(std::move(item));
  BuildItemToolPath(run.items, 0, kCutSlope, true, false);
  run.Begin();
  // The item before ended 0.3 mm from where the slope starts, 2 mm deep.
  TFIGURE before;
  before.Add(std::make_unique<TPOLYLINE>(1, 5, 0.8, 0.8, 0.8));
  auto deep = PathItem(kCutCentre, before);
  deep->condition.depth = 2.0;
  ASSERT_TRUE(run.g.CutContour(0, deep->condition, before, true, 1000, false));
  run.log->calls.clear();
  ASSERT_TRUE(run.g.CutSlope(1, *run.items[0], 1000));
  const auto calls = run.log->Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "MoveZ 5.000");  // lifted, not dragged sideways at 2 mm
  EXPECT_EQ(calls[1], "MoveXY 0.500 0.500");
}

namespace {

// An open slot along the line (0, 0) -> (10, 0).
std::unique_ptr<TPOLYITEM> SlotItem(bool keepdirection) {
  TFIGURE src;
  src.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 10, 0));
  auto item = PathItem(kCutSlot, src, 1.0);
  item->closed = false;
  item->keepdirection = keepdirection;
  item->condition.slotwidth = 2.0;
  item->condition.slotstep = 1.0;
  item->condition.slotextra = 0.6;
  item->condition.depth = 1.0;
  return item;
}

}  // namespace

TEST_F(AreaCutter, AnOpenSlotLeavesSidewaysFromItsLastWall) {
  for (bool keep : {true, false}) {
    CutterRun run;
    run.Add(SlotItem(keep));
    BuildItemToolPath(run.items, 0, kCutSlot, keep, false);
    TPOLYITEM& item = *run.items[0];
    ASSERT_FALSE(item.toolpath.Empty());
    run.Begin();
    ASSERT_TRUE(run.g.CutSlot(0, item));
    const auto calls = run.log->Calls();
    // Plunged once, half the tool's thickness below the cut depth.
    EXPECT_EQ(Zs(*run.log), std::vector<std::string>{"11.300"});
    ASSERT_EQ(calls[calls.size() - 2], "PolyRun");
    // The exit: from the path's end, perpendicular to the wall it came from,
    // by half the tool width plus 0.3 mm.
    const TPOLYPOINT* last = item.toolpath.Last();
    const double a = keep ? std::atan2(0.0, 10.0) : std::atan2(0.0, -10.0);
    const double w = 0.5 + 0.3;
    const double ex = last->x2 + w * std::cos(a + 1.570795);
    const double ey = 0.0 + w * std::sin(a + 1.570795);
    EXPECT_EQ(calls.back(), "LineXY " + N(ex) + " " + N(ey) + " 600.000") << keep;
  }
}

TEST_F(AreaCutter, AClosedSlotReturnsToItsStart) {
  CutterRun run;
  TFIGURE src;
  src.Add(std::make_unique<TPOLYARC>(true, 1, 5, 0, 5, 0, -5, 0));
  auto item = PathItem(kCutSlot, src, 1.0);
  item->condition.slotwidth = 1.0;
  item->condition.slotstep = 1.0;
  run.Add(std::move(item));
  BuildItemToolPath(run.items, 0, kCutSlot, true, false);
  TPOLYITEM& it = *run.items[0];
  ASSERT_FALSE(it.toolpath.Empty());
  run.Begin();
  ASSERT_TRUE(run.g.CutSlot(0, it));
  const TPOLYPOINT* s = it.toolpath.First();
  EXPECT_EQ(run.log->Calls().back(), "LineXY " + N(s->x1) + " " + N(s->y1) + " 200.000");
}

TEST_F(AreaCutter, ASlotExitWithAnIndexThatIsNoSourceElementFailsWithoutMoving) {
  struct Case {
    const char* name;
    std::function<void(TPOLYITEM&)> spoil;
  };
  const Case cases[] = {
      {"index past the contour", [](TPOLYITEM& it) { it.toolpath.Last()->colour = 7; }},
      {"negative index", [](TPOLYITEM& it) { it.toolpath.Last()->colour = -5; }},
      {"an arc wall reached from a line of the path",
       [](TPOLYITEM& it) {
         it.working.Clear();
         it.working.Add(std::make_unique<TPOLYARC>(true, 1, 0, 0, 10, 0, 5, 0));
       }},
  };
  for (const Case& k : cases) {
    CutterRun run;
    run.Add(SlotItem(true));
    BuildItemToolPath(run.items, 0, kCutSlot, true, false);
    TPOLYITEM& item = *run.items[0];
    ASSERT_GT(item.toolpath.Count(), 1) << k.name;
    k.spoil(item);
    run.Begin();
    EXPECT_FALSE(run.g.CutSlot(0, item)) << k.name;
    EXPECT_EQ(run.log->Calls().back(), "PolyRun") << k.name;
  }
}

TEST_F(AreaCutter, ACancelledSlotFreesTheToolFromTheWallWhereItStopped) {
  CutterRun run;
  run.Add(SlotItem(true));
  BuildItemToolPath(run.items, 0, kCutSlot, true, false);
  TPOLYITEM& item = *run.items[0];
  run.Begin();
  bool done = false;
  run.log->onMotion = [&](int) {
    if (!done && !run.log->With("PolyRun").empty()) {
      done = true;
      run.g.Cancel();
    }
  };
  EXPECT_FALSE(run.g.CutSlot(0, item));
  const auto calls = run.log->Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], "-> cancelled");
  EXPECT_EQ(calls[calls.size() - 2], "GetPosition");
  // Where the link stopped (the batch's end here): half the tool plus
  // 0.3 mm off the wall it was cutting.
  EXPECT_EQ(calls.back(), "LineXY 10.000 0.800 600.000");
}
