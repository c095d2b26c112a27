// The whole motion path in one process: motion core, parallel-port back end
// and its drive thread, the real stream driver module, the PC's timer and
// parallel port, and the simulated machine behind the port's pins.
//
// Virtual time belongs to the drive thread: each of its sleeps runs that much
// of the PC (timer ticks, driver, port, machine) on the drive thread, so a
// move of seconds runs in a fraction of one and the machine sees the same
// ticks on every run. The test's own thread only starts moves and watches;
// the back end's request poll waits for the drive thread and moves nothing.
// Engine counts start at 0 where the machine stands at power-on, so the
// machine's counted steps since then must equal the engine's positions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/lpt.h"
#include "morvik/core/tests/enginestack_fixture.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc_clock.h"

namespace {

namespace fs = std::filesystem;

// Pins: steps and directions of X, Y, Z, A on data bits 0..7, spindle enable
// on control bit 0; one switch for both limits of X, Y and Z on status
// lines 0..2, touch on 3, emergency stop on 4.
machine::PinMap pin_map() {
  machine::PinMap m;
  for (std::uint32_t j = 0; j < 8; ++j) m.out[j] = SIG_ENABLED | j;
  m.out[14] = SIG_ENABLED | 8;
  for (std::uint32_t n = 0; n < 3; ++n) m.in[2 * n] = m.in[2 * n + 1] = SIG_ENABLED | n;
  m.in[18] = SIG_ENABLED | 3;
  m.in[30] = SIG_ENABLED | 4;
  return m;
}

constexpr std::uint32_t kTouchBit = 1u << 18;
constexpr std::uint32_t kEmergencyBit = 1u << 30;
const std::int32_t kLo[CTRL_AXES] = {-1000000, -1000000, -1000000, -1000000};
const std::int32_t kHi[CTRL_AXES] = {1000000, 1000000, 1000000, 1000000};
// um/min: at 1 um a count, 90 mm/min is 1500 steps/s, well under the
// 5000 steps/s that a 10 kHz tick allows.
const LinkedSpeeds kLine{6000, 90000, 6000, 600000, 600000};

class MotionPath : public TessalFixture {
 protected:
  void SetUp() override {
    TessalFixture::SetUp();
#ifndef TESSAL_DRIVER_MODULE_FILE
    GTEST_SKIP() << "the driver module is not part of this build";
#else
    if (!fs::exists(TESSAL_DRIVER_MODULE_FILE)) GTEST_SKIP() << "no " << TESSAL_DRIVER_MODULE_FILE;
    const fs::path engine = dir_ / "engine";
    fs::create_directories(engine);
    fs::copy_file(TESSAL_DRIVER_MODULE_FILE, engine / "Tessal.sys");
    nt::test::set_module_file_name((engine / "morvik").string());

    machine::MachineConfig mc = machine::default_config();
    for (auto& a : mc.axis) a.reslen_um = a.rescnt = 1000;  // geared as the engine's default records
    for (int n = 0; n < 3; ++n) mc.axis[n].min_um = 0;  // minus switches at the engine's zero
    mc.axis[0].start_um = 290000;  // 10 mm from the plus limit of X
    mc.axis[0].max_um = 300000;
    mc.axis[1].start_um = 100000;
    mc.axis[2].start_um = mc.work_top_z_um - 5000;  // 5 mm above the work piece's top
    mc.work_x_max_um = 300000;     // which lies under the tool
    machine_ = std::make_unique<machine::Machine>(mc);
    wiring_ = std::make_unique<machine::LptWiring>(*machine_, pin_map());
    pc::attach_lpt(wiring_.get());
    for (int n = 0; n < CTRL_AXES; ++n) start_cnt_[n] = machine_->position_count(n);

    HardwareConfig hw = DefaultLptConfig();
    const machine::PinMap m = pin_map();
    for (int i = 0; i < 32; ++i) {
      hw.SIGIN[i] = m.in[i];
      hw.SIGOUT[i] = m.out[i];
    }
    hw.INTRFREQ = 10;
    ASSERT_TRUE(LptConfigApply(hw));
    // The engine applies its axis records at start; the machine has no
    // backlash to take up.
    ASSERT_TRUE(AxisConfigApply(DefaultStageAttribute()));
    plat::set_clock(&clock_);
    lpt_set_startup_wait(plat::WAIT_INFINITE);
    ASSERT_TRUE(OpenBackendTable(LptBackendTable()));
    ASSERT_TRUE(driver_start(0));
    started_ = true;
#endif
  }
  void TearDown() override {
    if (started_) {
      driver_end();
      CloseBackend();
    }
    pc::set_access_hook(nullptr);
    lpt_set_startup_wait(5000);
    plat::set_clock(nullptr);
    TessalCloseDevice();
    nt::test::reset();  // unloads the driver before the port device goes
    pc::attach_lpt(nullptr);
    LptConfigApply(DefaultLptConfig());
    TessalFixture::TearDown();
  }

  // Until the motion has ended and the ring has run empty.
  static bool wait_idle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ctrl_get_state() > 0 || lpt_is_running()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  template <typename Pred>
  static bool wait_for(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  // Machine steps since power-on, per axis.
  std::int32_t moved(int n) const { return machine_->position_count(n) - start_cnt_[n]; }

  // Machine, driver and motion core agree on every axis, and on want.
  void expect_at(std::int32_t x, std::int32_t y, std::int32_t z) {
    const std::int32_t want[3] = {x, y, z};
    std::int32_t drv[4] = {};
    ASSERT_TRUE(lpt_get_position(&drv[0], &drv[1], &drv[2], &drv[3]));
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(moved(n), want[n]);
      EXPECT_EQ(drv[n], want[n]);
      EXPECT_EQ(ctrl_get_axis_count(n), want[n]);
    }
    for (int n = 0; n < 3; ++n) EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u);
  }

  std::uint32_t ring_free(std::uint32_t* size) {
    std::uint32_t rate = 0, free_bytes = 0;
    EXPECT_TRUE(lpt_get_stream_info(&rate, size, &free_bytes));
    return free_bytes;
  }

  DriveThreadClock clock_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<machine::LptWiring> wiring_;
  std::int32_t start_cnt_[CTRL_AXES] = {};
  bool started_ = false;
};

TEST_F(MotionPath, LinkedMoveArcAndJogEndAtTheTargets) {
  ASSERT_EQ(ctrl_move_line_um(-3000, 2000, -1500, CTRL_KEEP_POSITION, kLine, kLo, kHi), 0);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ctrl_get_error(), 0u);
  expect_at(-3000, 2000, -1500);

  // A half circle of radius 1 mm about (-2000, 2000), counter-clockwise.
  machine_->clear_path();
  ASSERT_EQ(ctrl_move_ellipse_xy(true, -1000, 2000, -2000, 2000, kLine, kLo, kHi), 0);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ctrl_get_error(), 0u);
  expect_at(-1000, 2000, -1500);
  // The path went round: the machine passed y = 1000 (the arc's low point)
  // and never left the circle by more than a count or two.
  std::int32_t lowest_y = 1 << 30;
  for (const machine::Sample& s : machine_->path()) {
    const std::int32_t y = s.count[1] - start_cnt_[1];
    lowest_y = std::min(lowest_y, y);
  }
  EXPECT_LE(lowest_y, 1001);
  EXPECT_GE(lowest_y, 999);

  // A jog of one axis to a target (Hz, Hz/s), with the spindle switched on
  // before: its enable output rides on the words from then on.
  EXPECT_FALSE(machine_->spindle_enabled());
  ASSERT_TRUE(ctrl_spindle(true, false, 12000));
  ASSERT_TRUE(ctrl_move_axis_um(2, 500, 200, 2000, 200, 20000, 20000));
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ctrl_get_error(), 0u);
  expect_at(-1000, 2000, 500);
  EXPECT_TRUE(machine_->spindle_enabled());

  EngineStatus s{};
  GetEngineStatus(&s);
  EXPECT_NEAR(s.interrupt_hz, 1193180 / 119, 2);  // 10 kHz as the timer's divisor gives it
}

// A spindle switched off right before the stop: its enable output sits in
// the ring behind the words still queued, and the stop must play them out
// rather than leave the port (and the spindle) as the last word before.
TEST_F(MotionPath, StopRightAfterSpindleOffLeavesTheSpindleOff) {
  ASSERT_TRUE(ctrl_spindle(true, false, 12000));
  ASSERT_TRUE(ctrl_move_axis_um(2, 300, 200, 2000, 200, 20000, 20000));
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(machine_->spindle_enabled());
  ASSERT_TRUE(ctrl_spindle(false, false, 0));
  driver_end();
  started_ = false;
  CloseBackend();
  EXPECT_FALSE(machine_->spindle_enabled());
}

// X starts 10 mm below its plus limit switch and jogs towards it: the driver
// stops the steps at the switch and the motion core takes the error.
TEST_F(MotionPath, LimitSwitchStopsTheAxisMidMove) {
  ASSERT_TRUE(ctrl_move_axis_dir(0, 1, 200, 4000, 200, 40000, 40000));
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ctrl_get_error() & 0x1u, 0x1u);  // X plus limit
  const std::int32_t to_switch = 300000 - 290000;
  std::int32_t x = 0;
  ASSERT_TRUE(lpt_get_position(&x, nullptr, nullptr, nullptr));
  EXPECT_EQ(moved(0), to_switch);
  EXPECT_EQ(x, to_switch);
  EXPECT_EQ(ctrl_get_axis_count(0), to_switch);
  EXPECT_EQ(machine_->axis_stats(0).steps_lost, 0u);

  // Away from the switch is free again.
  ASSERT_TRUE(ctrl_move_axis_um(0, 4000, 200, 4000, 200, 40000, 40000));
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ctrl_get_error(), 0u);
  EXPECT_EQ(moved(0), 4000);
}

// An emergency stop mid-move empties the ring at once; nothing more is
// written until it is cleared, and the positions stay in step.
TEST_F(MotionPath, EmergencyStopEmptiesTheRingAndBlocksWrites) {
  // Pressed from the port's side, in the tick that reaches -2 mm, so the run
  // repeats exactly; the next tick reads it and no step follows. The hook goes
  // in before the move starts: the drive thread may run far ahead of this one.
  std::atomic<bool> pressed{false};
  pc::set_access_hook([&](const pc::AccessEvent& e) {
    if (e.kind == pc::Access::PortWrite && !pressed && moved(0) <= -2000) {
      pressed = true;
      machine_->set_emergency(true);
    }
  });
  ASSERT_EQ(ctrl_move_line_um(-20000, 0, 0, CTRL_KEEP_POSITION, kLine, kLo, kHi), 0);
  ASSERT_TRUE(wait_for([&] { return pressed.load(); }));
  ASSERT_TRUE(wait_idle());
  pc::set_access_hook(nullptr);
  EXPECT_NE(ctrl_get_error() & kEmergencyBit, 0u);
  const std::int32_t stopped = moved(0);
  EXPECT_EQ(stopped, -2000);

  std::uint32_t size = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ring_free(&size), size);  // each a pass of the drive thread
  EXPECT_GT(size, 0u);
  EXPECT_EQ(moved(0), stopped);
  expect_at(stopped, 0, 0);

  // A move while the stop is held goes nowhere.
  ASSERT_EQ(ctrl_move_line_um(0, 0, 0, CTRL_KEEP_POSITION, kLine, kLo, kHi), 0);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ring_free(&size), size);
  EXPECT_EQ(moved(0), stopped);

  machine_->set_emergency(false);
  ASSERT_TRUE(ctrl_reset_emg(0));
  ASSERT_EQ(ctrl_move_line_um(0, 0, 0, CTRL_KEEP_POSITION, kLine, kLo, kHi), 0);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ctrl_get_error(), 0u);
  expect_at(0, 0, 0);
}

// Z comes down onto the work piece's top 5 mm below: the driver latches the
// counts of the tick the sensor closed, and with touch in the alarm mask the
// axis stops right there.
TEST_F(MotionPath, TouchLatchesThePosition) {
  ASSERT_TRUE(ctrl_set_touch(kTouchBit));
  ctrl_set_touch_mode(2);
  ASSERT_TRUE(ctrl_move_axis_dir(2, 1, 200, 3000, 200, 30000, 30000));  // down: larger Z
  ASSERT_TRUE(wait_idle());
  EXPECT_NE(ctrl_get_error() & kTouchBit, 0u);

  std::uint32_t trig = 0;
  std::int32_t p[6] = {};
  ASSERT_TRUE(ctrl_get_touch(&trig, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]));
  EXPECT_EQ(trig, kTouchBit);
  EXPECT_EQ(p[2], 5000);
  EXPECT_EQ(moved(2), 5000);
  expect_at(0, 0, 5000);

  // Back up with touch out of the alarm mask.
  ctrl_set_touch_mode(0);
  ASSERT_TRUE(ctrl_reset_emg(0));
  ASSERT_TRUE(ctrl_move_axis_um(2, 0, 200, 3000, 200, 30000, 30000));
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(ctrl_get_error(), 0u);
  expect_at(0, 0, 0);
}

}  // namespace
