// clock - time as the system's code sees it, replaceable in tests.
//
// Log stamps use local wall time, waits and polls use a monotonic millisecond
// count and sleep, tick-rate measurements use the performance counter. Tests
// install a VirtualClock, under which sleeping advances time at once, so polls
// with long time-outs run in no real time and repeat exactly.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::tm local_time() = 0;          // wall clock, local zone
  virtual std::uint64_t tick_ms() = 0;       // monotonic milliseconds
  virtual void sleep_ms(std::uint32_t ms) = 0;
  virtual std::uint64_t perf_counter() = 0;  // monotonic counts
  virtual std::uint64_t perf_frequency() = 0;  // counts per second
};

class SystemClock final : public Clock {
 public:
  std::tm local_time() override;
  std::uint64_t tick_ms() override;
  void sleep_ms(std::uint32_t ms) override;
  std::uint64_t perf_counter() override;        // nanoseconds
  std::uint64_t perf_frequency() override { return 1000000000ull; }
};

// Time stands still until a test advances it or somebody sleeps.
class VirtualClock final : public Clock {
 public:
  VirtualClock();
  std::tm local_time() override;
  std::uint64_t tick_ms() override { return now_us_.load() / 1000; }
  void sleep_ms(std::uint32_t ms) override { advance_us(std::uint64_t{ms} * 1000); }
  std::uint64_t perf_counter() override { return now_us_.load(); }
  std::uint64_t perf_frequency() override { return 1000000ull; }

  void advance_ms(std::uint64_t ms) { advance_us(ms * 1000); }
  void advance_us(std::uint64_t us) { now_us_.fetch_add(us); }
  void set_local_time(const std::tm& t);

 private:
  std::atomic<std::uint64_t> now_us_{0};
  std::mutex tm_mutex_;
  std::tm base_tm_{};
};

// The clock everybody uses; the system clock unless a test installed another.
Clock& the_clock();
void set_clock(Clock* c);  // nullptr restores the system clock

// Installs a clock for the life of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* c) { set_clock(c); }
  ~ScopedClock() { set_clock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace plat
