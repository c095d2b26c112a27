// enginestack_fixture - the whole engine in one process for a test: motion
// core, parallel-port back end with its drive thread, the real stream driver
// module, the PC's timer and port, and the simulated machine behind the
// pins, in virtual time owned by the drive thread. Each test brings its own
// axis speeds and talks to the engine its own way (a socket pair, a server
// port); this fixture only builds the stack and takes it down again, so
// every test leaves the engine, PC and configuration as it found them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/lpt.h"
#include "morvik/core/tests/drive_parking.h"
#include "morvik/core/tests/tessal_fixture.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc_clock.h"

// The drive thread's sleeps move the PC's virtual time at once. Anyone
// else's sleep (a request poll, a status poll) moves nothing: it lasts until
// the drive thread has begun another pass (it reads the time once a pass), so
// a poll bounded by a count of sleeps never gives up before the drive thread
// had its turn, however busy the machine. A clock made with max_real_sleep_ms
// sleeps that long in real time instead, at most, for callers that poll often
// and need no pass between polls.
class DriveThreadClock final : public plat::Clock {
 public:
  explicit DriveThreadClock(std::uint32_t max_real_sleep_ms = std::numeric_limits<std::uint32_t>::max())
      : max_real_sleep_ms_(max_real_sleep_ms) {}
  std::tm local_time() override { return pc_.local_time(); }
  std::uint64_t tick_ms() override {
    if (lpt_on_drive_thread()) {
      std::lock_guard<std::mutex> lk(m_);
      ++passes_;
      cv_.notify_all();
    }
    return pc::now_ns() / 1000000ull;
  }
  void sleep_ms(std::uint32_t ms) override {
    if (lpt_on_drive_thread()) {
      parking_.park_if_asked();
      pc::advance_ns(std::uint64_t{ms} * 1000000ull);
    } else if (max_real_sleep_ms_ != std::numeric_limits<std::uint32_t>::max()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms < max_real_sleep_ms_ ? ms : max_real_sleep_ms_));
    } else {
      wait_for_pass();
    }
  }
  // Returns once the drive thread has begun another pass (false after 10 s
  // without one): a wait for the machine to move on, not a guess at how long.
  bool wait_for_pass() {
    std::unique_lock<std::mutex> lk(m_);
    const std::uint64_t from = passes_;
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return passes_ > from; });
  }
  std::uint64_t perf_counter() override { return pc::performance_counter(); }
  std::uint64_t perf_frequency() override { return pc::kPerformanceFrequency; }

  // The drive thread stops in the first sleep it takes while pred holds, so
  // a test acts at a point of virtual time that every run reaches alike,
  // until release_drive().
  void park_drive_when(std::function<bool()> pred) { parking_.park_when(std::move(pred)); }
  bool wait_parked() { return parking_.wait_parked(std::chrono::seconds(60)); }
  void release_drive() { parking_.release(); }

 private:
  DriveParking parking_;
  pc::PcClock pc_;
  std::uint32_t max_real_sleep_ms_;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t passes_ = 0;
};

// Steps and directions of X..A on data bits 0..7; one switch for both
// limits of X, Y and Z on status lines 0..2, touch on 3.
inline machine::PinMap engine_stack_pin_map() {
  machine::PinMap m;
  for (std::uint32_t j = 0; j < 8; ++j) m.out[j] = SIG_ENABLED | j;
  for (std::uint32_t n = 0; n < 3; ++n) m.in[2 * n] = m.in[2 * n + 1] = SIG_ENABLED | n;
  m.in[18] = SIG_ENABLED | 3;
  return m;
}

// Where the machine stands on X, Y and Z when a test begins.
inline constexpr std::int32_t kEngineStackStartUm = 60000;

// 1 um a count; travel 0 .. 200 mm from where the machine stands. A step
// is two port ticks, so at 10 kHz no axis runs faster than 5 mm/s: rapids
// at 4 mm/s, linked moves at up to 240 mm/min.
inline StageAttribute engine_stack_mm_stage() {
  StageAttribute s = DefaultStageAttribute();
  for (AxisAttribute& a : s.axis) {
    a.physical = a.logical = 1000;
    a.LMTMIN = 0;
    a.LMTMAX = 200000;
    a.FRQSTA = a.FRQSTP = 500;
    a.FRQTOP = 4000;
    a.FRQACC = a.FRQDAC = 200000;
    a.FRQAUT = 4000;
    a.FRQSLW = 200;
    a.BCKLSH = 0;
  }
  return s;
}

inline LinkedAxisAttribute engine_stack_mm_linked() {
  LinkedAxisAttribute l;
  for (LinkedSpeedSet* s : {&l.LINE, &l.ARC}) *s = {6000, 6000, 240000, 2400000, 2400000};
  return l;
}

// A derived SetUp calls this one first and returns at once when it skipped
// or failed; a derived TearDown calls this one last.
class EngineStackFixture : public TessalFixture {
 protected:
  EngineStackFixture(const machine::PinMap& pins, const StageAttribute& stage, const LinkedAxisAttribute& linked,
                     std::uint32_t max_real_sleep_ms = std::numeric_limits<std::uint32_t>::max())
      : clock_(max_real_sleep_ms), pins_(pins), stage_(stage), linked_(linked) {}

  void SetUp() override {
    TessalFixture::SetUp();
#ifndef TESSAL_DRIVER_MODULE_FILE
    GTEST_SKIP() << "the driver module is not part of this build";
#else
    namespace fs = std::filesystem;
    if (!fs::exists(TESSAL_DRIVER_MODULE_FILE)) GTEST_SKIP() << "no " << TESSAL_DRIVER_MODULE_FILE;
    const fs::path engine = dir_ / "engine";
    fs::create_directories(engine);
    fs::copy_file(TESSAL_DRIVER_MODULE_FILE, engine / "Tessal.sys");
    nt::test::set_module_file_name((engine / "morvik").string());
    machine::MachineConfig mc = machine::default_config();
    for (auto& a : mc.axis) a.reslen_um = a.rescnt = 1000;  // geared as the engine's default records
    for (int n = 0; n < 3; ++n) mc.axis[n].min_um = 0;  // minus switches at the engine's zero
    for (int n = 0; n < 3; ++n) mc.axis[n].start_um = kEngineStackStartUm;
    machine_ = std::make_unique<machine::Machine>(mc);
    wiring_ = std::make_unique<machine::LptWiring>(*machine_, pins_);
    pc::attach_lpt(wiring_.get());
    for (int n = 0; n < CTRL_AXES; ++n) start_cnt_[n] = machine_->position_count(n);
    HardwareConfig hw = DefaultLptConfig();
    for (int i = 0; i < 32; ++i) {
      hw.SIGIN[i] = pins_.in[i];
      hw.SIGOUT[i] = pins_.out[i];
    }
    hw.INTRFREQ = 10;
    ASSERT_TRUE(LptConfigApply(hw));
    ASSERT_TRUE(AxisConfigApply(stage_));
    ASSERT_TRUE(LinkedAxisConfigApply(linked_));
    plat::set_clock(&clock_);
    lpt_set_startup_wait(plat::WAIT_INFINITE);  // the drive thread's report decides, not a time
    ASSERT_TRUE(OpenBackendTable(LptBackendTable()));
    opened_ = true;
    ResetCommandState();
#endif
  }
  void TearDown() override {
    if (ctrl_is_inited()) driver_end();
    if (opened_) CloseBackend();
    ResetCommandState();
    lpt_set_startup_wait(5000);
    plat::set_clock(nullptr);
    TessalCloseDevice();
    nt::test::reset();
    pc::attach_lpt(nullptr);
    LptConfigApply(DefaultLptConfig());
    AxisConfigApply(DefaultStageAttribute());
    LinkedAxisConfigApply(DefaultLinkedAxisAttribute());
    TessalFixture::TearDown();
  }

  // Counts axis n moved since the test began.
  std::int32_t moved(int n) const { return machine_->position_count(n) - start_cnt_[n]; }

  DriveThreadClock clock_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<machine::LptWiring> wiring_;
  std::int32_t start_cnt_[CTRL_AXES] = {};
  bool opened_ = false;

 private:
  machine::PinMap pins_;
  StageAttribute stage_;
  LinkedAxisAttribute linked_;
};
