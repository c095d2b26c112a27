// The machining thread's frame: its run, end and error end, cancel, abort,
// restart, tool-change and programmed-pause waits, operator pauses, posts
// and the time model. Jobs run against a recording link (no sockets) under
// a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads/clock.h"
#include "quorin/machining/tests/gcode_fixture.h"
#include "quorin/geometry/toolpath.h"

using namespace gcode_test;

namespace {

class GCodeThread : public ::testing::Test {
 protected:
  plat::VirtualClock clock;
  plat::ScopedClock scoped{&clock};
};

// Waits (real time, with a generous bound) until `done` holds.
template <class Pred>
bool WaitUntil(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll, not a guess
  }
  return true;
}

int IndexOf(const std::vector<std::string>& calls, const std::string& s, int from = 0) {
  for (int i = from; i < static_cast<int>(calls.size()); ++i)
    if (calls[static_cast<std::size_t>(i)] == s) return i;
  return -1;
}

// Two closed squares (two passes each) and a drill hit, all with one cutter
// (a point followed by more is drilled, but with the cutter, not a drill).
void SmallJob(Job& job) {
  job.Add(PathItem(kCutInside, *Square(0, 0, 10)));
  job.Add(PathItem(kCutOutside, *Square(20, 0, 5)));
  TFIGURE hit;
  hit.Add(std::make_unique<TPOLYPOINT>(1, 40.0, 5.0));
  hit.Add(std::make_unique<TPOLYLINE>(1, 40.0, 5.0, 41.0, 5.0));
  job.Add(PathItem(kCutCentre, hit));
}

}  // namespace

TEST_F(GCodeThread, EmptyCutOrderStartsClearsLiftsGoesHomeAndEndsWithZero) {
  Job job;
  job.g.homex = 3.0;
  job.g.homey = 4.0;
  job.g.Execute();
  const std::vector<std::string> want = {
      "Open",        "StartSession",       "RemoteLed 0 1", "GetDriveData", "ClearAlarm",
      "MoveZ 1.000", "MoveXY 3.000 4.000", "SpindleOff",    "EndSession",   "RemoteLed 0 0",
      "Close"};
  EXPECT_EQ(job.log->Calls(), want);
  EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
  EXPECT_EQ(job.g.errorcode, 0);
  const auto states = job.window.Of(WM_NOTIFY_GCODE_STATE);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(IsState(states[0], -1, kStateHomeZ));
  EXPECT_TRUE(IsState(states[1], -1, kStateHomeXY));
  EXPECT_TRUE(IsState(states[2], -1, kStateSpindleStop));
}

TEST_F(GCodeThread, NoHomeSkipsTheXYMoveHome) {
  Job job;
  job.g.nohome = true;
  job.g.Execute();
  EXPECT_TRUE(job.log->With("MoveXY").empty());
  EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
}

TEST_F(GCodeThread, ConnectionFailuresEndWithTheirCodeAfterTheSafetySteps) {
  struct Case {
    bool openFails, notReady;
    std::int32_t code;
  };
  for (const Case& c : {Case{true, false, kGCommOpenError}, Case{false, true, kGCommBusy}}) {
    Job job;
    job.log->openFails = c.openFails;
    job.log->notReady = c.notReady;
    job.g.Execute();
    EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{c.code});
    EXPECT_TRUE(job.log->With("StartSession").empty());
    EXPECT_TRUE(job.log->With("ClearAlarm").empty());
    // The error end still tries to stop the spindle and lift.
    EXPECT_FALSE(job.log->With("SpindleOff").empty());
  }
}

TEST_F(GCodeThread, AMotionErrorGoesToTheErrorEndAndKeepsItsCode) {
  Job job;
  SmallJob(job);
  job.log->failAt = 3;
  job.log->failCode = kGCommLimit;
  job.g.Execute();
  const auto calls = job.log->Calls();
  const int failed = IndexOf(calls, "-> failed");
  ASSERT_GE(failed, 0);
  const std::vector<std::string> tail(calls.begin() + failed + 1, calls.end());
  const std::vector<std::string> want = {"SpindleOff", "MoveZ 0.000", "EndSession", "RemoteLed 0 0",
                                         "Close"};
  EXPECT_EQ(tail, want);
  EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{kGCommLimit});
  EXPECT_TRUE(IsState(job.window.Of(WM_NOTIFY_GCODE_STATE).back(), -1, kStateEnding));
}

// Cancel at every waited motion of a small job: the motion stops, the run
// ends normally (Z up, spindle off, session ended), the operator is asked,
// and a restart cuts again from the entry that was interrupted.
TEST_F(GCodeThread, CancelAtEveryStepEndsSafelyAndRestartsFromTheInterruptedEntry) {
  int total = 0;
  std::vector<int> cleanStates;
  {
    Job clean;
    SmallJob(clean);
    clean.g.Execute();
    total = clean.log->motions;
    cleanStates = clean.CutStates();
  }
  ASSERT_GT(total, 10);
  for (int k = 0; k < total; ++k) {
    SCOPED_TRACE("cancel at motion " + std::to_string(k));
    Job job;
    SmallJob(job);
    std::vector<int> statesAtCancel;
    job.log->onMotion = [&](int n) {
      if (n != k) return;
      statesAtCancel = job.CutStates();
      job.g.Cancel();
    };
    int asked = 0;
    job.window.react = [&](const plat::PostedMessage& m) {
      if (IsState(m, -1, kStateAskRestart)) {
        ++asked;
        job.g.RestartAfterCancel();
      }
    };
    job.g.Execute();
    const auto calls = job.log->Calls();
    const int cancelled = IndexOf(calls, "-> cancelled");
    ASSERT_GE(cancelled, 0);
    const int restart = IndexOf(calls, "StartSession", cancelled);
    ASSERT_GT(restart, cancelled);
    const std::vector<std::string> between(calls.begin() + cancelled, calls.begin() + restart);
    auto has = [&](const std::string& s) {
      return std::find(between.begin(), between.end(), s) != between.end();
    };
    EXPECT_TRUE(has("SpindleOff"));
    EXPECT_TRUE(has("EndSession"));
    EXPECT_TRUE(has("MoveZ 1.000") || has("MoveZ 0.000"));  // lifted to home Z, or to the top
    const int shown = IndexOf(calls, "RemoteDisplay 1 Canceling...");
    EXPECT_TRUE(shown >= 0 && shown < restart);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});

    // The restart: the entry cut when the cancel came, then the rest.
    const std::vector<int> all = job.CutStates();
    const std::vector<int> second(all.begin() + static_cast<long>(statesAtCancel.size()),
                                  all.end());
    if (second.empty()) {
      // Cancelled in the moves home: every entry was already cut.
      EXPECT_EQ(statesAtCancel, cleanStates);
    } else {
      // Entries before the one it restarts with were finished in the first
      // run; it is the entry that was being cut or approached.
      const int f = second.front();
      const int last = statesAtCancel.empty() ? 0 : statesAtCancel.back();
      EXPECT_TRUE(f == last || f == last + 1) << f << " after " << last;
      auto count = [](const std::vector<int>& v, int e) {
        return std::count(v.begin(), v.end(), e);
      };
      for (int e = 0; e < f; ++e) EXPECT_EQ(count(statesAtCancel, e), count(cleanStates, e));
      std::vector<int> cleanFrom;
      for (int st : cleanStates)
        if (st >= f) cleanFrom.push_back(st);
      EXPECT_EQ(second, cleanFrom);
    }
  }
}

TEST_F(GCodeThread, AbortStopsTheMotionAndAsksNothing) {
  Job job;
  SmallJob(job);
  job.log->onMotion = [&](int n) {
    if (n == 5) job.g.Abort();
  };
  int asked = 0;
  job.window.react = [&](const plat::PostedMessage& m) {
    if (IsState(m, -1, kStateAskRestart)) ++asked;
  };
  job.g.Execute();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(job.log->With("StartSession").size(), 1u);
  EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
  const auto calls = job.log->Calls();
  const int cancelled = IndexOf(calls, "-> cancelled");
  ASSERT_GE(cancelled, 0);
  EXPECT_GT(IndexOf(calls, "SpindleOff", cancelled), cancelled);
}

TEST_F(GCodeThread, QuitAnswerEndsAfterTheCancel) {
  Job job;
  SmallJob(job);
  job.log->onMotion = [&](int n) {
    if (n == 4) job.g.Cancel();
  };
  job.window.react = [&](const plat::PostedMessage& m) {
    if (IsState(m, -1, kStateAskRestart)) job.g.QuitAfterCancel();
  };
  job.g.Execute();
  EXPECT_EQ(job.log->With("StartSession").size(), 1u);
  EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
}

// A job with a second tool: the thread stops for the change and waits.
struct ToolJob : Job {
  ToolJob() {
    Add(PathItem(kCutInside, *Square(0, 0, 10), 1.0));
    Add(PathItem(kCutInside, *Square(20, 0, 10), 2.0));
  }
};

TEST_F(GCodeThread, ToolChangeWaitIsEndedOnlyByTheAnswerAndItsRecordOutlivesTheWait) {
  ToolJob job;
  ASSERT_TRUE(job.g.Start());
  ASSERT_TRUE(job.window.WaitFor(WM_NOTIFY_GCODE_TOOLCHANGE));
  const std::size_t before = job.log->Calls().size();
  EXPECT_TRUE(job.g.IsPaused());
  // The pause key of the operator, before the dialog opened: it must not
  // send the job on with the old tool.
  // The key held down: the second wait the worker enters after the first
  // press began after that press, so the worker has seen it (the first may
  // have begun before); a worker the key let go enters none.
  job.g.Resume();
  const std::uint64_t waits = job.g.WaitsEntered();
  ASSERT_TRUE(WaitUntil([&] {
    job.g.Resume();
    return job.g.WaitsEntered() > waits + 1 || job.g.Finished();
  }));
  EXPECT_FALSE(job.g.Finished());
  EXPECT_EQ(job.log->Calls().size(), before);
  EXPECT_EQ(job.g.ToolChangeTool().diameter, 2.0);

  job.g.refz = 12.0;  // the dialog's new work Z
  job.g.AnswerWait();
  ASSERT_TRUE(job.g.WaitFor(5000));
  EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});

  const auto change = job.window.Of(WM_NOTIFY_GCODE_TOOLCHANGE);
  ASSERT_EQ(change.size(), 1u);
  const auto* tool = reinterpret_cast<const TToolInfo*>(change[0].lparam);
  EXPECT_EQ(tool->kind, kToolCutter);  // still readable after the thread ended
  EXPECT_EQ(tool->diameter, 2.0);

  // Around the wait: lift, spindle off, link given up; then back on and the
  // spindle started at the top; the second item cut at the new work Z.
  const auto calls = job.log->Calls();
  const int close = IndexOf(calls, "Close");
  ASSERT_GT(close, 0);
  EXPECT_EQ(calls[static_cast<std::size_t>(close) - 1], "RemoteLed 0 2");
  EXPECT_EQ(calls[static_cast<std::size_t>(close) + 1], "Open");
  EXPECT_EQ(calls[static_cast<std::size_t>(close) + 2], "StartSession");
  EXPECT_EQ(calls[static_cast<std::size_t>(close) + 4], "MoveZ 0.000");
  EXPECT_EQ(calls[static_cast<std::size_t>(close) + 5],
            "SpindleOn 1000");  // the last speed asked for
  EXPECT_GE(IndexOf(calls, "LineZ 12.000 100.000"), 0);
}

TEST_F(GCodeThread, AbortAtTheToolChangeFailsWithElevenAndNoSafetyMoveIsCancelled) {
  ToolJob job;
  job.window.react = [&](const plat::PostedMessage& m) {
    if (m.message == WM_NOTIFY_GCODE_TOOLCHANGE) {
      job.g.Abort();  // the operator gave up in the dialog
      job.g.AnswerWait();
    }
  };
  int asked = 0;
  auto react = job.window.react;
  job.window.react = [&, react](const plat::PostedMessage& m) {
    react(m);
    if (IsState(m, -1, kStateAskRestart)) ++asked;
  };
  job.g.Execute();
  const auto calls = job.log->Calls();
  EXPECT_EQ(IndexOf(calls, "-> cancelled"), -1);  // the abort's cancel did not stop a lift
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(job.log->links, 2);  // the aborted wait left its pending cancel with its link
  // Lifted to home Z and the spindle stopped after the wait.
  const int open2 = IndexOf(calls, "Open", 1);
  ASSERT_GT(open2, 0);
  EXPECT_GE(IndexOf(calls, "MoveZ 1.000", open2), 0);
  EXPECT_GE(IndexOf(calls, "SpindleOff", open2), 0);
  // The second item was never cut.
  for (int s : job.CutStates()) EXPECT_EQ(s, 0);
}

TEST_F(GCodeThread, CancelAtTheToolChangeAsksWhetherToRestart) {
  ToolJob job;
  int asked = 0, changes = 0;
  job.window.react = [&](const plat::PostedMessage& m) {
    if (m.message == WM_NOTIFY_GCODE_TOOLCHANGE) {
      if (++changes == 1)
        job.g.Cancel();  // a cancel alone ends the wait
      else
        job.g.AnswerWait();
    }
    if (IsState(m, -1, kStateAskRestart)) {
      ++asked;
      job.g.RestartAfterCancel();
    }
  };
  job.g.Execute();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(changes, 2);  // the restart needs the tool again
  EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
  EXPECT_EQ(job.CutStates().back(), 1);
}

// A cancel at any point of a stop for the operator, before the question is
// asked, ends the job as cancelled: no tool-change or pause question, the
// restart question, and nothing more cut. Cancel points by stop kind; each
// point is found in the calls of a run without a cancel.
TEST_F(GCodeThread, CancelAtEveryPointOfAStopEndsTheJobCancelled) {
  auto make = [](Job& job, bool tool_change) {
    if (tool_change) {
      job.Add(PathItem(kCutInside, *Square(0, 0, 10), 1.0));
      job.Add(PathItem(kCutInside, *Square(20, 0, 10), 2.0));
    } else {
      job.Add(PathItem(kCutInside, *Square(0, 0, 10)));
      auto paused = PathItem(kCutInside, *Square(20, 0, 10));
      paused->pause = true;
      job.Add(std::move(paused));
    }
  };
  for (const bool tool_change : {true, false}) {
    std::vector<std::string> clean;
    {
      Job job;
      make(job, tool_change);
      job.window.react = [&](const plat::PostedMessage& m) {
        if (m.message == WM_NOTIFY_GCODE_TOOLCHANGE || m.message == WM_NOTIFY_GCODE_PAUSE) job.g.AnswerWait();
      };
      job.g.Execute();
      clean = job.log->Calls();
    }
    // The stop: lift, spindle stop, session end, link closed, the question.
    const int spindle = IndexOf(clean, "SpindleOff");
    ASSERT_GT(spindle, 0);
    ASSERT_EQ(clean[static_cast<std::size_t>(spindle) - 1].rfind("MoveZ", 0), 0u);
    const int session = IndexOf(clean, "EndSession", spindle);
    ASSERT_GT(session, spindle);
    ASSERT_EQ(clean[static_cast<std::size_t>(session) + 2], "Close");
    const struct {
      const char* name;
      int call;  // the index of the call during which the cancel comes
    } points[] = {{"lift", spindle - 1}, {"spindle stop", spindle}, {"session end", session}};

    for (const auto& p : points) {
      SCOPED_TRACE(std::string(tool_change ? "tool change, " : "programmed pause, ") + p.name);
      Job job;
      make(job, tool_change);
      std::atomic<int> calls{0};
      job.log->onCall = [&](const std::string&) {
        if (calls++ == p.call) job.g.Cancel();
      };
      int questions = 0, asked = 0;
      job.window.react = [&](const plat::PostedMessage& m) {
        if (m.message == WM_NOTIFY_GCODE_TOOLCHANGE || m.message == WM_NOTIFY_GCODE_PAUSE) {
          ++questions;
          job.g.AnswerWait();  // so a lost cancel shows as a wrong end, not a hang
        }
        if (IsState(m, -1, kStateAskRestart)) {
          ++asked;
          job.g.QuitAfterCancel();
        }
      };
      job.g.Execute();
      EXPECT_GT(calls.load(), p.call);
      EXPECT_EQ(questions, 0);
      EXPECT_EQ(asked, 1);
      for (int s : job.CutStates()) EXPECT_EQ(s, 0) << "the second item was cut";
      EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
    }
  }
}

// The machining thread runs on its own; the test's thread stands for the UI
// and pauses, resumes, cancels and answers from outside it, as the main
// window does.
TEST_F(GCodeThread, UiThreadPausesResumesAndCancelsTheRunningThread) {
  {
    SCOPED_TRACE("pause and resume");
    Job job;
    SmallJob(job);
    Gate gate;
    job.log->onMotion = [&](int n) {
      if (n == 2) gate.Arrive();
    };
    ASSERT_TRUE(job.g.Start());
    ASSERT_TRUE(gate.WaitReached());
    job.g.Pause();
    gate.Release();
    ASSERT_TRUE(job.window.WaitUntil(
        [](const plat::PostedMessage& m) { return m.message == WM_NOTIFY_GCODE_END && m.wparam == kGCodePaused; }));
    EXPECT_TRUE(job.g.IsPaused());
    job.g.Resume();
    ASSERT_TRUE(job.g.WaitFor(10000));
    EXPECT_EQ(job.Ends(), (std::vector<std::intptr_t>{kGCodePaused, kGCodeResumed, 0}));
  }
  {
    SCOPED_TRACE("cancel, then quit at the restart question");
    Job job;
    SmallJob(job);
    Gate gate;
    job.log->onMotion = [&](int n) {
      if (n == 3) gate.Arrive();
    };
    ASSERT_TRUE(job.g.Start());
    ASSERT_TRUE(gate.WaitReached());
    job.g.Cancel();
    gate.Release();
    ASSERT_TRUE(job.window.WaitUntil([](const plat::PostedMessage& m) { return IsState(m, -1, kStateAskRestart); }));
    job.g.QuitAfterCancel();
    ASSERT_TRUE(job.g.WaitFor(10000));
    EXPECT_GE(IndexOf(job.log->Calls(), "-> cancelled"), 0);
    EXPECT_EQ(job.log->With("StartSession").size(), 1u);
    EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
  }
}

// A tool change answered from the UI's thread: once with the new tool, once
// with a cancel that ends the job at the restart question.
TEST_F(GCodeThread, UiThreadAnswersOrCancelsAToolChange) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "answered");
    ToolJob job;
    ASSERT_TRUE(job.g.Start());
    ASSERT_TRUE(job.window.WaitFor(WM_NOTIFY_GCODE_TOOLCHANGE));
    if (cancel) {
      job.g.Cancel();
      ASSERT_TRUE(job.window.WaitUntil([](const plat::PostedMessage& m) { return IsState(m, -1, kStateAskRestart); }));
      job.g.QuitAfterCancel();
    } else {
      job.g.AnswerWait();
    }
    ASSERT_TRUE(job.g.WaitFor(10000));
    EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
    const std::vector<int> cut = job.CutStates();
    EXPECT_EQ(std::count(cut.begin(), cut.end(), 1) > 0, !cancel);
  }
}

TEST_F(GCodeThread, PauseBeforeEntriesWithNoActiveItemBetweenCollapse) {
  struct Case {
    bool activeFirst;
    std::size_t pauses;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
    Job job;
    auto a = PathItem(kCutInside, *Square(0, 0, 10));
    a->pause = true;
    a->enabled = c.activeFirst;
    auto b = PathItem(kCutInside, *Square(20, 0, 10));
    b->pause = true;
    job.Add(std::move(a));
    job.Add(std::move(b));
    job.window.react = [&](const plat::PostedMessage& m) {
      if (m.message == WM_NOTIFY_GCODE_PAUSE) job.g.AnswerWait();
    };
    job.g.Execute();
    EXPECT_EQ(job.window.Of(WM_NOTIFY_GCODE_PAUSE).size(), c.pauses) << c.activeFirst;
    EXPECT_EQ(job.Ends(), std::vector<std::intptr_t>{0});
  }
}

TEST_F(GCodeThread, OperatorPauseStopsAtTheNextPausePointAndResumesWithoutCountingItsMoves) {
  double plain = 0;
  {
    Job job;
    SmallJob(job);
    job.g.Execute();
    plain = job.g.time;
  }
  Job job;
  SmallJob(job);
  job.log->onMotion = [&](int n) {
    if (n == 2) job.g.Pause();
  };
  job.window.react = [&](const plat::PostedMessage& m) {
    if (m.message == WM_NOTIFY_GCODE_END && m.wparam == kGCodePaused) job.g.Resume();
  };
  job.g.Execute();
  EXPECT_EQ(job.Ends(), (std::vector<std::intptr_t>{kGCodePaused, kGCodeResumed, 0}));
  const auto calls = job.log->Calls();
  const int shown = IndexOf(calls, "RemoteDisplay 1 Pausing...");
  const int pause = IndexOf(calls, "RemoteDisplay 1 *** PAUSE ***");
  ASSERT_GE(shown, 0);
  ASSERT_GT(pause, shown);
  const std::vector<std::string> want = {"RemoteDisplay 1 *** PAUSE ***",
                                         "MoveZ 0.000",
                                         "SpindleOff",
                                         "RemoteDisplay 0 ",
                                         "MoveZ 0.000",
                                         "SpindleOn 1000"};
  EXPECT_EQ(std::vector<std::string>(calls.begin() + pause, calls.begin() + pause + 6), want);
  EXPECT_DOUBLE_EQ(job.g.time, plain);
}

TEST_F(GCodeThread, PositionPostsOfAPolylineBatchAreCoalesced) {
  Job job;
  auto path = std::make_unique<TFIGURE>();
  for (int k = 0; k < 500; ++k)
    path->Add(std::make_unique<TPOLYLINE>(1, k * 0.1, 0.0, (k + 1) * 0.1, 0.0));
  auto item = PathItem(kCutCentre, *path);
  item->condition.depth = 0.0;
  job.Add(std::move(item));
  job.g.Execute();
  EXPECT_EQ(job.log->With("PolyPoint").size(), 500u);
  const auto xy = job.window.Of(WM_NOTIFY_GCODE_XY);
  EXPECT_LT(xy.size(), 10u);
  EXPECT_LT(job.window.Of(WM_NOTIFY_GCODE_TIME).size(), 20u);
  // The last value wins: the batch's end was posted before the engine ran it.
  bool seenEnd = false;
  for (const auto& m : xy)
    if (static_cast<std::intptr_t>(m.wparam) == 50000 && m.lparam == 0) seenEnd = true;
  EXPECT_TRUE(seenEnd);
}

TEST_F(GCodeThread, EstimateModeTimesTheJobWithoutPostsOrASession) {
  Job run;
  SmallJob(run);
  run.log->drive = DriveData{3000, 0.1, 3000, 0.1, 600, 0.2, 0, 0, 2000, 0.1, 1500, 0.1};
  run.g.Execute();

  Job est;
  SmallJob(est);
  est.log->drive = run.log->drive;
  est.g.estimate = true;
  est.g.defaultrpm = 0;
  est.g.Execute();
  EXPECT_TRUE(est.window.Messages().empty());
  EXPECT_TRUE(est.log->With("StartSession").empty());
  const std::vector<std::string> want = {"Open", "GetDriveData", "Close"};
  EXPECT_EQ(est.log->Calls(), want);  // the rest ran against the do-nothing link
  EXPECT_EQ(est.g.errorcode, 0);
  EXPECT_GT(est.g.time, 0.0);
  EXPECT_DOUBLE_EQ(est.g.time, run.g.time);
  EXPECT_DOUBLE_EQ(est.g.maxdepth, 0.2);
}

// ---- the time model -------------------------------------------------------------

class TimeModel : public GCodeThread {
 protected:
  double Added(const DriveData& d, const std::function<void(TGCODE&)>& move) {
    Job job;
    job.log->drive = d;
    job.g.homex = job.g.homey = job.g.homez = 0.0;
    EXPECT_TRUE(job.g.BeginRun());
    const double before = job.g.time;
    move(job.g);
    const double added = job.g.time - before;
    job.g.EndRun();
    return added;
  }
};

TEST_F(TimeModel, PrimitivesAddTheirTimes) {
  struct Case {
    const char* name;
    DriveData d;
    std::function<void(TGCODE&)> move;
    double seconds;
  };
  DriveData slowY{10000, 0, 100, 0, 6000, 0, 0, 0, 6000, 0, 6000, 0};
  DriveData acc{6000, 0.3, 6000, 0.2, 600, 0.2, 0, 0, 1000, 0.1, 600, 0.25};
  DriveData none{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const double pi = 3.14159;
  const Case cases[] = {
      {"rapid takes the slower axis", slowY, [](TGCODE& g) { g.RapidXY(100, 10); }, 6.0 + 0.5},
      {"rapid adds the axis acceleration", acc, [](TGCODE& g) { g.RapidXY(60, 0); },
       0.6 + 0.3 + 0.5},
      {"Z rapid of no length", acc, [](TGCODE& g) { g.RapidZ(0.0); }, 0.2 + 0.5},
      {"Z rapid", acc, [](TGCODE& g) { g.RapidZ(-6.0); }, 0.6 + 0.5 + 0.2 + 0.5},
      {"feed", acc, [](TGCODE& g) { g.FeedXY(30, 40, 500); }, 6.0 + 0.5 + 0.1 + 0.5},
      {"feed above the line maximum", acc, [](TGCODE& g) { g.FeedXY(0, 50, 5000); },
       3.0 + 0.5 + 0.1 + 0.5},
      {"Z feed", acc, [](TGCODE& g) { g.FeedZ(2.0, 60); }, 2.0 + 0.5 + 0.1 + 0.5},
      {"an arc counts its full circle", acc, [](TGCODE& g) { g.ArcG02(6, 0, 3, 4, 300); },
       2 * pi * 5 / 300 * 60 + 0.5 + 0.25 + 0.5},
      {"a circle", acc, [](TGCODE& g) { g.CircleXY(0, 0, 2, 600); },
       2 * pi * 2 / 600 * 60 + 0.5 + 0.25 + 0.5},
      {"helix turns and flats", acc,
       [](TGCODE& g) { g.Spiral(true, true, true, 1, 0, 2.0, 1.0, 600); },
       std::sqrt(std::pow(5 * 2 * pi * 1, 2) + 4.0) / 600 * 60 + 0.5 + 0.25 + 0.5},
      {"helix of pitch 0 does nothing", acc,
       [](TGCODE& g) { g.Spiral(true, true, true, 1, 0, 2.0, 0.0, 600); }, 0.0},
      {"no speed configured gives no infinite time", none, [](TGCODE& g) { g.RapidXY(10, 10); },
       0.5},
  };
  for (const Case& c : cases) EXPECT_NEAR(Added(c.d, c.move), c.seconds, 1e-9) << c.name;
}

TEST_F(GCodeThread, ACancelDuringAnOperatorPauseEndsTheRunAndAsks) {
  Job job;
  SmallJob(job);
  job.log->onMotion = [&](int n) {
    if (n == 2) job.g.Pause();
  };
  int asked = 0;
  job.window.react = [&](const plat::PostedMessage& m) {
    if (m.message == WM_NOTIFY_GCODE_END && m.wparam == kGCodePaused) job.g.Cancel();
    if (IsState(m, -1, kStateAskRestart)) {
      ++asked;
      job.g.QuitAfterCancel();
    }
  };
  job.g.Execute();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(job.Ends(), (std::vector<std::intptr_t>{kGCodePaused, 0}));
  // The lift after the pause is the motion the cancel stops; the spindle
  // is never started again.
  const auto calls = job.log->Calls();
  const int pause = IndexOf(calls, "RemoteDisplay 1 *** PAUSE ***");
  ASSERT_GE(pause, 0);
  EXPECT_EQ(IndexOf(calls, "SpindleOn 1000", pause), -1);
  EXPECT_GT(IndexOf(calls, "-> cancelled", pause), pause);
}

TEST_F(GCodeThread, WithoutAWindowAToolChangeDoesNotWait) {
  ToolJob job;
  job.g.window = 0;
  job.g.Execute();
  EXPECT_EQ(job.g.errorcode, 0);
  EXPECT_EQ(job.log->With("StartSession").size(), 2u);  // the link given up and taken again
  EXPECT_EQ(job.log->With("SpindleOn").size(), 1u);
}

// The main thread's operations while the worker frees and makes its links
// (restarts and reconnects): under the sanitizers a use of a freed link
// would show here.
TEST_F(GCodeThread, MainThreadOperationsNeverUseALinkTheWorkerFreed) {
  Job job;
  SmallJob(job);
  std::atomic<int> runs{0};
  job.log->onMotion = [&](int n) {
    if (n % 7 == 3 && runs < 5) job.g.Cancel();
  };
  job.window.react = [&](const plat::PostedMessage& m) {
    if (IsState(m, -1, kStateAskRestart)) {
      ++runs;
      job.g.RestartAfterCancel();
    }
  };
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    while (!stop) {
      job.g.Pause();
      job.g.Resume();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll, not a guess
    }
  });
  ASSERT_TRUE(job.g.Start());
  const bool ended = job.g.WaitFor(20000);
  stop = true;
  ui.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(job.Ends().back(), 0);
  EXPECT_GE(job.log->links, 2);
}
