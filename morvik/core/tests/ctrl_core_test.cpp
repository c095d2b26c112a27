// Motion core life cycle and back-end forwarding, against the fake back end
// of the motion check: calls refused before ctrl_init, a second ctrl_init,
// ctrl_term during a move, positions before ES, pendant slots left empty,
// touch mode, the Z-adjust grid, and back-end calls made from inside the
// tick without taking the motion lock again.
#include <gtest/gtest.h>

#include <functional>

#include "config_fixture.h"
#include "motioncheck.h"

namespace {

using motioncheck::FakeBackend;
using motioncheck::Rig;

class CtrlCore : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    ctrl_term();
    motioncheck::g_fake = &be_;
    BackendTable t = be_.table();
    ctrl_set_driver(&t);
  }
  void TearDown() override {
    ctrl_term();
    ctrl_set_driver(nullptr);
    motioncheck::g_fake = nullptr;
    ConfigFixture::TearDown();
  }
  FakeBackend be_;
};

TEST_F(CtrlCore, ForwardingBeforeInitLogsAndNeverReachesTheBackEnd) {
  std::uint32_t u = 7;
  std::int32_t i = 7;
  struct Op {
    const char* name;
    std::function<bool()> call;
  } ops[] = {
      {"ctrl_check_driver_busy", [] { return ctrl_check_driver_busy(); }},
      {"ctrl_driver_timing", [] { return ctrl_driver_timing(true); }},
      {"ctrl_reset_position", [] { return ctrl_reset_position(); }},
      {"ctrl_reset_emg", [] { return ctrl_reset_emg(0); }},
      {"ctrl_set_emg", [] { return ctrl_set_emg(); }},
      {"ctrl_alarm_invert", [] { return ctrl_alarm_invert(1); }},
      {"ctrl_limit_invert", [] { return ctrl_limit_invert(true); }},
      {"ctrl_spindle", [] { return ctrl_spindle(true, false, 1000); }},
      {"ctrl_set_touch", [] { return ctrl_set_touch(0x40000); }},
      {"ctrl_get_touch", [&] { return ctrl_get_touch(&u, &i, &i, &i, &i, &i, &i); }},
      {"ctrl_get_rawbits", [&] { return ctrl_get_rawbits(&u); }},
      {"ctrl_get_stream_info", [&] { return ctrl_get_stream_info(&u, &u, &u); }},
      {"ctrl_get_position_cnt", [&] { return ctrl_get_position_cnt(&i, &i, &i, &i); }},
      {"ctrl_get_position_um", [&] { return ctrl_get_position_um(&i, &i, &i, &i); }},
      {"ctrl_get_axis_position_cnt", [&] { return ctrl_get_axis_position_cnt(0, &i); }},
      {"ctrl_get_axis_position_um", [&] { return ctrl_get_axis_position_um(0, &i); }},
      {"ctrl_touch", [] { return ctrl_touch(0, 1, true, false, 0); }},
      {"ctrl_touch_end", [] { return ctrl_touch_end(); }},
      {"ctrl_remote_check", [&] { return ctrl_remote_check(&u); }},
      {"ctrl_remote_get_key", [&] { return ctrl_remote_get_key(&u); }},
      {"ctrl_remote_move", [] { return ctrl_remote_move(1); }},
      {"ctrl_remote_stop", [] { return ctrl_remote_stop(); }},
  };
  for (const Op& op : ops) {
    EXPECT_FALSE(op.call()) << op.name;
    EXPECT_EQ(take_log(), std::string(op.name) + ": drv_inited == 0\n");
  }
  EXPECT_TRUE(be_.calls.empty());
}

TEST_F(CtrlCore, PositionBeforeStartReadsTheBackEndOrZeros) {
  be_.pos[0] = 2000;
  be_.pos[2] = -500;
  std::int32_t x = 99, y = 99, z = 99, a = 99;
  EXPECT_TRUE(ctrl_get_position(&x, &y, &z, &a));
  EXPECT_EQ(x, 2000);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, -500);
  // No back end at all: zeros, never what the caller's variables held.
  ctrl_set_driver(nullptr);
  x = y = z = a = 99;
  EXPECT_FALSE(ctrl_get_position(&x, &y, &z, &a));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(a, 0);
  EXPECT_FALSE(ctrl_get_position_cnt(&x, nullptr, nullptr, nullptr));
  EXPECT_EQ(x, 0);
}

TEST_F(CtrlCore, InitStartsOneCoreAndTermStopsIt) {
  be_.start_result = -1;
  EXPECT_EQ(ctrl_init(0), -1);
  EXPECT_FALSE(ctrl_is_inited());
  be_.start_result = 0;
  be_.pos[1] = 1234;
  ASSERT_EQ(ctrl_init(1), 0);
  EXPECT_TRUE(ctrl_is_inited());
  EXPECT_EQ(ctrl_get_axis_count(1), 1234);  // counters come from the back end
  EXPECT_EQ(ctrl_init(0), -1);               // no second core
  EXPECT_EQ(be_.starts, 2);
  EXPECT_EQ(ctrl_term(), 0);
  EXPECT_EQ(ctrl_term(), 0);
  EXPECT_EQ(be_.stops, 1);
  EXPECT_FALSE(ctrl_is_inited());
}

TEST_F(CtrlCore, ForwardingAfterInit) {
  ASSERT_EQ(ctrl_init(0), 0);
  be_.pos[0] = 500;
  std::int32_t x = 0;
  EXPECT_TRUE(ctrl_get_axis_position_um(0, &x));
  EXPECT_EQ(x, 500);
  EXPECT_TRUE(ctrl_reset_position());
  EXPECT_EQ(be_.pos[0], 0);
  EXPECT_EQ(ctrl_get_axis_count(0), 0);
  std::uint32_t trig = 0;
  std::int32_t c = 0;
  EXPECT_TRUE(ctrl_get_touch(&trig, &x, &x, &x, &x, &x, &c));
  EXPECT_EQ(trig, 0x40000u);
  EXPECT_EQ(c, 6);
  EXPECT_TRUE(ctrl_reset_emg(0x80000000u));
  EXPECT_EQ(be_.clear_masks.back(), 0x80000000u);
}

TEST_F(CtrlCore, EmptyPendantSlotsSucceed) {
  // The parallel port fills no pendant slot.
  EXPECT_FALSE(ctrl_has_remote());
  EXPECT_FALSE(ctrl_has_touch_move());
  EXPECT_TRUE(ctrl_remote_led(1, 1));
  EXPECT_TRUE(ctrl_remote_display(0, "HELLO"));
  EXPECT_TRUE(ctrl_remote_item(nullptr));
  ASSERT_EQ(ctrl_init(0), 0);
  std::uint32_t v = 0, key = 9;
  EXPECT_TRUE(ctrl_remote_check(&v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(ctrl_remote_get_key(&key));
  EXPECT_EQ(key, 0u);
  EXPECT_TRUE(ctrl_remote_move(3));
  EXPECT_TRUE(ctrl_remote_stop());
}

TEST_F(CtrlCore, TouchModeTwoAddsTheTouchInputToTheAlarmMask) {
  ASSERT_EQ(ctrl_init(0), 0);
  ctrl_set_touch_mode(2);
  EXPECT_EQ(be_.alarm_mask, 0x40000u);
  ctrl_set_touch_mode(1);
  EXPECT_EQ(be_.alarm_mask, 0u);
  EXPECT_EQ(ctrl_get_touch_mode(), 1);
  ctrl_set_touch_mode(0);
}

TEST_F(CtrlCore, ZAdjustIndexesAreClamped) {
  ctrl_set_zadjust(-5, 1200, 0x12345);
  EXPECT_EQ(ctrl_get_zadjust(0, 999), 0x2345);
  ctrl_set_zadjust(999, 0, 0xFFFF);
  EXPECT_EQ(ctrl_get_zadjust(5000, -1), -1);
  ctrl_set_zadjust(0, 999, 0);
  ctrl_set_zadjust(999, 0, 0);
}

TEST_F(CtrlCore, SettingsRoundTrip) {
  ctrl_set_backlash(1, 2, 3, 4, 50);
  std::uint32_t b[5] = {};
  ctrl_get_backlash(&b[0], &b[1], &b[2], &b[3], &b[4]);
  EXPECT_EQ(b[3], 4u);
  EXPECT_EQ(b[4], 50u);
  ctrl_set_axis_accel(10, 20, 30, 40);
  ctrl_get_axis_accel(nullptr, &b[1], nullptr, nullptr);
  EXPECT_EQ(b[1], 20u);
  EXPECT_FALSE(ctrl_set_clockbase(0));
  EXPECT_FALSE(ctrl_set_clockbase(200000));
  EXPECT_TRUE(ctrl_set_clockbase(10000));
}

TEST(CtrlTick, BackEndCallsFromTheTickDoNotRetakeTheLock) {
  // An alarm makes the tick suspend the stream and reload positions from
  // the back end, all under the motion lock: this must not deadlock.
  Rig rig;
  ASSERT_TRUE(rig.ok);
  rig.be.pos[0] = 42;
  rig.alarm = 0x40000000;
  rig.be.calls_in_tick = 0;
  rig.tick();
  EXPECT_GE(rig.be.calls_in_tick, 2);
  EXPECT_EQ(ctrl_get_axis_count(0), 42);
  EXPECT_EQ(ctrl_get_state(), -1);
  EXPECT_EQ(ctrl_get_error(), 0x40000000u);
}

TEST(CtrlTick, TermDuringAMoveStopsItFirst) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  const std::int32_t lo[4] = {-100000, -100000, -100000, -100000}, hi[4] = {100000, 100000, 100000, 100000};
  ctrl_move_line_um(5000, 3000, 0, 0, {10000, 360000, 10000, 360000, 360000}, lo, hi);
  for (int i = 0; i < 200; ++i) rig.tick();
  EXPECT_EQ(ctrl_get_state(), 1);
  ctrl_term();
  // The drive thread may still ask for words: they hold still.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(NextPulseWord(0, 0) & 0x55u, 0u);
  EXPECT_FALSE(ctrl_is_busy());
}

// Runs a fast move of all four axes at 10 kHz and cuts it short after `cut`
// ticks, which leaves each axis part way to its next half step.
void cut_fast_move(Rig& rig, long cut) {
  AxisSpeeds sp[4];
  for (AxisSpeeds& s : sp) s = {3900, 3900, 3900, 8000, 8000};
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(20000, 20000, 20000, 20000, sp), 0);
  for (long i = 0; i < cut; ++i) rig.tick();
  ctrl_cancel();
  ASSERT_GT(rig.run(20000), 0);
}

// 20 steps per axis at 100 Hz on a 1 kHz clock base, never faster.
void expect_slow_move_keeps_its_speed(Rig& rig) {
  AxisSpeeds sp[4];
  for (int n = 0; n < 4; ++n) {
    sp[n] = {100, 100, 100, 1000, 1000};
    rig.chk.limits[n] = {100, 0};
  }
  ctrl_set_state(0);
  ASSERT_EQ(ctrl_move_fast_xyza_cnt(ctrl_get_axis_count(0) + 20, ctrl_get_axis_count(1) + 20,
                                    ctrl_get_axis_count(2) + 20, ctrl_get_axis_count(3) + 20, sp),
            0);
  ASSERT_GT(rig.run(5000), 0);
  expect_clean(rig);
}

// The step phase left by a move counts in the clock base it ran at: neither
// a core started again at a slower clock base nor a running core whose back
// end changes it may spend that remainder as a burst of steps.
TEST(CtrlTick, ASlowerClockBaseForgetsTheStepPhaseOfTheLastMove) {
  for (const long cut : {37L, 101L, 503L, 1009L}) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " ticks");
    {
      Rig fast(10000);
      ASSERT_TRUE(fast.ok);
      cut_fast_move(fast, cut);
    }
    Rig restarted(1000);
    ASSERT_TRUE(restarted.ok);
    expect_slow_move_keeps_its_speed(restarted);
  }
  for (const long cut : {37L, 101L, 503L, 1009L}) {
    SCOPED_TRACE("clock base changed after a cut at " + std::to_string(cut) + " ticks");
    Rig rig(10000);
    ASSERT_TRUE(rig.ok);
    cut_fast_move(rig, cut);
    ASSERT_TRUE(ctrl_set_clockbase(1000));
    rig.chk.clockbase = 1000;
    rig.chk.clear_edges();
    expect_slow_move_keeps_its_speed(rig);
  }
}

}  // namespace
