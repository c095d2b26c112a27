// The tap and male-thread cutters: ring radii, the helix of each ring for
// positive, negative and zero pitch, steps that never reach the last ring,
// and freeing the tool after a cancelled helix.
#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "quorin/machining/tests/gcode_fixture.h"
#include "quorin/geometry/toolpath.h"

using namespace gcode_test;

namespace {

// Checks the two thread cutters by comparing logged moves. ThreadItem describes a thread about
// (20, 30); a test adds it to a CutterRun, calls Begin and then CutTap or CutMaleThread with that
// item. Ring radii are those of the tool centre, so an inside thread subtracts the tool radius and
// an outside thread adds it. The rings go from the free side towards the final thread size, and
// the tool returns to a free position at the end, even after a cancel.
class TapCutter : public ::testing::Test {
 protected:
  plat::VirtualClock clock;
  plat::ScopedClock scoped{&clock};
};

// A hole about (20, 30): the tool path's full circle, clockwise.
std::unique_ptr<TPOLYITEM> ThreadItem(int type, double tool, double pilot, double outer,
                                      double step, double pitch) {
  // The arc starts at (21, 30) with its centre 1 to the left, so only its centre (20, 30) matters
  // for the rings; their radii come from the diameters set below.
  TFIGURE circle;
  circle.Add(std::make_unique<TPOLYARC>(true, 1, 21, 30, 21, 30, -1, 0));
  auto item = PathItem(type, circle, tool);
  TCUTCONDITION& c = item->condition;
  c.taptool = tool;
  c.tappilot = pilot;
  c.tapouter = outer;
  c.tapstep = step;
  c.tappitch = pitch;
  c.tapspeed = 200;
  c.beginzpos = 0.0;
  c.depth = 3.0;
  c.fastzpos = -1.0;
  return item;
}

}  // namespace

TEST_F(TapCutter, TapRingsWidenToTheOuterRadius) {
  struct Case {
    const char* name;
    double tool, pilot, outer, step, pitch;
    std::vector<std::string> helices;
  };
  // Tool 2.0, pilot 2.5 and outer 3.0 give a tool centre radius of 0.25 in the pilot and 0.5 at
  // full size. The first ring is 0.25 + 0.2 = 0.45. The helix ends at 13.000, which is 10 plus the
  // depth 3. A pilot of 3.2 already gives 0.6, beyond 0.5, so there is no ring.
  const Case cases[] = {
      {"M3: 0.45, then 0.65 limited to 0.5",
       2.0,
       2.5,
       3.0,
       0.2,
       0.5,
       {"HelixCW 110 -0.450 0.000 13.000 0.500 200.000",
        "HelixCW 110 -0.500 0.000 13.000 0.500 200.000"}},
      {"negative pitch: from the depth up, turning the other way",
       2.0,
       2.5,
       3.0,
       0.2,
       -0.5,
       {"HelixCCW 110 -0.450 0.000 9.000 0.500 200.000",
        "HelixCCW 110 -0.500 0.000 9.000 0.500 200.000"}},
      {"zero step: one ring at the outer radius",
       2.0,
       2.5,
       3.0,
       0.0,
       0.5,
       {"HelixCW 110 -0.500 0.000 13.000 0.500 200.000"}},
      {"negative step",
       2.0,
       2.5,
       3.0,
       -0.1,
       0.5,
       {"HelixCW 110 -0.500 0.000 13.000 0.500 200.000"}},
      {"a pilot wider than the thread cuts nothing", 2.0, 3.2, 3.0, 0.2, 0.5, {}},
  };
  for (const Case& k : cases) {
    CutterRun run;
    run.Add(ThreadItem(kCutTap, k.tool, k.pilot, k.outer, k.step, k.pitch));
    run.Begin();
    // Cutting nothing still counts as success, as the row with the wide pilot shows.
    ASSERT_TRUE(run.g.CutTap(0, *run.items[0])) << k.name;
    EXPECT_EQ(run.log->With("Helix"), k.helices) << k.name;
  }
}

TEST_F(TapCutter, ATapRingGoesOutToItsRadiusAndBackToTheCentre) {
  CutterRun run;
  // A step of 1.0 would give 1.25, so the first ring is already held at 0.5 and the whole call
  // list fits one ring.
  run.Add(ThreadItem(kCutTap, 2.0, 2.5, 3.0, 1.0, 0.5));
  run.Begin();
  ASSERT_TRUE(run.g.CutTap(0, *run.items[0]));
  // The order matters: the tool goes down at the centre, where the pilot leaves room, and only
  // then feeds out to the ring. It feeds back to the centre before anything else can move Z.
  const std::vector<std::string> want = {"MoveZ 0.000",
                                         "SpindleSpeed 1000",
                                         "MoveXY 20.000 30.000",
                                         "MoveZ 10.000",  // the ring's start Z: the cut start
                                         "LineXY 20.500 30.000 200.000",
                                         "HelixCW 110 -0.500 0.000 13.000 0.500 200.000",
                                         "LineXY 20.000 30.000 200.000"};
  EXPECT_EQ(run.log->Calls(), want);
}

TEST_F(TapCutter, ZeroPitchMovesOutAndBackWithoutAHelix) {
  CutterRun run;
  run.Add(ThreadItem(kCutTap, 2.0, 2.5, 3.0, 0.2, 0.0));
  run.Begin();
  ASSERT_TRUE(run.g.CutTap(0, *run.items[0]));
  EXPECT_TRUE(run.log->With("Helix").empty());
  // The rings are still the 0.45 and 0.5 of the ordinary case, each with its own way back to the
  // centre.
  EXPECT_EQ(
      run.log->With("LineXY"),
      (std::vector<std::string>{"LineXY 20.450 30.000 200.000", "LineXY 20.000 30.000 200.000",
                                "LineXY 20.500 30.000 200.000", "LineXY 20.000 30.000 200.000"}));
  EXPECT_EQ(run.log->With("MoveZ"), std::vector<std::string>{"MoveZ 0.000"});  // no ring Z
}

TEST_F(TapCutter, MaleThreadRingsNarrowFromTheSafeRadius) {
  struct Case {
    const char* name;
    double step;
    bool mirror;
    std::vector<std::string> helices;
  };
  // Root 5.0 and outer 6.0 with the tool radius 1 give 3.5 and 4.0. The rings step inwards from
  // 4.0: 3.7, then 3.4 held at 3.5. A zero step goes straight to 3.5.
  const Case cases[] = {
      {"rings at 3.7 and 3.5",
       0.3,
       false,
       {"HelixCW 110 -3.700 0.000 13.000 0.500 200.000",
        "HelixCW 110 -3.500 0.000 13.000 0.500 200.000"}},
      // Mirrored, the centre offset turns with X but the turn keeps the hand.
      {"mirrored",
       0.3,
       true,
       {"HelixCW 110 3.700 0.000 13.000 0.500 200.000",
        "HelixCW 110 3.500 0.000 13.000 0.500 200.000"}},
      {"zero step: one ring at the root",
       0.0,
       false,
       {"HelixCW 110 -3.500 0.000 13.000 0.500 200.000"}},
  };
  for (const Case& k : cases) {
    CutterRun run(k.mirror);
    run.Add(ThreadItem(kCutMaleThread, 2.0, 5.0, 6.0, k.step, 0.5));
    run.Begin();
    ASSERT_TRUE(run.g.CutMaleThread(0, *run.items[0])) << k.name;
    EXPECT_EQ(run.log->With("Helix"), k.helices) << k.name;
    // Starts and ends at the safe radius 4.3.
    const double safe = k.mirror ? -(20 + 4.3) : 20 + 4.3;
    // The safe radius lies 0.3 outside the 4.0 of the outer diameter. The row with zero step
    // expects the same 4.3, so this clearance does not depend on the step.
    EXPECT_EQ(run.log->With("MoveXY").front(), "MoveXY " + N(safe) + " 30.000") << k.name;
    EXPECT_EQ(run.log->Calls().back(), "LineXY " + N(safe) + " 30.000 200.000") << k.name;
  }
}

TEST_F(TapCutter, ACancelledHelixFreesTheTool) {
  struct Case {
    int type;
    const char* exit;
  };
  // The recording link leaves the tool where the ring began.
  const Case cases[] = {{kCutTap, "LineXY 20.000 30.000 200.000"},
                        {kCutMaleThread, "LineXY 24.300 30.000 200.000"}};
  for (const Case& k : cases) {
    CutterRun run;
    run.Add(k.type == kCutTap ? ThreadItem(kCutTap, 2.0, 2.5, 3.0, 0.2, 0.5)
                              : ThreadItem(kCutMaleThread, 2.0, 5.0, 6.0, 0.3, 0.5));
    run.Begin();
    bool done = false;
    // Cancels as soon as the first helix is in the log. The flag keeps it to a single cancel,
    // because the exit move can call this hook again.
    run.log->onMotion = [&](int) {
      if (!done && !run.log->With("Helix").empty()) {
        done = true;
        run.g.Cancel();
      }
    };
    const bool ok =
        k.type == kCutTap ? run.g.CutTap(0, *run.items[0]) : run.g.CutMaleThread(0, *run.items[0]);
    // The cutter reports the cancel, yet the exit move is still sent: otherwise the tool would
    // stay in the thread, where lifting it would damage the work.
    EXPECT_FALSE(ok);
    EXPECT_EQ(run.log->Calls().back(), k.exit) << k.type;
    // Both items would need two rings; the second must not begin.
    EXPECT_EQ(run.log->With("Helix").size(), 1u);
  }
}
