// ftdi_fixture - the USB back end against the simulated controller on the
// D2XX stand-in, in virtual time owned by the drive thread.
//
// The drive thread's sleeps move the clock at once. Anyone else's sleep
// (a request's poll, a start's wait, an automatic function's poll) waits
// until the drive thread has moved the clock past its end, so a caller's
// ten polls are ten of the drive thread's passes whatever the machine's
// load; only when the drive thread does not move time for 2 s of real time
// (it is held, or gone) does the sleeper move it itself. The controller
// runs on the same clock, so its word buffer drains at the tick rate of
// virtual time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/ftdi.h"
#include "morvik/core/tests/config_fixture.h"
#include "morvik/core/tests/drive_parking.h"
#include "platform/ftd2xx/simcontroller.h"
#include "platform/keys/keys.h"
#include "platform/post/post.h"
#include "platform/threads/clock.h"

class FtdiTestClock final : public plat::Clock {
 public:
  std::tm local_time() override { return std::tm{}; }
  std::uint64_t tick_ms() override { return now_us_.load() / 1000; }
  void sleep_ms(std::uint32_t ms) override {
    const std::uint64_t step = std::uint64_t{ms} * 1000;
    if (ftdi_on_drive_thread()) parking_.park_if_asked();
    if (ftdi_on_drive_thread() || !ftdi_drive_thread_exists()) {
      advance_us(step);
      return;
    }
    std::unique_lock<std::mutex> lk(m_);
    const std::uint64_t target = now_us_.load() + step;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (now_us_.load() < target) {
      if (std::chrono::steady_clock::now() > give_up) {
        lk.unlock();
        advance_us(step);
        return;
      }
      // The drive thread may wait on its wake event in real time.
      ftdi_wake_drive_thread();
      cv_.wait_for(lk, std::chrono::milliseconds(1));
    }
  }
  std::uint64_t perf_counter() override { return now_us_.load(); }
  std::uint64_t perf_frequency() override { return 1000000; }
  void advance_us(std::uint64_t us) {
    {
      std::lock_guard<std::mutex> lk(m_);
      now_us_.fetch_add(us);
    }
    cv_.notify_all();
  }
  std::uint64_t now_ms() const { return now_us_.load() / 1000; }
  // The drive thread stops in the first sleep it takes while pred holds,
  // until release_drive().
  void park_drive_when(std::function<bool()> pred) { parking_.park_when(std::move(pred)); }
  bool wait_parked() { return parking_.wait_parked(std::chrono::seconds(30)); }
  void release_drive() { parking_.release(); }

 private:
  std::atomic<std::uint64_t> now_us_{1000000};
  std::mutex m_;
  std::condition_variable cv_;
  DriveParking parking_;
};

// The pulse generator's stand-in: a step on X every other word while the
// engine streams, nothing otherwise; it counts its calls and keeps the
// alarm words it saw. Runs on the drive thread.
struct FtdiTestSource {
  std::atomic<std::uint64_t> calls{0};
  std::atomic<std::uint64_t> alarmed{0};
  std::atomic<std::uint64_t> stop_after{0};  // suspend after this many streamed words (0: never)
  std::atomic<std::uint64_t> streamed{0};
  std::atomic<bool> suspended{false};  // the stop mark was met
  std::function<void()> on_stop;
  bool toggle = false;

  static FtdiTestSource*& current() {
    static FtdiTestSource* s = nullptr;
    return s;
  }
  static std::uint32_t next(std::uint32_t, std::uint32_t alarm) {
    FtdiTestSource& s = *current();
    ++s.calls;
    if (alarm) ++s.alarmed;
    if (!ftdi_is_streaming()) return 0;
    const std::uint64_t n = ++s.streamed;
    const std::uint64_t stop = s.stop_after.load();
    // A test may set the mark while words stream, so the count can already
    // have passed it: the first word at or past the mark suspends.
    const bool last = stop && n >= stop && !s.suspended.exchange(true);
    if (stop && n > stop && !last) return 0;  // the drain's idle words
    s.toggle = !s.toggle;
    if (last) {
      ftdi_suspend();
      if (s.on_stop) s.on_stop();
    }
    return s.toggle ? 0x01u : 0x00u;
  }
};

// Spins (real time, bounded) until pred holds.
template <typename Pred>
bool ftdi_wait_until(Pred pred, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class FtdiFixture : public ConfigFixture {
 protected:
  static constexpr std::uint32_t kLocation = 0x1234;

  void SetUp() override {
    ConfigFixture::SetUp();
    write_cfg("[DRIVER]\r\nDRIVER=USB\r\n");
    SetEngineConfigPath(cfg_.c_str());
    plat::set_clock(&clock_);
    keys::set_sink(&keys_);
    NotifyEngineEnable(false);  // no window yet: only the last state, which tests wait on
    NotifyEngineOnline(false);
    SetEngineMainWindow(window_.handle());
    FtdiTestSource::current() = &source_;
    ftdi_set_word_source(&FtdiTestSource::next);
    machine::MachineConfig mc = machine::default_config();
    for (auto& a : mc.axis) a.reslen_um = a.rescnt = 1000;  // geared as the engine's default records
    for (int n = 0; n < 3; ++n) mc.axis[n].min_um = 0;  // minus switches at the engine's zero
    const std::int32_t mid_um[3] = {150000, 100000, 80000};  // mid-travel, clear of every switch
    for (int n = 0; n < 3; ++n) mc.axis[n].start_um = mid_um[n];
    adjust_machine(mc);
    machine_ = std::make_unique<machine::Machine>(mc);
    ftd2xx::SimOptions o;
    adjust_sim(o);
    sim_ = std::make_unique<ftd2xx::SimController>(*machine_, ftd2xx::usb_default_pin_map(), o);
  }
  void TearDown() override {
    clock_.release_drive();
    if (opened_) CloseBackend();
    ftdi_close_backend();
    ftd2xx::clear();
    sim_.reset();
    ftdi_set_word_source(nullptr);
    ftdi_set_start_wait(60000);
    FtdiTestSource::current() = nullptr;
    SetEngineMainWindow(0);
    NotifyEngineEnable(false);
    NotifyEngineOnline(false);
    keys::set_sink(nullptr);
    plat::set_clock(nullptr);
    FtdiConfigSetActive(DefaultFtdiConfig());
    SetEngineConfigPath(nullptr);
    ConfigFixture::TearDown();
  }
  virtual void adjust_machine(machine::MachineConfig&) {}
  virtual void adjust_sim(ftd2xx::SimOptions&) {}

  void plug() { ftd2xx::plug(sim_.get(), kLocation, "VM0001", "Velmiro Motor Controller"); }
  // Opens the back end with the controller plugged in and waits until the
  // drive thread has opened it.
  void open_plugged() {
    plug();
    ASSERT_TRUE(OpenBackendTable(FtdiBackendTable()));
    opened_ = true;
    ASSERT_TRUE(ftdi_wait_until([] { return LastEngineEnable(); }));
  }
  // WM_NOTIFY_ENGINE posts as (wParam, lParam).
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> notes() {
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> out;
    for (const auto& m : window_.recorder().take_all())
      if (m.message == WM_NOTIFY_ENGINE) out.emplace_back(m.wparam, m.lparam);
    return out;
  }
  bool log_has(const std::string& text) { return take_log_all().find(text) != std::string::npos; }
  // The whole log so far (take_log empties it; this keeps the text read).
  std::string take_log_all() {
    log_ += take_log();
    return log_;
  }

  FtdiTestClock clock_;
  FtdiTestSource source_;
  keys::Recorder keys_;
  plat::RecordingWindow window_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<ftd2xx::SimController> sim_;
  bool opened_ = false;
  std::string log_;
};
