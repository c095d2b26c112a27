// lpt_fixture - the parallel-port back end against the recording fake driver,
// with a clock and a word source that the test controls.
//
// The clock is virtual: the drive thread's sleeps move it at once. A sleep on
// any other thread (the request poll) moves it too, once the drive thread has
// begun another pass, so a poll never gives up before the drive thread had
// its turn, however busy the machine; it can be held at a gate, so a test can
// park a caller in its poll while it arranges what the drive thread does
// next. The word source stands in for the pulse generator; it counts its
// calls, can run a step of the test on the drive thread (where touching the
// fake driver races with nothing) and can hold the drive thread at a chosen
// call, which is how a test makes the drive thread "not respond".
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "morvik/core/engstatus.h"
#include "morvik/core/lpt.h"
#include "morvik/core/tests/tessal_fixture.h"
#include "platform/post/post.h"
#include "platform/threads/clock.h"

class LptTestClock final : public plat::Clock {
 public:
  std::tm local_time() override { return std::tm{}; }
  // The drive thread reads the time once a pass: that is its progress.
  std::uint64_t tick_ms() override {
    if (lpt_on_drive_thread()) {
      std::lock_guard<std::mutex> lk(m_);
      ++passes_;
      cv_.notify_all();
    }
    return now_us_.load() / 1000;
  }
  void sleep_ms(std::uint32_t ms) override {
    if (lpt_on_drive_thread()) {
      ++drive_sleeps_;
    } else {
      std::unique_lock<std::mutex> lk(m_);
      ++parked_;
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::seconds(10), [&] { return open_; });
      --parked_;
      if (wait_for_pass_) {
        const std::uint64_t from = passes_;
        cv_.wait_for(lk, std::chrono::seconds(10), [&] { return passes_ > from; });
      }
    }
    now_us_.fetch_add(std::uint64_t{ms} * 1000);
  }
  std::uint64_t perf_counter() override { return now_us_.load(); }
  std::uint64_t perf_frequency() override { return 1000000; }

  // The drive thread's sleeps so far: one per streaming pass.
  int drive_sleeps() const { return drive_sleeps_.load(); }

  // Off: a poll's sleep returns at once, for a test that holds the drive
  // thread and wants the poll to give up.
  void set_wait_for_pass(bool on) {
    std::lock_guard<std::mutex> lk(m_);
    wait_for_pass_ = on;
  }

  void close_gate() {
    std::lock_guard<std::mutex> lk(m_);
    open_ = false;
  }
  void open_gate() {
    std::lock_guard<std::mutex> lk(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits (real time, bounded) until n callers sleep at the closed gate.
  bool wait_parked(int n) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return parked_ >= n; });
  }

 private:
  std::atomic<std::uint64_t> now_us_{0};
  std::atomic<int> drive_sleeps_{0};
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  bool wait_for_pass_ = true;
  std::uint64_t passes_ = 0;
  int parked_ = 0;
};

// The pulse-generator stand-in. Set up before lpt_init; read `seen` after
// lpt_term (the drive thread writes it).
struct LptTestSource {
  std::atomic<int> calls{0};
  std::atomic<int> hold_at{-1};  // the call that waits for release
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::function<void(int call)> on_call;  // runs on the drive thread
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // (inputs, alarm bits)
  std::uint32_t word = 0;

  static LptTestSource*& current() {
    static LptTestSource* s = nullptr;
    return s;
  }
  static std::uint32_t next(std::uint32_t inputs, std::uint32_t alarm) {
    LptTestSource& s = *current();
    const int n = ++s.calls;
    s.seen.emplace_back(inputs, alarm);
    if (s.on_call) s.on_call(n);
    if (n == s.hold_at.load()) s.hold();
    return s.word;
  }
  // Keeps the drive thread here until the test releases it.
  void hold() {
    held = true;
    while (!release.load()) std::this_thread::yield();
    held = false;
  }
};

// Spins (real time, bounded) until pred holds.
template <typename Pred>
bool lpt_wait_until(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class LptFixture : public TessalFixture {
 protected:
  void SetUp() override {
    TessalFixture::SetUp();
    ASSERT_NE(tessal_fake::load(), nullptr);
    LptTestSource::current() = &source_;
    lpt_set_word_source(&LptTestSource::next);
    plat::set_clock(&clock_);
    lpt_set_startup_wait(plat::WAIT_INFINITE);  // the drive thread's report decides, not a time
    SetEngineMainWindow(window_.handle());
    set_status(50000, 0);
  }
  void TearDown() override {
    source_.release = true;
    clock_.open_gate();
    lpt_term();
    lpt_set_word_source(nullptr);
    lpt_set_startup_hook(nullptr);
    lpt_set_startup_wait(5000);
    LptTestSource::current() = nullptr;
    SetEngineMainWindow(0);
    plat::set_clock(nullptr);
    LptConfigApply(DefaultLptConfig());
    TessalFixture::TearDown();
  }

  // The STATUS answer of the fake.
  static void set_status(std::uint32_t size, std::uint32_t free_bytes, std::uint32_t alarm = 0,
                         std::uint32_t raw = 0, std::uint32_t inputs = 0, std::uint32_t ticks = 0) {
    StreamStatus s{};
    s.BufferSize = size;
    s.BufferFree = free_bytes;
    s.InputBits = inputs;
    s.LatchedFlags = alarm;
    s.AlarmBits = alarm;
    s.TickCount = ticks;
    s.RawStatus = raw;
    fake().reply[1] = tessal_bytes_of(s);
  }
  // A fresh fake driver in a fresh kernel, for a test that starts again.
  static void reload_fake() {
    TessalCloseDevice();
    nt::test::reset();
    tessal_fake::reset();
    ASSERT_NE(tessal_fake::load(), nullptr);
  }
  static int index_of(std::uint32_t code) { return static_cast<int>((code - IOCTL_TESSAL_BASE) / 4); }

  // The WM_NOTIFY_ENGINE posts as (wParam, lParam).
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> notes() {
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> out;
    for (const auto& m : window_.recorder().take_all())
      if (m.message == WM_NOTIFY_ENGINE) out.emplace_back(m.wparam, m.lparam);
    return out;
  }

  // The words the fake took, in order.
  static std::vector<std::uint32_t> written_words() {
    const auto& b = fake().written;
    std::vector<std::uint32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
  }

  LptTestClock clock_;
  LptTestSource source_;
  plat::RecordingWindow window_;
};
