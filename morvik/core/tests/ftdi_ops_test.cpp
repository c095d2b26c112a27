// The USB back end's operations against the simulated controller: pendant
// keys as hot keys, the pendant's display, the spindle's PWM, the transfer
// of the configuration into the controller, and probing and auto zero done
// through the whole motion core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "morvik/core/ctrl.h"
#include "morvik/core/func.h"
#include "morvik/core/tests/ftdi_fixture.h"

namespace {

using FtdiOps = FtdiFixture;
using keys::KeyEvent;

TEST_F(FtdiOps, PendantKeysBecomeHotKeysOncePerPress) {
  open_plugged();
  sim_->set_keys((1u << 19) | (1u << 1));
  std::vector<KeyEvent> got;
  ASSERT_TRUE(ftdi_wait_until([&] {
    for (const KeyEvent& e : keys_.take()) got.push_back(e);
    return got.size() >= 6;
  }));
  const std::vector<KeyEvent> want = {
      {keys::VK_CONTROL, 0x1D, keys::MOD_CTRL, true}, {0x87, 0x76, keys::MOD_CTRL, true},
      {0x87, 0x76, keys::MOD_CTRL, false},           {keys::VK_CONTROL, 0x1D, 0, false},
      {0x87, 0x76, 0, true},                          {0x87, 0x76, 0, false},
  };
  EXPECT_EQ(got, want);  // Ctrl+F24 first, then F24
  std::uint32_t bits = 0;
  ASSERT_TRUE(ftdi_remote_get_key(&bits));
  EXPECT_EQ(bits, (1u << 19) | (1u << 1));

  // Held down: several polls later nothing more.
  const auto commands = sim_->stats().commands;
  ASSERT_TRUE(ftdi_wait_until([&] { return sim_->stats().commands > commands + 10; }));
  EXPECT_TRUE(keys_.take().empty());
  // Released and another pressed: only the new one.
  sim_->set_keys(1u << 6);
  ASSERT_TRUE(ftdi_wait_until([&] {
    for (const KeyEvent& e : keys_.take()) got.push_back(e);
    return got.size() >= 8;
  }));
  EXPECT_EQ(got[6], (KeyEvent{0x80, 0x68, 0, true}));  // F17
  EXPECT_EQ(take_log_all().find("key=00080002\n") != std::string::npos, true);
}

// Over the real bus: a receiver in the user's runtime folder hears it.
TEST_F(FtdiOps, PendantKeyCrossesTheHotKeyBus) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  keys::set_sink(nullptr);
  {
    keys::Receiver rx;
    ASSERT_TRUE(rx.open());
    open_plugged();
    sim_->set_keys(1u << 23);  // Ctrl+F20
    std::vector<KeyEvent> got;
    KeyEvent e{};
    while (got.size() < 4 && rx.receive(e, 10000)) got.push_back(e);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], (KeyEvent{0x83, 0x6B, keys::MOD_CTRL, true}));
  }
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(FtdiOps, DisplayLedItemAndProbingRequests) {
  open_plugged();
  char text[41];
  for (int i = 0; i < 40; ++i) text[i] = static_cast<char>('A' + i % 26);
  text[40] = '\0';
  ASSERT_TRUE(ftdi_remote_disp(3, text));
  EXPECT_EQ(sim_->display(3), std::string(text, 32));
  ASSERT_TRUE(ftdi_remote_led(2, 1));
  EXPECT_EQ(sim_->led(2), 1u);
  ASSERT_TRUE(ftdi_remote_item(nullptr));
  EXPECT_EQ(sim_->item(), "");
  ASSERT_TRUE(ftdi_remoteenable(5));
  EXPECT_EQ(sim_->remote_enable(), 5u);

  EXPECT_FALSE(ftdi_touch(4, 1, false, false, 0));
  EXPECT_FALSE(ftdi_device_driven());
  ASSERT_TRUE(ftdi_set_touch(1u << 18));
  ASSERT_TRUE(ftdi_touch(2, -1, true, false, 0));
  EXPECT_TRUE(ftdi_device_driven());
  const std::string log = take_log_all();
  EXPECT_NE(log.find("ftdi_touch: axis 4\n"), std::string::npos);
  EXPECT_NE(log.find("ftdi_remotestarttouch: called(00040000,80000010,00000000,0)\n"), std::string::npos);
  EXPECT_EQ(log.find("ftdi_remotestarttouch"), log.rfind("ftdi_remotestarttouch"));  // axis 4 sent nothing
  // Ending the probing hands the stream back, also when the end fails.
  sim_->drop_replies(1, 0xD8);  // the pendant stop is never answered
  EXPECT_FALSE(ftdi_touch_end());
  EXPECT_FALSE(ftdi_device_driven());
}

TEST_F(FtdiOps, SpindlePwmFollowsTheParallelPortFormulaAndFailsWithItsDuty) {
  HardwareConfig hw = DefaultFtdiConfig();
  hw.PWMENA = 1;
  hw.PWMDIV = 256;
  hw.PWMRPMMAX = 40000;
  hw.PWMRPMMIN = 0;
  hw.PWMDUTYMAX = 100;
  hw.PWMDUTYMIN = 0;
  FtdiConfigSetActive(hw);
  open_plugged();
  ASSERT_TRUE(ftdi_spindle(true, false, 20000));
  EXPECT_EQ(sim_->pwm_duty(), 128u);
  EXPECT_EQ(sim_->output_bits(), 1u << 14);
  ASSERT_TRUE(ftdi_spindle(true, true, 3000000000u));  // far above the range: full duty
  EXPECT_EQ(sim_->pwm_duty(), 256u);
  EXPECT_NE(take_log_all().find("ftdi_spindle: 20000[rpm] = 50[%], pwm value = 128/256\n"), std::string::npos);
  sim_->drop_replies(1, 0xC6);
  EXPECT_FALSE(ftdi_spindle(false, false, 0));  // the duty was not set: no success
  EXPECT_EQ(sim_->output_bits(), 0u);           // the enable went off all the same
}

TEST_F(FtdiOps, ConfigurationIsStoredInTheController) {
  open_plugged();
  HardwareConfig hw = DefaultFtdiConfig();
  hw.INTRFREQ = 20;
  hw.SIGOUT[14] = 0xC000000Eu;
  EXPECT_EQ(FtdiConfigApplyToDevice(hw), 1);
  ftd2xx::SimStored st = sim_->stored();
  EXPECT_TRUE(st.valid);
  EXPECT_EQ(st.freq_khz, 20u);
  EXPECT_EQ(st.out[14], 0x6E);
  EXPECT_EQ(GetFtdiConfig().INTRFREQ, 20u);
  EXPECT_EQ(ctrl_get_clockbase(), 20000u);
  EXPECT_TRUE(sim_->consuming());
  EXPECT_TRUE(sim_->pendant_mode());

  StageAttribute stage = DefaultStageAttribute();
  stage.axis[2].FRQSEK = 1234;
  EXPECT_TRUE(FtdiWriteAxisConfig(stage));
  EXPECT_EQ(sim_->stored().axis[2][11], 1234u);

  // Refused by the controller: 0, and the stream runs again all the same.
  sim_->set_store_fails(true);
  EXPECT_EQ(FtdiConfigApplyToDevice(DefaultFtdiConfig()), 0);
  EXPECT_TRUE(sim_->consuming());
  EXPECT_NE(take_log_all().find("ftdi_writeconfig: ERROR\n"), std::string::npos);

  // Not while a run is on.
  sim_->set_store_fails(false);
  ASSERT_EQ(ftdi_start(0), 0);
  EXPECT_EQ(FtdiConfigApplyToDevice(hw), 0);
  EXPECT_EQ(ftdi_stop(), 0);
}

TEST_F(FtdiOps, ApplyingToTheParallelPortSendsNothing) {
  write_cfg("[DRIVER]\r\nDRIVER=LPT\r\n");
  open_plugged();
  HardwareConfig hw = DefaultFtdiConfig();
  hw.INTRFREQ = 30;
  EXPECT_EQ(FtdiConfigApplyToDevice(hw), 1);
  EXPECT_TRUE(FtdiWriteAxisConfig(DefaultStageAttribute()));
  EXPECT_FALSE(sim_->stored().valid);
  EXPECT_EQ(sim_->freq_khz(), 10u);
  EXPECT_EQ(GetFtdiConfig().INTRFREQ, 10u);
}

// The whole motion core over USB.
class FtdiEngine : public FtdiFixture {
 protected:
  void adjust_machine(machine::MachineConfig& mc) override {
    for (int n = 0; n < 3; ++n) mc.axis[n].start_um = 3000;
    mc.axis[0].start_um = 200000;  // over the work piece for the probe, clear of the plate
    mc.axis[1].start_um = 100000;
    mc.axis[2].start_um = mc.work_top_z_um - 5000;  // 5 mm above the work's top
  }
  void SetUp() override {
    FtdiFixture::SetUp();
    stage_ = DefaultStageAttribute();
    for (int n = 0; n < 3; ++n) {
      AxisAttribute& a = stage_.axis[n];
      a.AXISEN = 1;
      a.FRQSTA = 200;
      a.FRQTOP = 4000;
      a.FRQACC = a.FRQDAC = 40000;
      a.FRQAUT = 4000;
      a.FRQSEK = 4000;
      a.FRQSLW = 400;
    }
    ASSERT_TRUE(AxisConfigApply(stage_));
    open_plugged();
    ASSERT_TRUE(FtdiWriteAxisConfig(stage_));
    ftdi_set_word_source(nullptr);  // the motion core's own pulse generator
    ASSERT_TRUE(driver_start(0));
  }
  void TearDown() override {
    if (ctrl_is_inited()) driver_end();
    AxisConfigApply(DefaultStageAttribute());
    FtdiFixture::TearDown();
  }
  StageAttribute stage_{};
};

TEST_F(FtdiEngine, TouchProbeFindsTheWorkTopThroughTheController) {
  ASSERT_TRUE(func_touch(stage_, 2, +1, 0, false, 0));  // down: larger Z is deeper
  ASSERT_TRUE(ftdi_wait_until([] { return !func_is_running(); }, 120));
  EXPECT_FALSE(func_error());
  std::int32_t x = 0, y = 0, z = 0, a = 0;
  ASSERT_TRUE(func_get_result(&x, &y, &z, &a));
  const std::int32_t top = machine_->config().work_top_z_um;
  EXPECT_GE(z, top);
  EXPECT_LE(z, top + 20);
  EXPECT_FALSE(ftdi_device_driven());  // the stream is back for the next move
  EXPECT_EQ(ctrl_get_axis_count(2), sim_->count(2));
}

TEST_F(FtdiEngine, AutoZeroEndsOnTheSwitches) {
  // Near the minus ends: X, Y and Z all start 3 mm out.
  for (int n = 0; n < 3; ++n) machine_->set_position_um(n, 3000);
  ASSERT_TRUE(func_autozero(stage_));
  ASSERT_TRUE(ftdi_wait_until([] { return !func_is_running(); }, 120));
  EXPECT_FALSE(func_error());
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_GE(machine_->position_um(n), -100);  // on the minus switch, just released
    EXPECT_LE(machine_->position_um(n), 200);
    EXPECT_EQ(ctrl_get_axis_count(n), 0);
  }
  // The motion core reads positions with its lock held; over USB that must
  // not wait for the drive thread, which waits for the same lock.
  driver_end();
  EXPECT_FALSE(log_has("not response"));
}

}  // namespace

namespace {

// The motion core starts with an alarm mask of 0; the emergency stop must
// still halt the controller and reach the motion core as an alarm.
TEST_F(FtdiEngine, EmergencyStopAlarmsAfterTheMotionCoreStarted) {
  machine_->set_emergency(true);
  ASSERT_TRUE(ftdi_wait_until([] {
    EngineStatus st{};
    GetEngineStatus(&st);
    return (st.latched & 0x40000000u) != 0;
  }));
  std::uint32_t free_words = 0, inputs = 0, latched = 0, alarm = 0;
  std::int32_t pos[4] = {};
  ASSERT_TRUE(ftdi_get_status(&free_words, &inputs, &latched, &alarm, pos));
  EXPECT_EQ(alarm, 0x40000000u);
  machine_->set_emergency(false);
}

}  // namespace

namespace {

// Seek to maximum hands its moves to the controller and judges them by what
// the controller reports: it ends just inside the upper switch, also after a
// probe left the probe in contact (its touch bit must not end the seek), and
// it fails when the controller stops for another cause. However it ends, the
// stream is handed back.
TEST_F(FtdiEngine, SeekToMaximumIsJudgedByTheController) {
  const std::int32_t max_um = machine_->config().axis[2].max_um;
  struct Case {
    const char* name;
    bool probe_first;
    bool emergency;
    bool ok;
  } cases[] = {
      {"plain", false, false, true},
      {"after a probe in contact", true, false, true},
      {"stopped by the emergency stop", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_->set_position_um(2, c.probe_first ? machine_->config().work_top_z_um + 2000 : max_um - 3000);
    if (c.probe_first) {
      ASSERT_TRUE(func_touch(stage_, 2, -1, 0, false, 0));
      ASSERT_TRUE(ftdi_wait_until([] { return !func_is_running(); }, 120));
      ASSERT_FALSE(func_error());
    }
    if (c.emergency) machine_->set_emergency(true);
    ASSERT_TRUE(func_seekmax(stage_, 2));
    ASSERT_TRUE(ftdi_wait_until([] { return !func_is_running(); }, 120));
    EXPECT_EQ(func_error(), !c.ok) << take_log_all();
    EXPECT_FALSE(ftdi_device_driven());
    if (c.ok) {
      EXPECT_LT(machine_->position_um(2), max_um);  // backed off until the switch released
      EXPECT_GE(machine_->position_um(2), max_um - 100);
      std::int32_t z = 0;
      func_get_result(nullptr, nullptr, &z, nullptr);
      EXPECT_TRUE(func_result_is_um());
      EXPECT_EQ(z, count_to_um(2, sim_->count(2)));
    }
    if (c.emergency) {
      machine_->set_emergency(false);
      ASSERT_TRUE(ctrl_reset_emg(0));
    }
  }
  EXPECT_TRUE(log_has("seekmax_move : exit for complete\n"));
}

}  // namespace
