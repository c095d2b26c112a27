// The operator program's machine link and machining thread against the whole
// engine in one process: the command server on an ephemeral loopback port,
// the motion core, the parallel-port back end with its drive thread, the real
// driver module, the PC's timer and port, and the simulated machine behind
// the pins. The engine's time is virtual and moves when its drive thread
// sleeps; the client's 20 ms polls sleep a little real time, so the drive
// thread runs meanwhile and a small job takes seconds, not minutes.
//
// What is checked is what the machine did (its recorded path, its spindle),
// not what was sent: a line the engine took in a way the client did not
// mean shows up here and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/lpt.h"
#include "morvik/core/tests/tessal_fixture.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc_clock.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm_lpt.h"
#include "quorin/model/cutorder.h"
#include "quorin/model/dxfconv.h"
#include "quorin/model/dxfread.h"
#include "quorin/model/polyitem.h"

namespace {

namespace fs = std::filesystem;

// The drive thread's sleeps move the PC's virtual time at once; anyone
// else's sleep lasts up to 2 ms of real time and lets the drive thread run.
class EngineClock final : public plat::Clock {
 public:
  std::tm local_time() override { return pc_.local_time(); }
  std::uint64_t tick_ms() override { return pc::now_ns() / 1000000ull; }
  void sleep_ms(std::uint32_t ms) override {
    if (lpt_on_drive_thread()) pc::advance_ns(std::uint64_t{ms} * 1000000ull);
    else std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, 2)));
  }
  std::uint64_t perf_counter() override { return pc::performance_counter(); }
  std::uint64_t perf_frequency() override { return pc::kPerformanceFrequency; }

 private:
  pc::PcClock pc_;
};

// Steps and directions of X..A on data bits 0..7, spindle enable on
// control bit 0; one switch for both limits of X, Y and Z on status lines
// 0..2, touch on 3.
machine::PinMap pin_map() {
  machine::PinMap m;
  for (std::uint32_t j = 0; j < 8; ++j) m.out[j] = SIG_ENABLED | j;
  m.out[14] = SIG_ENABLED | 8;
  for (std::uint32_t n = 0; n < 3; ++n) m.in[2 * n] = m.in[2 * n + 1] = SIG_ENABLED | n;
  m.in[18] = SIG_ENABLED | 3;
  return m;
}

// 1 um a count; travel 0 .. 200 mm from where the machine stands; rapids
// at 20 mm/s.
StageAttribute stage() {
  StageAttribute s = DefaultStageAttribute();
  for (AxisAttribute& a : s.axis) {
    a.physical = a.logical = 1000;
    a.LMTMIN = 0;
    a.LMTMAX = 200000;
    a.FRQSTA = a.FRQSTP = 500;
    a.FRQTOP = 20000;
    a.FRQACC = a.FRQDAC = 200000;
    a.FRQAUT = 4000;
    a.FRQSLW = 200;
    a.BCKLSH = 0;
  }
  return s;
}

LinkedAxisAttribute linked() {
  LinkedAxisAttribute l;
  for (LinkedSpeedSet* s : {&l.LINE, &l.ARC}) *s = {6000, 6000, 90000, 600000, 600000};
  return l;
}

constexpr std::int32_t kStartUm = 60000;  // the machine stands here on every axis

class Engine : public TessalFixture {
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
    for (int n = 0; n < 3; ++n) mc.axis[n].start_um = kStartUm;
    machine_ = std::make_unique<machine::Machine>(mc);
    wiring_ = std::make_unique<machine::LptWiring>(*machine_, pin_map());
    pc::attach_lpt(wiring_.get());
    HardwareConfig hw = DefaultLptConfig();
    const machine::PinMap m = pin_map();
    for (int i = 0; i < 32; ++i) {
      hw.SIGIN[i] = m.in[i];
      hw.SIGOUT[i] = m.out[i];
    }
    hw.INTRFREQ = 10;
    ASSERT_TRUE(LptConfigApply(hw));
    ASSERT_TRUE(AxisConfigApply(stage()));
    ASSERT_TRUE(LinkedAxisConfigApply(linked()));
    plat::set_clock(&clock_);
    ASSERT_TRUE(OpenBackendTable(LptBackendTable()));
    opened_ = true;
    ResetCommandState();
    ASSERT_TRUE(StartCommandServerOn(0));
    serving_ = true;
    ASSERT_NE(CommandServerPort(), 0);
    TPGenSocket::SetPortForTests(CommandServerPort());
#endif
  }
  void TearDown() override {
    if (serving_) StopCommandServer();
    TPGenSocket::SetPortForTests(0);
    if (ctrl_is_inited()) driver_end();
    if (opened_) CloseBackend();
    ResetCommandState();
    plat::set_clock(nullptr);
    TessalCloseDevice();
    nt::test::reset();
    pc::attach_lpt(nullptr);
    LptConfigApply(DefaultLptConfig());
    AxisConfigApply(DefaultStageAttribute());
    LinkedAxisConfigApply(DefaultLinkedAxisAttribute());
    TessalFixture::TearDown();
  }
  // Engine micrometres (0 where the machine stood) of axis n now.
  std::int32_t at(int n) const { return machine_->position_um(n) - kStartUm; }
  // An idle engine queues the word with the new outputs and waits in real
  // time, so its virtual time stands still: the port's timer is run here
  // until the machine's spindle shows `on` (bounded).
  bool spindle_becomes(bool on) const {
    for (int ms = 0; machine_->spindle_enabled() != on; ++ms) {
      if (ms == 2000) return false;
      pc::advance_ns(1000000);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  EngineClock clock_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<machine::LptWiring> wiring_;
  bool opened_ = false;
  bool serving_ = false;
};

TEST_F(Engine, CoreOperationsMoveTheMachineAndReadBackItsPosition) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open()) << g.ErrorCode;
  ASSERT_TRUE(g.StartSession()) << g.ErrorCode;
  ASSERT_TRUE(g.SpindleOn(9000)) << g.ErrorCode;
  EXPECT_TRUE(spindle_becomes(true));
  ASSERT_TRUE(g.MoveXY(10.0, 5.0)) << g.ErrorCode;  // returns once the motion ended
  EXPECT_EQ(at(0), 10000);
  EXPECT_EQ(at(1), 5000);
  ASSERT_TRUE(g.MoveZ(2.5)) << g.ErrorCode;
  ASSERT_TRUE(g.LineXY(12.0, 8.0, 600.0)) << g.ErrorCode;
  double x = -1, y = -1, z = -1, a = -1;
  ASSERT_TRUE(g.GetPosition(x, y, z, a)) << g.ErrorCode;
  EXPECT_DOUBLE_EQ(x, 12.0);
  EXPECT_DOUBLE_EQ(y, 8.0);
  EXPECT_DOUBLE_EQ(z, 2.5);
  EXPECT_DOUBLE_EQ(a, 0.0);
  EXPECT_EQ(at(0), 12000);
  EXPECT_EQ(at(1), 8000);
  EXPECT_EQ(at(2), 2500);
  ASSERT_TRUE(g.SpindleOff()) << g.ErrorCode;
  EXPECT_TRUE(spindle_becomes(false));
  ASSERT_TRUE(g.EndSession()) << g.ErrorCode;
  EXPECT_TRUE(g.Close());
  for (int n = 0; n < 3; ++n) EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u) << "axis " << n;
}

}  // namespace
