// Conversion library wrappers: the handles, and the converter thread's
// start, cancel and restart from the main thread while it runs. The race
// cases repeat with the test thread yielding at random points, so the
// sanitizers see the interleavings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "quorin/import/trazelwrap.h"

namespace {

// A board big enough that a conversion is still running when the test acts.
void FillBoard(TTRAZELSRC& src, int pads) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> x(0, 60000), w(600, 1500);
  for (int i = 0; i < pads; ++i) src.AddItem({i % 2 ? TRAZEL_PCBPOINT : TRAZEL_PCBPOINTSQ, x(rng), x(rng), 0, 0, w(rng)});
}

TEST(TrazelHandles, SourceAndDestinationRoundTrip) {
  TTRAZELSRC src;
  EXPECT_TRUE(src.AddItem({TRAZEL_PCBLINE, 0, 0, 1000, 0, 201}));
  EXPECT_FALSE(src.AddItem({4, 0, 0, 0, 0, 100}));
  ASSERT_EQ(src.GetCount(), 1);
  PCBITEMREC r{};
  ASSERT_TRUE(src.GetItem(0, r));
  EXPECT_EQ(r.width, 200);
  EXPECT_FALSE(src.GetItem(1, r));
  src.Clear();
  EXPECT_EQ(src.GetCount(), 0);

  // A line's record leaves no stale bytes behind its 20 written ones.
  src.AddItem({TRAZEL_PCBPOINT, 0, 0, 0, 0, 1000});
  TTRAZELDST dst;
  TTRAZEL conv;
  conv.Start(dst.Handle(), src.Handle(), 199);
  conv.WaitIdle();
  EXPECT_TRUE(conv.LastResult());
  ASSERT_GT(dst.GetCount(), 0);
  FIGUREITEMREC f;
  std::memset(&f, 0xAB, sizeof f);
  ASSERT_TRUE(dst.GetItem(0, f));
  if (f.type == TRAZEL_FIGUREITEMLINE) {
    EXPECT_EQ(f.r, 0);
  }
  dst.Clear();
  EXPECT_EQ(dst.GetCount(), 0);
}

TEST(TrazelThread, ARefusedWidthIsReportedAsAFailure) {
  TTRAZELSRC src;
  src.AddItem({TRAZEL_PCBPOINT, 0, 0, 0, 0, 1000});
  TTRAZELDST dst;
  TTRAZEL conv;
  conv.Start(dst.Handle(), src.Handle(), -5);
  conv.WaitIdle();
  EXPECT_FALSE(conv.LastResult());
  EXPECT_EQ(dst.GetCount(), 0);
  conv.Start(dst.Handle(), src.Handle(), 199);
  conv.WaitIdle();
  EXPECT_TRUE(conv.LastResult());
  EXPECT_EQ(conv.GetProgress(), 100);
}

TEST(TrazelThread, RunningFromStartAndCancelBeforeTheRunBegins) {
  TTRAZELSRC src;
  FillBoard(src, 300);
  TTRAZELDST dst;
  std::mt19937 rng(11);
  TTRAZEL conv;
  for (int round = 0; round < 30; ++round) {
    dst.Clear();
    conv.Start(dst.Handle(), src.Handle(), 199);
    EXPECT_TRUE(conv.IsRunning());  // at once, whatever the thread has done
    for (int k = rng() % 4; k > 0; --k) std::this_thread::yield();
    conv.Cancel();
    EXPECT_FALSE(conv.IsRunning());
    EXPECT_TRUE(conv.LastCancelled());
    // Nothing appends once Cancel has returned.
    const int n = dst.GetCount();
    std::this_thread::yield();
    EXPECT_EQ(dst.GetCount(), n);
  }
}

TEST(TrazelThread, StartDuringARunCancelsItAndRunsTheNewOne) {
  TTRAZELSRC big, small;
  FillBoard(big, 2000);
  small.AddItem({TRAZEL_PCBPOINT, 0, 0, 0, 0, 1000});
  TTRAZELDST first, second, alone;
  TTRAZEL conv;
  {
    TTRAZEL ref;
    ref.Start(alone.Handle(), small.Handle(), 199);
    ref.WaitIdle();
  }
  conv.Start(first.Handle(), big.Handle(), 199);
  while (!Trazel_ConvertRunning(conv.Converter()) && conv.IsRunning()) std::this_thread::yield();
  conv.Start(second.Handle(), small.Handle(), 199);
  EXPECT_TRUE(conv.IsRunning());
  const int firstcount = first.GetCount();
  conv.WaitIdle();
  EXPECT_EQ(first.GetCount(), firstcount);  // the first run had stopped when Start returned
  EXPECT_FALSE(conv.LastCancelled());
  EXPECT_TRUE(conv.LastResult());
  EXPECT_EQ(second.GetCount(), alone.GetCount());
  EXPECT_EQ(conv.GetProgress(), 100);
}

TEST(TrazelThread, DestroyingAnIdleOrBusyWorkerReturns) {
  { TTRAZEL idle; }
  TTRAZELSRC src;
  FillBoard(src, 2000);
  TTRAZELDST dst;
  {
    TTRAZEL busy;
    busy.Start(dst.Handle(), src.Handle(), 199);
  }  // cancels and waits before the converter goes
  SUCCEED();
}

}  // namespace
