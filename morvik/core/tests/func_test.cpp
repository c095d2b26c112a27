// Auto zero, touch probing and seek to maximum on the simulated machine,
// through the commands FA, FT, GF, FP, MC and EE and the direct calls.
#include <gtest/gtest.h>

#include <string>

#include "morvik/core/tests/cmdserver_fixture.h"

using simtest::EngineFixture;

namespace {

// Each test sets up the simulated machine, starts a function with a command or a direct call, and
// waits for the worker with wait_function() before it judges the result. Positions in sim_ are
// counts, while GP and FP answer in micrometres as 32-bit hex, ten to the count: 149 counts read
// back as 1490.
class Func : public EngineFixture {
 protected:
  // Sets machine and reported position alike. They part later: auto zero clears what GP reports,
  // while mach keeps the real place.
  void place(int axis, std::int32_t cnt) {
    sim_.mach[axis] = cnt;
    sim_.pos[axis] = cnt;
  }
  void enable(std::initializer_list<int> axes) {
    StageAttribute st = simtest::TestStage();
    for (int n : axes) st.axis[n].AXISEN = 1;
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_EQ(SetStageAttribute(st), 0);
  }
  static int count(const std::string& log, const std::string& what) {
    int c = 0;
    for (std::size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++c;
    return c;
  }
};

TEST_F(Func, AutoZeroHomesTheEnabledAxesOntoTheirSwitchesAndZeroes) {
  enable({0, 1, 2});
  const std::int32_t start[4] = {200, 300, 100, 40};
  const std::int32_t sw[3] = {-20, -40, -10};
  for (int n = 0; n < 4; ++n) place(n, start[n]);
  for (int n = 0; n < 3; ++n) sim_.minus_sw[n] = sw[n];
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  // Drops the log so far, so the counts below cover the FA run alone.
  take_log();
  ASSERT_EQ(cmd("FA"), "#FA:OK");
  wait_function();
  EXPECT_EQ(cmd("GF"), "#GF:OK:00000000");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00000000:00000000:00000000:00000000");
  for (int n = 0; n < 3; ++n) {
    // Backed off until the switch released: one count above it.
    EXPECT_EQ(sim_.mach[n], sw[n] + 1) << "axis " << n;
  }
  EXPECT_EQ(sim_.mach[3], 40);  // A is not enabled
  EXPECT_EQ(sim_.invert, 0u);
  EXPECT_FALSE(sim_.limit_invert);
  const std::string log = take_log();
  // The axis value is a bit mask: 4 is axis 2 alone, 3 is axes 0 and 1 together. Three axes thus
  // take two moves, and two completions.
  EXPECT_EQ(count(log, "autozero_move : axis = 00000004"), 1);
  EXPECT_EQ(count(log, "autozero_move : axis = 00000003"), 1);
  EXPECT_EQ(count(log, "autozero_move : exit for complete"), 2) << log;
}

TEST_F(Func, AutoZeroWithNoAxisEnabledZeroesAtOnce) {
  place(0, 123);
  place(3, -7);
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("FA"), "#FA:OK");
  wait_function();
  EXPECT_EQ(cmd("GF"), "#GF:OK:00000000");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00000000:00000000:00000000:00000000");
  // Zeroing changes the reported position only; the machine has not moved.
  EXPECT_EQ(sim_.mach[0], 123);
}

TEST_F(Func, TouchLatchesThePositionInEachMode) {
  struct Case {
    int mode;
    std::int32_t start_cnt;
    std::int32_t z_um;  // FP's Z
  };
  // Contact at -60 counts and below; an inverted pass latches where contact ends.
  const Case cases[] = {
      {0, 0, -600}, {1, 0, -590}, {2, 0, -600}, {3, 0, -590}, {0, -80, -800},  // already in contact
  };
  sim_.touch_axis = 2;
  sim_.touch_at = -60;
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  for (const Case& c : cases) {
    place(2, c.start_cnt);
    // ES has already run, so the motion core's own count must be set to match what place() wrote
    // into the simulator.
    ctrl_set_axis_count(2, c.start_cnt);
    ASSERT_EQ(cmd("FT:2:0:" + std::to_string(c.mode) + ":0:0"), "#FT:OK") << c.mode;
    wait_function();
    EXPECT_EQ(cmd("GF"), "#GF:OK:00000000") << "mode " << c.mode;
    // Contact at -60 counts gives -600; an inverted pass latches one count higher, at -59, giving
    // -590.
    EXPECT_EQ(cmd("FP"), "#FP:OK:00000000:00000000:" + hex(c.z_um) + ":00000000") << "mode " << c.mode;
    // Touch mode and inversion must be off again, or they would carry over into the next case.
    EXPECT_EQ(ctrl_get_touch_mode(), 0);
    EXPECT_EQ(sim_.invert, 0u);
  }
}

TEST_F(Func, TouchWithoutContactWithinTheLimitFails) {
  sim_.touch_axis = 2;
  // Lies beyond the limit: -500 micrometres is -50 counts, so the probe stops 40 counts short of
  // contact.
  sim_.touch_at = -90;
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  // Limit at -0.5 mm: the probe stops there without contact.
  ASSERT_EQ(cmd("FT:2:0:0:1:FFFFFE0C"), "#FT:OK");
  wait_function();
  EXPECT_EQ(cmd("GF"), "#GF:OK:FFFFFFFF");
  EXPECT_EQ(cmd("FP"), "#FP:CMDERROR");
  EXPECT_EQ(sim_.mach[2], -50);
}

TEST_F(Func, SeekResultIsConvertedOnceEvenWithAnEarlierTouchLatched) {
  sim_.touch_axis = 2;
  sim_.touch_at = -60;
  sim_.plus_sw[0] = 150;
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("FT:2:0:0:0:0"), "#FT:OK");
  wait_function();
  ASSERT_EQ(cmd("FP"), "#FP:OK:00000000:00000000:" + hex(-600) + ":00000000");
  ASSERT_TRUE(func_seekmax(GetStageAttribute(), 0));
  wait_function();
  EXPECT_FALSE(func_error());
  EXPECT_EQ(sim_.mach[0], 149);  // backed off until the upper switch released
  const std::string gp = cmd("GP");
  EXPECT_EQ(gp, "#GP:OK:" + hex(1490) + ":00000000:" + hex(sim_.pos[2] * 10) + ":00000000");
  // substr(3) cuts off "#GP", so all four axes must match. FP now gives the seek result, not the
  // latched -600, and a second conversion would show 14900 for axis 0.
  EXPECT_EQ(cmd("FP"), "#FP" + gp.substr(3));
}

TEST_F(Func, CancelDuringAutoZeroFailsTheFunctionAndMotionWaitsForIt) {
  enable({0});  // no switch: the search would run for ever
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("FA"), "#FA:OK");
  plat::the_clock().sleep_ms(300);
  sim_.frozen = true;  // between two polls of the worker
  // GF answers 1 while the worker runs, 0 after success and FFFFFFFF after failure or cancel.
  EXPECT_EQ(cmd("GF"), "#GF:OK:00000001");
  for (const char* c : {"FA", "FT:2:0:0:0:0", "ML:0:0:0:0", "MV:0:0:0:0", "PL:2", "PR", "MR:0:1:0", "SP:0:0:0:0"})
    EXPECT_EQ(cmd(c).substr(4), "BUSY") << c;
  EXPECT_FALSE(func_autozero(GetStageAttribute()));
  // The machine must move again before MC, so that the worker can reach its next poll and see the
  // cancel.
  sim_.frozen = false;
  EXPECT_EQ(cmd("MC"), "#MC:OK");
  wait_function();
  EXPECT_EQ(cmd("GF"), "#GF:OK:FFFFFFFF");
  const std::string log = take_log();
  EXPECT_NE(log.find("func_autozero: func thread running"), std::string::npos);
  EXPECT_NE(log.find("autozero_move : exit for cancel"), std::string::npos);
}

TEST_F(Func, EngineEndDuringAutoZeroWaitsForTheWorkerAndAllowsANewRun) {
  enable({0});
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("FA"), "#FA:OK");
  plat::the_clock().sleep_ms(300);
  ASSERT_TRUE(func_is_running());
  EXPECT_EQ(cmd("EE"), "#EE:OK");
  // Checked with no wait in between: EE itself must not answer before the worker has ended.
  EXPECT_FALSE(func_is_running());
  EXPECT_FALSE(ctrl_is_inited());
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  // Puts a switch 30 counts below wherever the axis was stopped, so this second search can finish.
  sim_.minus_sw[0] = sim_.mach[0] - 30;
  ASSERT_EQ(cmd("FA"), "#FA:OK");
  wait_function();
  EXPECT_EQ(cmd("GF"), "#GF:OK:00000000");
}

// No ES is sent here, so each starter must return false and leave no worker running.
TEST_F(Func, StartersRefuseWithoutTheMotionCore) {
  EXPECT_FALSE(func_autozero(GetStageAttribute()));
  EXPECT_FALSE(func_touch(GetStageAttribute(), 2, -1, 0, false, 0));
  EXPECT_FALSE(func_seekmax(GetStageAttribute(), 0));
  EXPECT_FALSE(func_is_running());
  EXPECT_NE(take_log().find("func_seekmax: driver not run"), std::string::npos);
}

}  // namespace
