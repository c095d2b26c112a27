// The pattern stage: its walk through the stages, stop and restart against
// threads held at a gate (so a clear that does not wait is caught in the
// act), and the job edits around it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "quorin/app/mainactions.h"
#include "quorin/app/patternstage.h"
#include "quorin/model/polyline.h"

namespace {

// A gate a worker waits at until the test opens it, and a note that it
// has arrived there.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> l(m_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait(l, [this] { return open_; });
  }
  void Arrive() {
    std::lock_guard<std::mutex> l(m_);
    arrived_ = true;
    cv_.notify_all();
  }
  void WaitArrived() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return arrived_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false, arrived_ = false;
};

// A library run: when `gate` is set, its thread waits there and then still
// writes one late piece into the result list, as a run cancelled mid-tile
// does; Cancel joins it.
class FakeTracer final : public IPatternTracer {
 public:
  Gate* gate = nullptr;
  std::vector<int> result;  // the pieces the runs wrote
  std::vector<int> source{1, 2, 3};
  std::vector<std::int32_t> widths;
  bool running = false;
  bool succeeded = true;
  int progress = 0;
  int cancels = 0;

  ~FakeTracer() override { Join(); }
  void Start(std::int32_t w) override {
    widths.push_back(w);
    running = true;
    if (gate) {
      Gate* g = gate;
      gate = nullptr;
      worker_ = std::thread([this, g] {
        g->Pass();
        result.push_back(-1);
      });
    }
  }
  Gate* cancelling = nullptr;  // noted when Cancel is entered
  void Cancel() override {
    ++cancels;
    if (cancelling) cancelling->Arrive();
    Join();
    running = false;
  }
  bool IsRunning() const override { return running; }
  int GetProgress() const override { return progress; }
  bool Succeeded() const override { return succeeded; }
  void ClearResult() override { result.clear(); }
  void ClearSource() override { source.clear(); }

 private:
  void Join() {
    if (worker_.joinable()) worker_.join();
  }
  std::thread worker_;
};

// A merge: when `gate` is set, its thread waits there and then appends one
// item to the pattern items; WaitIdle joins it.
class FakeMerger final : public IPatternMerger {
 public:
  explicit FakeMerger(TPOLYITEMS& items) : items_(items) {}
  ~FakeMerger() override { Join(); }
  Gate* gate = nullptr;
  bool busy = false;
  bool stoprequested = false;
  int progress = 0;
  int starts = 0;

  void Start() override {
    ++starts;
    busy = true;
    stoprequested = false;
    if (gate) {
      Gate* g = gate;
      gate = nullptr;
      worker_ = std::thread([this, g] {
        g->Pass();
        auto item = std::make_unique<TPOLYITEM>();
        item->type = kCutTypePattern;
        items_.Add(std::move(item));
      });
    }
  }
  void RequestStop() override { stoprequested = true; }
  Gate* waiting = nullptr;  // noted when WaitIdle is entered
  void WaitIdle() override {
    if (waiting) waiting->Arrive();
    Join();
    busy = false;
  }
  bool IsBusy() const override { return busy; }
  int GetProgress() const override { return progress; }

 private:
  void Join() {
    if (worker_.joinable()) worker_.join();
  }
  TPOLYITEMS& items_;
  std::thread worker_;
};

struct StageFixture : ::testing::Test {
  TPOLYITEMS items;
  FakeTracer tracer;
  FakeMerger merger{items};
  TPatternStage stage{tracer, merger, items};
};

TEST_F(StageFixture, WalksThroughTracingAndMergingWithChangedProgressOnly) {
  stage.Start(200);
  EXPECT_EQ(stage.Stage(), 1);
  EXPECT_EQ(tracer.widths, (std::vector<std::int32_t>{199}));
  EXPECT_EQ(stage.ToolWidth(), 200);

  TPatternTick t = stage.Tick();  // the first tick shows 0% (last value -1)
  EXPECT_EQ(t.stage, 1);
  EXPECT_EQ(t.progress, 0);
  EXPECT_EQ(stage.Tick().progress, -1);  // unchanged: nothing to show
  tracer.progress = 40;
  EXPECT_EQ(stage.Tick().progress, 40);

  tracer.running = false;
  tracer.progress = 100;
  t = stage.Tick();
  EXPECT_EQ(t.progress, 100);
  EXPECT_EQ(stage.Stage(), 2);
  EXPECT_EQ(merger.starts, 1);
  EXPECT_TRUE(merger.busy);

  EXPECT_EQ(stage.Tick().progress, -1);  // stage 2 starts from 0
  merger.progress = 70;
  t = stage.Tick();
  EXPECT_EQ(t.stage, 2);
  EXPECT_EQ(t.progress, 70);
  EXPECT_FALSE(t.merged);
  merger.busy = false;
  t = stage.Tick();
  EXPECT_TRUE(t.merged);
  EXPECT_EQ(stage.Stage(), 3);
  EXPECT_FALSE(stage.Tick().merged);  // merged once
}

TEST_F(StageFixture, AFailedLibraryRunEndsTheStageWithNothingToMerge) {
  stage.Start(200);
  stage.Tick();
  tracer.result = {7};  // what the run left before it failed
  tracer.succeeded = false;
  tracer.running = false;
  const TPatternTick t = stage.Tick();
  EXPECT_TRUE(t.failed);
  EXPECT_FALSE(t.merged);
  EXPECT_EQ(stage.Stage(), 0);
  EXPECT_FALSE(stage.Running());
  EXPECT_EQ(merger.starts, 0);
  EXPECT_TRUE(tracer.result.empty());
  EXPECT_FALSE(stage.Tick().failed);  // reported once

  // The next run that succeeds goes on to the merger.
  tracer.succeeded = true;
  tracer.running = false;
  stage.Start(200);
  tracer.running = false;
  EXPECT_FALSE(stage.Tick().failed);
  EXPECT_EQ(stage.Stage(), 2);
  EXPECT_EQ(merger.starts, 1);
}

TEST_F(StageFixture, RestartDuringTracingClearsOnlyAfterTheLibraryStopped) {
  Gate gate;
  tracer.gate = &gate;
  stage.Start(200);
  gate.WaitArrived();
  // The run is let go only once the restart waits in Cancel: its late
  // piece must land before the clear.
  Gate cancelling;
  tracer.cancelling = &cancelling;
  std::thread restart([&] { stage.Start(300); });
  cancelling.WaitArrived();
  gate.Open();
  restart.join();
  tracer.cancelling = nullptr;
  EXPECT_TRUE(tracer.result.empty());
  EXPECT_EQ(stage.Stage(), 1);
  EXPECT_EQ(tracer.widths, (std::vector<std::int32_t>{199, 299}));
}

TEST_F(StageFixture, StopDuringMergingFreesThePatternItemsOnlyOnceTheMergerIsIdle) {
  Gate gate;
  merger.gate = &gate;
  stage.Start(200);
  tracer.running = false;
  stage.Tick();
  ASSERT_EQ(stage.Stage(), 2);
  gate.WaitArrived();
  Gate waiting;
  merger.waiting = &waiting;
  std::thread stop([&] { stage.Stop(); });
  waiting.WaitArrived();
  gate.Open();
  stop.join();
  merger.waiting = nullptr;
  EXPECT_TRUE(merger.stoprequested);
  EXPECT_EQ(items.Count(), 0);  // the merger's late item went with the rest
  EXPECT_EQ(stage.Stage(), 0);
  EXPECT_FALSE(stage.Tick().merged);
}

TEST_F(StageFixture, ResetForgetsTheSourceTheResultAndTheWidth) {
  stage.Start(200);
  tracer.result = {5, 6};
  stage.Reset();
  EXPECT_EQ(stage.Stage(), 0);
  EXPECT_EQ(stage.ToolWidth(), 0);
  EXPECT_TRUE(tracer.source.empty());
  EXPECT_TRUE(tracer.result.empty());
  EXPECT_GE(tracer.cancels, 1);
}

// ---- job edits -----------------------------------------------------------------

std::unique_ptr<TPOLYITEM> Item(int colour, int type = 3) {
  auto item = std::make_unique<TPOLYITEM>();
  item->type = type;
  if (colour >= 0) item->source.Add(std::make_unique<TPOLYLINE>(colour, 0, 0, 1, 1));
  return item;
}

// A job of items with these colours (-1: empty source), ordered as listed.
void MakeJob(TPOLYITEMS& job, TCUTORDER& order, std::initializer_list<int> colours) {
  for (int c : colours) order.Add(job.Add(Item(c)));
}

TEST(PatternJob, ThePatternItemGoesBeforeTheOutlineElseAfterTheHolesElseFirst) {
  struct Case {
    std::initializer_list<int> colours;
    int position;
  };
  const Case cases[] = {
      {{3, 3, 5, 7}, 2},      // holes, then pattern, then outline
      {{5, 3, 1, 5}, 0},      // the first outline wins
      {{3, 7, 1, 7}, 3},      // after the last hole
      {{7, 7}, 0},            // neither: at the front
      {{-1, 3, -1, 5}, 3},    // empty contours are skipped
      {{}, 0},
  };
  for (const Case& c : cases) {
    TPOLYITEMS job;
    TCUTORDER order;
    MakeJob(job, order, c.colours);
    TCUTCONDITION pattern;
    pattern.toolwidth = 0.2;
    const int index = AddPatternItem(job, order, pattern);
    EXPECT_EQ(index, job.Count() - 1);
    EXPECT_EQ(order.IndexOf(index), c.position);
    const TPOLYITEM& p = *job.GetItem(index);
    EXPECT_EQ(p.type, 10);
    EXPECT_TRUE(p.keepdirection);
    EXPECT_EQ(p.parent, -1);
    EXPECT_DOUBLE_EQ(p.condition.toolwidth, 0.2);
  }
}

TEST(PatternJob, MergedItemsFollowThePatternItemAndARestartRemovesThem) {
  TPOLYITEMS job;
  TCUTORDER order;
  MakeJob(job, order, {3, 5});
  TCUTCONDITION pattern;
  pattern.depth = 0.1;
  const int p = AddPatternItem(job, order, pattern);
  ASSERT_EQ(order.Values(), (std::vector<int>{0, 2, 1}));

  TPOLYITEMS merged;
  for (int i = 0; i < 3; ++i) merged.Add(Item(0, kCutTypePattern));
  const TPOLYITEM* first = merged.GetItem(0);
  MergePatternItems(job, order, p, merged);
  EXPECT_TRUE(merged.Empty());
  EXPECT_EQ(job.GetItem(3), first);  // moved, not copied
  EXPECT_EQ(order.Values(), (std::vector<int>{0, 2, 3, 4, 5, 1}));
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(job.GetItem(i)->parent, p);
    EXPECT_DOUBLE_EQ(job.GetItem(i)->condition.depth, 0.1);
  }

  RemovePatternResults(job, order);
  EXPECT_EQ(job.Count(), 3);
  EXPECT_EQ(order.Values(), (std::vector<int>{0, 2, 1}));
}

// The merger's items as the library's pieces give them: a 1 mm square
// track outline and a round pad.
void MergedContours(TPOLYITEMS& merged) {
  auto line = [](int x1, int y1, int x2, int y2) {
    FIGUREITEMREC f{};
    f.type = TRAZEL_FIGUREITEMLINE;
    f.x1 = x1, f.y1 = y1, f.x2 = x2, f.y2 = y2;
    return f;
  };
  FIGUREITEMREC pad{};
  pad.type = TRAZEL_FIGUREITEMARC;
  pad.cx = 5000, pad.cy = 1000, pad.r = 600;
  pad.x1 = pad.x2 = 5600, pad.y1 = pad.y2 = 1000;
  ASSERT_TRUE(MergeFigureItems({line(0, 0, 1000, 0), line(1000, 0, 1000, 1000), line(1000, 1000, 0, 1000),
                                line(0, 1000, 0, 0), pad},
                               merged));
  ASSERT_EQ(merged.Count(), 2);
}

TEST(PatternJob, MergedItemsAreCutAlongTheirOwnContoursAtOnce) {
  for (const bool rotated : {false, true}) {
    SCOPED_TRACE(rotated ? "a rotated job" : "no rotation");
    TPOLYITEMS job;
    TCUTORDER order;
    MakeJob(job, order, {3});
    if (rotated) job.rotation.SetRotation(2.0, 1.0, 0.5);
    TCUTCONDITION pattern;
    pattern.toolwidth = 0.2;
    const int p = AddPatternItem(job, order, pattern);
    TPOLYITEMS merged;
    MergedContours(merged);
    if (HasFatalFailure()) return;
    MergePatternItems(job, order, p, merged);
    ASSERT_EQ(job.Count(), 4);
    for (int i = 2; i < 4; ++i) {
      const TPOLYITEM& item = *job.GetItem(i);
      SCOPED_TRACE(item.source.ToText());
      EXPECT_EQ(item.type, kCutTypePattern);
      EXPECT_FALSE(item.incomplete);
      ASSERT_EQ(item.working.Count(), item.source.Count());
      ASSERT_EQ(item.toolpath.Count(), item.working.Count());
      // The path is the working contour itself, in its own direction.
      EXPECT_EQ(item.toolpath.ToText(), item.working.ToText());
      for (int k = 0; k < item.source.Count(); ++k) {
        const TPOLYPOINT& s = *item.source.GetItem(k);
        const TPOLYPOINT& w = *item.working.GetItem(k);
        double x = s.x1, y = s.y1;
        if (rotated) job.rotation.RotateInPlace(x, y);
        EXPECT_NEAR(w.x1, x, 1e-9);
        EXPECT_NEAR(w.y1, y, 1e-9);
      }
    }
  }
}

TEST(PatternJob, APatternItemWithoutAnOrderEntryGetsItsResultsAtTheFront) {
  TPOLYITEMS job;
  TCUTORDER order;
  MakeJob(job, order, {3});
  const int p = job.Add(Item(-1, 10));
  TPOLYITEMS merged;
  merged.Add(Item(0, kCutTypePattern));
  MergePatternItems(job, order, p, merged);
  EXPECT_EQ(order.Values(), (std::vector<int>{2, 0}));
}

TEST(PatternJob, PcbConditionsFollowTheColourTable) {
  TPCBATTR block;
  for (int i = 0; i < 5; ++i) block.condition[static_cast<std::size_t>(i)].depth = i + 1;
  TCUTCONDITIONS c{};
  PcbConditions(block, c);
  struct Row {
    int colour;
    double depth;
    int cuttype;
    bool convert;
  };
  const Row rows[] = {{1, 3, 2, true},  {2, 1, 10, true}, {3, 2, 1, true},  {5, 4, 3, true},
                      {7, 5, -1, true}, {0, 5, -1, false}, {4, 5, -1, false}, {255, 5, -1, false}};
  for (const Row& r : rows) {
    const TCUTCONDITION& x = c[static_cast<std::size_t>(r.colour)];
    EXPECT_DOUBLE_EQ(x.depth, r.depth) << r.colour;
    EXPECT_EQ(x.cuttype, r.cuttype) << r.colour;
    EXPECT_EQ(x.convert, r.convert) << r.colour;
  }
}

TEST(PatternJob, ToolWidthInMicrometresIsTruncated) {
  EXPECT_EQ(PatternToolWidthUm(0.2), 200);
  EXPECT_EQ(PatternToolWidthUm(0.1999), 199);
  EXPECT_EQ(PatternToolWidthUm(0.0), 0);
  EXPECT_EQ(PatternToolWidthUm(-1.0), 0);
}

TEST(PatternJob, NoCutWhilePatternStageRuns) {
  TMainStateSnapshot s;
  s.Ready = true;
  s.JobConverted = true;
  s.CutOrderCount = 3;
  for (int stage : {0, 1, 2, 3}) {
    s.PatternStage = stage;
    const bool cut = ComputeActionStates(s).enabled[Action_Cut];
    EXPECT_EQ(cut, stage == 0 || stage == 3) << stage;
  }
}

}  // namespace
