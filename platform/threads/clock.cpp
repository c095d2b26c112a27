/*
 * Implements the real and the virtual clock and holds the process-wide pointer that decides which
 * one the_clock() returns. The pointer is atomic but does not own its clock, so an installed clock
 * must outlive its use.
 */
#include "platform/threads/clock.h"

#include <time.h>

namespace plat {
namespace {

SystemClock& system_clock() {
  static SystemClock c;
  return c;
}

std::atomic<Clock*> current{nullptr};

}  // namespace

std::tm SystemClock::local_time() {
  std::time_t t = std::time(nullptr);
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

std::uint64_t SystemClock::tick_ms() { return perf_counter() / 1000000ull; }

void SystemClock::sleep_ms(std::uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the remaining time in ts, so the loop sleeps only the rest.
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

std::uint64_t SystemClock::perf_counter() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

VirtualClock::VirtualClock() {
  base_tm_.tm_year = 126;  // 2026-01-01 00:00:00
  base_tm_.tm_mon = 0;
  base_tm_.tm_mday = 1;
}

void VirtualClock::set_local_time(const std::tm& t) {
  std::lock_guard<std::mutex> lock(tm_mutex_);
  base_tm_ = t;
  now_us_.store(0);
}

std::tm VirtualClock::local_time() {
  std::tm t;
  {
    std::lock_guard<std::mutex> lock(tm_mutex_);
    t = base_tm_;
  }
  // Seconds may run far past 59 here; timegm carries them over, so 3661 elapsed seconds turn
  // 00:00:00 into 01:01:01.
  t.tm_sec += static_cast<int>(now_us_.load() / 1000000ull);
  t.tm_isdst = -1;
  std::tm copy = t;
  ::timegm(&copy);  // normalise the fields without a time zone
  return copy;
}

Clock& the_clock() {
  Clock* c = current.load();
  return c ? *c : system_clock();
}

void set_clock(Clock* c) { current.store(c); }

}  // namespace plat
