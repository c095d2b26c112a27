// The measuring wizard's worker against the geometric machine: the choices,
// the modes placed by hand, automatic hole and corner probing, and every way
// it ends. The test plays the wizard window: it answers each step message as
// the form would, and plays the pendant by moving the world's sensor.
#include "quorin/machining/edgethread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "quorin/import/dxfread.h"
#include "quorin/machining/postedum.h"
#include "quorin/machining/tests/geomlink.h"
#include "quorin/model/figure.h"

namespace {

// Plays a whole session of the measuring wizard: a worker thread posts messages to a recording
// window, and Run answers each as the form would until the finish message arrives. The worker
// reaches the machine through links to a shared TGeoWorld, whose position, log and failure
// switches the tests set and inspect. Because the link works on another thread, the position is
// touched under the world's mutex. Tests place the board and a figure, call Run, and then compare
// the results, the messages and the machine log. Z grows downwards, so 22 lies below a surface at
// 20.
struct Msg {
  int kind, code;
  double value;
};

class EdgeThread : public ::testing::Test {
 protected:
  EdgeThread() : world_(std::make_shared<TGeoWorld>()) {}

  // The lambda holds its own share of the world, so links stay valid even when a test replaces
  // world_ for its next case.
  TEdgeThread::Factory Factory() {
    auto w = world_;
    return [w] { return std::make_unique<TGeoLink>(w); };
  }
  // Replaces the figure with a closed rectangle that starts at (x1, y1).
  void Square(double x1, double y1, double x2, double y2) {
    figure_.Clear();
    figure_.Add(std::make_unique<TPOLYLINE>(1, x1, y1, x2, y1));
    figure_.Add(std::make_unique<TPOLYLINE>(1, x2, y1, x2, y2));
    figure_.Add(std::make_unique<TPOLYLINE>(1, x2, y2, x1, y2));
    figure_.Add(std::make_unique<TPOLYLINE>(1, x1, y2, x1, y1));
  }
  // A single full circle: start and end are the same point and the centre lies r to the left. Run
  // sees a lone arc and marks the figure as round.
  void Circle(double cx, double cy, double r) {
    figure_.Clear();
    figure_.Add(std::make_unique<TPOLYARC>(true, 1, cx + r, cy, cx + r, cy, -r, 0));
  }
  // Plays the operator's jog on the pendant. The lock is needed because the worker's link uses the
  // same position.
  void Place(double x, double y, double z) {
    std::lock_guard<std::mutex> lk(world_->m);
    world_->x = x, world_->y = y, world_->z = z;
  }

  // Runs the wizard: `type` answers the point page (-1: go on to the method
  // page), `method` the method page; `pendant` places the sensor for a prompt
  // and says whether the session was confirmed. Failures are answered with
  // "ｷｬﾝｾﾙ". Returns whether it finished with success.
  bool Run(int type, std::function<int(int)> method, std::function<bool(int)> pendant) {
    TEdgeInputs in;
    in.figure = &figure_;
    in.toolwidth = toolwidth_;
    in.round = LoneArc(figure_) != nullptr;
    in.touchxy = world_->sensor;
    in.zdiff = zdiff_;
    in.xydepth = xydepth_;
    TEdgeThread t(win_.handle(), in, Factory());
    t.Start();
    int pages = 0;
    for (;;) {
      // A minute without a message fails the test instead of hanging it.
      auto m = win_.recorder().next(60000);
      if (!m) {
        ADD_FAILURE() << "no message";
        t.Cancel();
        break;
      }
      // The message word holds the kind and the code, and the second parameter carries a length in
      // micrometres.
      const Msg msg{EdgeKindOf(m->wparam), EdgeCodeOf(m->wparam), PostedUmToMm(m->lparam)};
      msgs_.push_back(msg);
      if (msg.kind == kEdgeKindSelectType) {
        // A session that keeps returning to the point page would never end, so the fourth visit
        // cancels it.
        if (++pages > 3) {
          t.Cancel();
          continue;
        }
        if (type >= 0) t.SetMode(type);
        else t.Resume();  // "次へ" without a mode
      } else if (msg.kind == kEdgeKindSelectManual) {
        // The answer may depend on how often the point page has been shown.
        t.SetMode(method(pages));
      } else if (msg.kind == kEdgeKindPrompt) {
        {
          std::lock_guard<std::mutex> lk(world_->m);
          // Keeps the highest number of links seen while a prompt is open. The tests expect 0: the
          // worker must let go of the machine while the operator moves it.
          open_at_prompt_ = std::max(open_at_prompt_, world_->open_links);
        }
        if (pendant(msg.code)) {
          // Reads the position under the lock but hands it over after releasing it, so the worker
          // is not woken while the mutex is held.
          double x, y, z;
          {
            std::lock_guard<std::mutex> lk(world_->m);
            x = world_->x, y = world_->y, z = world_->z;
          }
          if (pendant_read_failed_) x = y = z = 0;  // what a failed read used to hand in
          t.SetParams(x, y, z);
        } else {
          t.Skip();
        }
      } else if (msg.kind == kEdgeKindStatus && (msg.code == 2 || msg.code == 3 ||
                                                 (msg.code >= 20 && msg.code <= 23))) {
        // After these statuses the worker waits for the user, so without this cancel the finish
        // message would not come.
        t.Cancel();
      } else if (msg.kind == kEdgeKindFinished) {
        t.Wait();
        // The results are fetched only after the worker has ended, so it can no longer change
        // them.
        results_ = t.GetResults();
        return msg.code == 1;
      }
    }
    t.Wait();
    return false;
  }
  // The status codes in order, without 0 and 1 and without 24 to 36, which carry measured values;
  // LabelValue reads those.
  std::vector<int> Statuses() const {
    std::vector<int> s;
    for (const auto& m : msgs_)
      if (m.kind == kEdgeKindStatus && m.code != 0 && m.code != 1 && (m.code < 24 || m.code > 36))
        s.push_back(m.code);
    return s;
  }
  // Packs the other messages into one number each: kind 3 with code 200 becomes 3200, and a
  // successful finish, kind 99 with code 1, becomes 99001.
  std::vector<int> Kinds() const {
    std::vector<int> k;
    for (const auto& m : msgs_)
      if (m.kind != kEdgeKindStatus) k.push_back(m.kind * 1000 + m.code);
    return k;
  }
  // Returns the last value posted for a label, since a later round may post it again. Without any
  // post the result is -1e9, which no expected value comes near.
  double LabelValue(int status) const {
    double v = -1e9;
    for (const auto& m : msgs_)
      if (m.kind == kEdgeKindStatus && m.code == status) v = m.value;
    return v;
  }
  // Counts exact lines of the machine log. It takes no lock, so call it only after Run has
  // returned and the worker has ended.
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(world_->log.begin(), world_->log.end(), line));
  }

  std::shared_ptr<TGeoWorld> world_;
  plat::RecordingWindow win_;
  TFIGURE figure_;
  // In mm. A point counts as off the work when no surface is found within zdiff_ below the top,
  // and the side is then probed at xydepth_ below the top.
  double toolwidth_ = 2.0, zdiff_ = 2.0, xydepth_ = 3.0;
  // Messages pile up over several runs, so a test that calls Run again has to clear them first.
  std::vector<Msg> msgs_;
  TEdgeResults results_;
  int open_at_prompt_ = 0;
  bool pendant_read_failed_ = false;
};

TEST_F(EdgeThread, AutomaticHoleFindsTheCentreInTwoRounds) {
  world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
  world_->hole = TGeoWorld::Hole{100, 80, 5};
  // The drawing's centre is (10, 10) and the hole's is (100, 80), so the offsets, drawing minus
  // measured, are -90 and -70.
  Circle(10, 10, 5);
  // The sensor 2 mm right of the centre and a little off in Y, below the top.
  ASSERT_TRUE(Run(-1, [](int) { return 0; }, [&](int code) {
    EXPECT_EQ(code, 0);
    Place(102, 81, 22);
    return true;
  }));
  EXPECT_NEAR(results_.measuredx, 100, 0.001);
  EXPECT_NEAR(results_.measuredy, 80, 0.001);
  EXPECT_NEAR(results_.offsetx, 10 - 100, 0.001);
  EXPECT_NEAR(results_.offsety, 10 - 80, 0.001);
  EXPECT_EQ(results_.drawingx, 10);
  // The second round repeats the measurement from the centre found in the first, hence the
  // repeated codes near the end.
  EXPECT_EQ(Statuses(), (std::vector<int>{6, 10, 7, 10, 8, 10, 9, 11, 15, 12, 15}));
  EXPECT_EQ(Kinds(), (std::vector<int>{1000, 2000, 3000, 99001}));
  EXPECT_NEAR(LabelValue(29), 100, 0.001);  // centre X of the first round
  EXPECT_NEAR(LabelValue(30), 80, 0.001);
  EXPECT_NEAR(LabelValue(35), 100, 0.001);  // and of the second
  EXPECT_EQ(Count("SenseX = 102.000, SenseY = 81.000"), 1);
  EXPECT_EQ(open_at_prompt_, 0);
  // Links may be opened one after another, but not two at a time.
  EXPECT_LE(world_->max_open, 1);
  EXPECT_EQ(world_->open_links, 0);
}

// The hole probe's first moves run at probing depth about its provisional
// centre: that centre is where the sensor stands, read in the probe's own
// run, whatever the pendant window could read; and no read, no move.
TEST_F(EdgeThread, AutomaticHoleStartsOnlyFromAPositionReadInItsRun) {
  world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
  world_->hole = TGeoWorld::Hole{100, 80, 5};
  Circle(10, 10, 5);
  pendant_read_failed_ = true;
  auto pendant = [&](int) {
    Place(102, 81, 22);
    return true;
  };
  // The pendant hands in (0, 0, 0) here. A probe that trusted it would move to the origin at
  // depth; the count of 0 for that move rules this out.
  ASSERT_TRUE(Run(0, [](int) { return 0; }, pendant));
  EXPECT_NEAR(results_.measuredx, 100, 0.001);
  EXPECT_NEAR(results_.measuredy, 80, 0.001);
  EXPECT_EQ(Count("SenseX = 102.000, SenseY = 81.000"), 1);
  EXPECT_EQ(Count("MoveXY 0.000000 0.000000"), 0);

  msgs_.clear();
  world_->log.clear();
  world_->fail_position = true;
  EXPECT_FALSE(Run(0, [](int) { return 0; }, pendant));
  // Neither a travel nor a probe may appear, since without a position there is no centre to start
  // from.
  for (const std::string& line : world_->log)
    EXPECT_TRUE(line.rfind("MoveXY", 0) != 0 && line.rfind("probe", 0) != 0) << line;
  EXPECT_EQ(Statuses(), std::vector<int>{EdgeStatusOfError(kGCommRefused)});
  EXPECT_EQ(world_->open_links, 0);
}

TEST_F(EdgeThread, AutomaticCornerOneStepOffTheWork) {
  world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
  Square(0, 0, 30, 20);
  // 3 mm inside the upper right corner: the first 5 mm step is already off the work.
  ASSERT_TRUE(Run(-1, [](int) { return 16; }, [&](int code) {
    EXPECT_EQ(code, 400);
    Place(147, 117, 10);
    return true;
  }));
  EXPECT_NEAR(results_.measuredx, 150, 0.001);
  EXPECT_NEAR(results_.measuredy, 120, 0.001);
  EXPECT_NEAR(results_.offsetx, 30 - 150, 0.001);
  EXPECT_NEAR(results_.offsety, 20 - 120, 0.001);
  EXPECT_EQ(Statuses(), (std::vector<int>{37, 18, 16}));
  EXPECT_NEAR(LabelValue(27), 120, 0.001);
  EXPECT_NEAR(LabelValue(26), 150, 0.001);
  EXPECT_EQ(Count("MoveXY 147.000000 122.000000"), 2);  // one step out, and back before Z goes up
  EXPECT_EQ(Count("MoveXY 152.000000 117.000000"), 2);
  // The top is at 20, so the first limit is 20 + 2 = 22 and the second 20 + 3 = 23. Each count is
  // 2 because the Y edge and the X edge are searched separately, with one step each: 117 + 5 = 122
  // and 147 + 5 = 152.
  EXPECT_EQ(Count("probe 2 1 limit 22.000000"), 2);  // no surface within d1
  EXPECT_EQ(Count("probe 2 1 limit 23.000000"), 2);  // nor down to d2
  EXPECT_EQ(Count("MoveZ 23.000000"), 2);
  std::lock_guard<std::mutex> lk(world_->m);
  EXPECT_EQ(world_->x, 147);  // back where it started
  EXPECT_EQ(world_->y, 117);
  EXPECT_EQ(world_->z, 10);
}

TEST_F(EdgeThread, AutomaticCornersOfEveryKind) {
  struct Case {
    int mode;
    double px, py, ex, ey;
  } cases[] = {
      {16, 142, 112, 150, 120}, {17, 142, 48, 150, 40}, {18, 58, 112, 50, 120}, {19, 58, 48, 50, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh world gives each case an empty log, so the counts below belong to one corner.
    world_ = std::make_shared<TGeoWorld>();
    world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
    msgs_.clear();
    Square(0, 0, 30, 20);
    ASSERT_TRUE(Run(-1, [&](int) { return c.mode; }, [&](int code) {
      EXPECT_EQ(code, 400 + c.mode - 16);
      Place(c.px, c.py, 10);
      return true;
    }));
    EXPECT_NEAR(results_.measuredx, c.ex, 0.001);
    EXPECT_NEAR(results_.measuredy, c.ey, 0.001);
    // 8 mm inside: the first step still lands on the work, the second does not.
    EXPECT_EQ(Count("probe 2 1 limit 22.000000"), 4);
  }
}

TEST_F(EdgeThread, LowerSurfaceWithinTheDepthStopsTheSensorJustAboveIt) {
  world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
  // The table at 21.5 lies below the first limit, 20 + 1 = 21, so the point counts as off the
  // work. It also lies above the probing depth of 23, so the sensor has to stop 0.1 short of it,
  // at 21.4.
  world_->tablez = 21.5;
  zdiff_ = 1.0;
  Square(0, 0, 30, 20);
  ASSERT_TRUE(Run(-1, [](int) { return 16; }, [&](int) {
    Place(147, 117, 10);
    return true;
  }));
  EXPECT_EQ(Count("MoveZ 21.400000"), 2);
  EXPECT_NEAR(results_.measuredx, 150, 0.001);
  EXPECT_NEAR(results_.measuredy, 120, 0.001);
}

TEST_F(EdgeThread, DepthNotBelowTheThresholdLowersWithoutAFurtherProbe) {
  world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
  // The first probe, down to 20 + 3 = 23, already finds no surface. The probing depth is 20 + 2 =
  // 22, within the stretch known to be free, so a plain move is enough.
  zdiff_ = 3.0;
  xydepth_ = 2.0;
  Square(0, 0, 30, 20);
  ASSERT_TRUE(Run(-1, [](int) { return 16; }, [&](int) {
    Place(147, 117, 10);
    return true;
  }));
  EXPECT_EQ(Count("probe 2 1 limit 22.000000"), 0);
  EXPECT_EQ(Count("MoveZ 22.000000"), 2);
  EXPECT_NEAR(results_.measuredy, 120, 0.001);
}

TEST_F(EdgeThread, SteppingEndsAtTheFirstMoveBeyondTheTravel) {
  world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
  world_->ymax = 124;  // the work reaches almost to the end of the travel
  Square(0, 0, 30, 20);
  EXPECT_FALSE(Run(-1, [](int) { return 16; }, [&](int) {
    // Steps of 5 from 110 reach 115 and 120, still on the work. The next, 125, is beyond the
    // travel limit of 124 and ends the search with the boundary status instead of an edge.
    Place(147, 110, 10);
    return true;
  }));
  EXPECT_EQ(Statuses(), (std::vector<int>{37, 18, 20}));
  EXPECT_EQ(Kinds().back(), 99000);
}

// The tool touches with its side, so its centre is one radius outside the edge: with width 2 the
// contacts at 50 and 30 put the corner at (49, 29).
TEST_F(EdgeThread, ManualCornerTakesOffHalfTheToolWidth) {
  Square(0, 0, 30, 20);
  ASSERT_TRUE(Run(-1, [](int) { return 2; }, [&](int code) {
    if (code == 200) Place(50, 10, 0);
    if (code == 201) Place(20, 30, 0);
    return true;
  }));
  EXPECT_DOUBLE_EQ(results_.measuredx, 49.0);
  EXPECT_DOUBLE_EQ(results_.measuredy, 29.0);
  EXPECT_DOUBLE_EQ(results_.offsetx, 30 - 49.0);
  EXPECT_DOUBLE_EQ(results_.offsety, 20 - 29.0);
  EXPECT_EQ(Kinds(), (std::vector<int>{1000, 2000, 3200, 3201, 99001}));
  EXPECT_DOUBLE_EQ(LabelValue(26), 49.0);
  EXPECT_DOUBLE_EQ(LabelValue(27), 29.0);
  EXPECT_EQ(open_at_prompt_, 0);
}

TEST_F(EdgeThread, OnePointGoesToItsPromptWithoutTheMethodPage) {
  Square(0, 0, 30, 20);
  // Modes 11 to 15 refer to the middle of the figure and its upper left, upper right, lower left
  // and lower right corners. The position is taken as it stands, without the tool radius, so 7 and
  // 8 come back unchanged.
  struct Case {
    int mode, label1, label2;
    double rx, ry;
  } cases[] = {{11, 29, 30, 15, 10}, {12, 25, 27, 0, 20}, {13, 26, 27, 30, 20},
               {14, 25, 28, 0, 0},   {15, 26, 28, 30, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    msgs_.clear();
    ASSERT_TRUE(Run(c.mode, [](int) { return -1; }, [&](int code) {
      EXPECT_EQ(code, 700 + c.mode - 11);
      Place(7, 8, 0);
      return true;
    }));
    EXPECT_EQ(Kinds(), (std::vector<int>{1000, 3000 + 700 + c.mode - 11, 99001}));
    EXPECT_DOUBLE_EQ(LabelValue(c.label1), 7);
    EXPECT_DOUBLE_EQ(LabelValue(c.label2), 8);
    EXPECT_DOUBLE_EQ(results_.drawingx, c.rx);
    EXPECT_DOUBLE_EQ(results_.drawingy, c.ry);
    EXPECT_DOUBLE_EQ(results_.offsetx, c.rx - 7);
  }
}

// X is the middle of 95 and 105, Y the middle of 85 and 74, which is 79.5. The X contacts are then
// asked for once more, and the tool moves to each middle found so that the next contacts start
// from there.
TEST_F(EdgeThread, ManualHoleOfARoundFigureReentersAtTheMiddle) {
  Circle(10, 10, 5);
  ASSERT_TRUE(Run(-1, [](int) { return 1; }, [&](int code) {
    switch (code) {
      case 100: Place(95, 81, 0); break;
      case 101: Place(105, 81, 0); break;
      case 102: Place(100, 85, 0); break;
      case 103: Place(100, 74, 0); break;
    }
    return true;
  }));
  EXPECT_DOUBLE_EQ(results_.measuredx, 100);
  EXPECT_DOUBLE_EQ(results_.measuredy, 79.5);
  EXPECT_EQ(Kinds(), (std::vector<int>{1000, 2000, 3100, 3101, 3102, 3103, 3100, 3101, 99001}));
  EXPECT_EQ(Count("MoveXY 100.000000 81.000000"), 2);  // after each X chord
  EXPECT_EQ(Count("MoveXY 100.000000 79.500000"), 1);  // after the Y chord
  EXPECT_DOUBLE_EQ(LabelValue(35), 100);
  EXPECT_DOUBLE_EQ(LabelValue(30), 79.5);
}

// The middle between outside contacts lies within the work, so moving there as the hole
// measurement does would drive the tool into it. Y is the middle of 92 and 70.
TEST_F(EdgeThread, CircleOutsideReadsSixContactsWithoutMoves) {
  Circle(10, 10, 5);
  ASSERT_TRUE(Run(-1, [](int) { return 6; }, [&](int code) {
    switch (code) {
      case 600: Place(90, 80, 0); break;
      case 601: Place(110, 80, 0); break;
      case 602: Place(100, 92, 0); break;
      case 603: Place(100, 70, 0); break;
    }
    return true;
  }));
  EXPECT_DOUBLE_EQ(results_.measuredx, 100);
  EXPECT_DOUBLE_EQ(results_.measuredy, 81);
  EXPECT_EQ(Count("MoveXY 100.000000 80.000000"), 0);
  for (const auto& m : msgs_) EXPECT_FALSE(m.kind == kEdgeKindStatus && m.code >= 24 && m.code <= 36);
}

// Skipping a contact drops the measurement and starts the choices again, and contacts already read
// are not kept.
TEST_F(EdgeThread, CancelledPendantSessionGoesBackToTheFirstPage) {
  Square(0, 0, 30, 20);
  int prompts = 0;
  EXPECT_FALSE(Run(-1, [](int) { return 1; }, [&](int code) {
    ++prompts;
    Place(5, 5, 0);
    return code != 101;  // the second contact is cancelled on the pendant
  }));
  // Each time back at the point page; the test gives up after three.
  EXPECT_EQ(Kinds(), (std::vector<int>{1000, 2000, 3100, 3101, 1000, 2000, 3100, 3101, 1000, 2000,
                                       3100, 3101, 1000, 99000}));
  EXPECT_EQ(results_.measuredx, 0);
}

TEST_F(EdgeThread, EngineNotReachableWaitsForCancel) {
  world_->refuse_open = true;
  Square(0, 0, 30, 20);
  // Mode 11 goes past the method page, so the empty method function is not called. The session
  // ends only because Run cancels on status 2.
  EXPECT_FALSE(Run(11, nullptr, [&](int) { return true; }));
  EXPECT_EQ(Statuses(), (std::vector<int>{2}));
  EXPECT_EQ(Kinds().back(), 99000);
}

TEST_F(EdgeThread, FailedProbeShowsTheTextOfItsError) {
  struct Case {
    // Different link errors share a text: both 8 and a cancelled probe show 21, and a receive
    // error and a motion error both show 3.
    int code, status;
  } cases[] = {{kGCommLimit, 20}, {kGCommCancelled, 21}, {8, 21}, {kGCommEmergency, 22},
               {kGCommAlarm, 23}, {kGCommRecvError, 3},  {kGCommMotionError, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    world_ = std::make_shared<TGeoWorld>();
    world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
    world_->hole = TGeoWorld::Hole{100, 80, 5};
    world_->fail_probe_with = c.code;
    msgs_.clear();
    Circle(10, 10, 5);
    EXPECT_FALSE(Run(-1, [](int) { return 0; }, [&](int) {
      Place(100, 80, 22);
      return true;
    }));
    // Status 6 is posted before the first probe, so the failure comes right after it.
    EXPECT_EQ(Statuses(), (std::vector<int>{6, c.status}));
    EXPECT_EQ(Kinds().back(), 99000);
    EXPECT_EQ(world_->open_links, 0);
  }
}

TEST_F(EdgeThread, CancelDuringAPromptEndsWithoutAResult) {
  Square(0, 0, 30, 20);
  TEdgeInputs in;
  in.figure = &figure_;
  TEdgeThread t(win_.handle(), in, Factory());
  t.Start();
  auto m = win_.recorder().next(60000);
  ASSERT_TRUE(m);
  t.SetMode(11);
  // Status messages may come before the prompt and need no answer, so they are passed over.
  do m = win_.recorder().next(60000);
  while (m && EdgeKindOf(m->wparam) == kEdgeKindStatus);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wparam, EdgeMessage(3, 700));
  // The worker is waiting for a position here. Cancel has to wake it, or the Wait below would not
  // return.
  t.Cancel();
  t.Wait();
  auto rest = win_.recorder().take_all();
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back().wparam, EdgeMessage(99, 0));
}

TEST(EdgeTexts, PromptsStatusesAndReferencePoints) {
  EXPECT_STREQ(EdgePrompt(210).japanese, "ワークの右側接触位置へ移動させてください");
  EXPECT_STREQ(EdgePrompt(231).english, "move to down side contact.");
  EXPECT_STREQ(EdgePrompt(403).english, "move to vicinity of down left");
  EXPECT_STREQ(EdgePrompt(5).japanese, "");
  EXPECT_EQ(EdgeStatusText(20), "境界エラーで停止しました");
  EXPECT_EQ(EdgeStatusText(37), "ワークZ位置検出中");
  EXPECT_EQ(EdgeStatusText(24), "");
  // The kind sits above the low 16 bits: 6 * 65536 + 37 = 393253.
  EXPECT_EQ(EdgeMessage(6, 37), 6u * 65536u + 37u);
  TFIGURE empty;
  double x = 1, y = 2;
  // A figure without elements has no reference point, so the caller has to check the return value
  // before using x and y.
  EXPECT_FALSE(EdgeReferencePoint(0, empty, x, y));
  EXPECT_FALSE(EdgeReferencePoint(7, empty, x, y));
}

}  // namespace
