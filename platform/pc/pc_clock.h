// pc_clock - the system's Clock running on the PC model's virtual time.
//
// Header-only on purpose: it is compiled into the program that installs it,
// so it sits on that program's own plat::the_clock() and pc stays free of
// the threads library. Installed with plat::ScopedClock in an integration
// test, it makes the engine's waits move the PC: a thread that sleeps 10 ms
// runs the 10 ms of timer ticks (driver, port, machine) on its own thread,
// so a whole run repeats exactly. Only one thread should sleep on it at a
// time; two sleepers would each move time forward by their own sleep.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/pc/pc.h"
#include "platform/threads/clock.h"

namespace pc {

class PcClock final : public plat::Clock {
 public:
  std::tm local_time() override {
    std::tm t{};
    t.tm_year = 100;  // 2000-01-01 00:00:00 plus the time run
    t.tm_mday = 1;
    std::uint64_t s = now_ns() / 1000000000ull;
    t.tm_sec = int(s % 60);
    t.tm_min = int(s / 60 % 60);
    t.tm_hour = int(s / 3600 % 24);
    t.tm_mday += int(s / 86400 % 28);
    return t;
  }
  std::uint64_t tick_ms() override { return now_ns() / 1000000ull; }
  void sleep_ms(std::uint32_t ms) override {
    if (real_time()) {
      timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
      nanosleep(&ts, nullptr);
      return;
    }
    advance_ns(std::uint64_t{ms} * 1000000ull);
  }
  std::uint64_t perf_counter() override { return performance_counter(); }
  std::uint64_t perf_frequency() override { return kPerformanceFrequency; }
};

}  // namespace pc
