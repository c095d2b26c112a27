/*
 * Checks the clock behind the_clock(), first with a virtual clock installed, then without one.
 */
#include "platform/threads/clock.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Clock, VirtualClockAdvancesOnlyWhenTold) {
  VirtualClock vc;
  ScopedClock scope(&vc);
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  vc.set_local_time(t);
  EXPECT_EQ(the_clock().tick_ms(), 0u);
  the_clock().sleep_ms(1500);
  EXPECT_EQ(the_clock().tick_ms(), 1500u);
  std::tm now = the_clock().local_time();
  EXPECT_EQ(now.tm_sec, 10);
  vc.advance_ms(60000);
  now = the_clock().local_time();
  EXPECT_EQ(now.tm_min, 6);
  EXPECT_EQ(now.tm_sec, 10);
  // Sleeping and advancing add up: 1500 + 60000 = 61500 ms, which takes the local time from
  // 14:05:09 past 14:05:10 to 14:06:10.
  EXPECT_EQ(the_clock().perf_counter() * 1000 / the_clock().perf_frequency(), 61500u);
}

TEST(Clock, SystemClockIsMonotonic) {
  std::uint64_t a = the_clock().tick_ms();
  the_clock().sleep_ms(2);
  EXPECT_GE(the_clock().tick_ms(), a + 2);
}
