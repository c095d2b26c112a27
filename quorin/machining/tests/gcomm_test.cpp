// The null machine that the time estimate runs a job against, and the
// travel time that the estimate builds on.
#include "quorin/machining/gcomm.h"

#include <gtest/gtest.h>

#include <limits>

// Runs the base TGCOMM through a session from Open to Close, with nothing derived from it, and
// pins what a caller gets from the null machine. Actions report success, so a job can run to its
// end, while reads that would have to supply real figures report failure. The second test covers
// the travel time, which must stay finite for any speed given.
TEST(GCommBase, EveryActionSucceedsAndOnlyValueReadsFail) {
  TGCOMM g;
  // Nonzero starting values let a write by a position read show up: 7 four times sums to 28.
  double x = 7, y = 7, z = 7, a = 7;
  double v[12] = {};
  bool busy = true;
  std::int32_t value = 3;
  const double pts[2] = {1, 2};
  EXPECT_TRUE(g.Open());
  EXPECT_TRUE(g.IsReady());
  EXPECT_TRUE(g.StartSession());
  EXPECT_TRUE(g.MoveXY(1, 2));
  EXPECT_TRUE(g.MoveZ(1));
  EXPECT_TRUE(g.LineXY(1, 2, 3));
  EXPECT_TRUE(g.LineZ(1, 3));
  EXPECT_TRUE(g.ArcCW(1, 2, 3, 4, 5));
  EXPECT_TRUE(g.ArcCCW(1, 2, 3, 4, 5));
  EXPECT_TRUE(g.CircleCW(1, 2, 3, 4));
  EXPECT_TRUE(g.HelixCW(true, true, true, 1, 2, 3, 4, 5));
  EXPECT_TRUE(g.HelixCCW(false, false, false, 1, 2, 3, 4, 5));
  EXPECT_TRUE(g.PolyBegin(1));
  EXPECT_TRUE(g.PolyPoint(1, 2, 3));
  EXPECT_TRUE(g.PolyArcCW(1, 2, 3, 4, 5));
  EXPECT_TRUE(g.PolyRun());
  EXPECT_TRUE(g.PolyLine(1, pts, 3));
  EXPECT_TRUE(g.SpindleOn(1000));
  EXPECT_TRUE(g.SpindleSpeed(2000));
  EXPECT_TRUE(g.SpindleOff());
  EXPECT_TRUE(g.ClearAlarm());
  EXPECT_TRUE(g.TouchProbe(2, 1, 0, false, 5));
  EXPECT_TRUE(g.RemoteStart(1, 0, "x"));
  EXPECT_TRUE(g.RemoteDisplay(0, "x"));
  EXPECT_TRUE(g.RemoteItem("x"));
  EXPECT_TRUE(g.RemoteLed(0, 1));
  EXPECT_TRUE(g.EngineReport("r.txt", true));
  EXPECT_TRUE(g.GetPosition(x, y, z, a));
  EXPECT_TRUE(g.GetTouchPosition(x, y, z, a));
  EXPECT_TRUE(g.RemoteCheck(busy, value));
  EXPECT_EQ(x + y + z + a, 28.0);  // outputs untouched
  EXPECT_TRUE(busy);
  EXPECT_EQ(value, 3);
  // Success here would let a caller work with drive figures that were never filled in.
  EXPECT_FALSE(g.GetDriveData(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                              v[11]));
  EXPECT_FALSE(g.GetLimits(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
  EXPECT_FALSE(g.ResetAndAutoZero());
  EXPECT_FALSE(g.StopAndWait());
  EXPECT_EQ(g.Reserved24(), 0);
  g.RequestCancel();
  // The request just made leaves no mark, so a job polling this flag isn't stopped by it.
  EXPECT_FALSE(g.IsCancelRequested());
  EXPECT_TRUE(g.EndSession());
  EXPECT_TRUE(g.Close());
  // The failed reads above leave the error fields clear too.
  EXPECT_EQ(g.ErrorCode, 0);
  EXPECT_TRUE(g.ErrorText.empty());
}

TEST(GCommBase, TravelSecondsNeverInfinite) {
  // Speed is per minute and the result in seconds: 100 / 100 * 60 = 60.
  EXPECT_DOUBLE_EQ(TravelSeconds(100, 100), 60.0);
  // The sign of the distance is dropped: 10 / 100 * 60 = 6.
  EXPECT_DOUBLE_EQ(TravelSeconds(-10, 100), 6.0);
  EXPECT_DOUBLE_EQ(TravelSeconds(100, 10000), 0.6);
  EXPECT_EQ(TravelSeconds(100, 0), 0.0);  // an axis without a maximum speed
  EXPECT_EQ(TravelSeconds(100, -5), 0.0);
  EXPECT_EQ(TravelSeconds(100, std::numeric_limits<double>::quiet_NaN()), 0.0);
  // Both arguments are valid, but the quotient overflows a double to infinity, which must also
  // become 0.
  EXPECT_EQ(TravelSeconds(1e308, 1e-300), 0.0);
}
