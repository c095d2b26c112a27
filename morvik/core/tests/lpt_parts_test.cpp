// Tests of the parallel-port back end's arithmetic: the spindle PWM value
// and the tick-rate measurement.
#include <gtest/gtest.h>

#include "morvik/core/lpt.h"

namespace {

HardwareConfig pwm_config(std::uint32_t div, std::uint32_t rpm_min, std::uint32_t rpm_max, std::uint32_t duty_min,
                          std::uint32_t duty_max) {
  HardwareConfig c = DefaultLptConfig();
  c.PWMENA = 1;
  c.PWMDIV = div;
  c.PWMRPMMIN = rpm_min;
  c.PWMRPMMAX = rpm_max;
  c.PWMDUTYMIN = duty_min;
  c.PWMDUTYMAX = duty_max;
  return c;
}

TEST(LptSpindlePwm, Table) {
  struct Case {
    const char* name;
    HardwareConfig config;
    std::uint32_t rpm;
    double duty;
    std::uint32_t value;
  } cases[] = {
      {"half way", pwm_config(256, 0, 10000, 0, 100), 5000, 50.0, 128},
      {"above the top speed", pwm_config(256, 0, 10000, 10, 90), 20000, 90.0, 230},
      {"below the lowest speed", pwm_config(256, 1000, 10000, 10, 90), 500, 10.0, 25},
      {"at the lowest speed", pwm_config(256, 1000, 10000, 10, 90), 1000, 10.0, 25},
      {"falling duty", pwm_config(256, 0, 10000, 80, 20), 5000, 50.0, 128},
      {"falling duty, low end", pwm_config(200, 0, 10000, 80, 20), 0, 80.0, 160},
      {"one speed only", pwm_config(256, 3000, 3000, 10, 90), 3000, 0.0, 0},
      {"long period", pwm_config(100000000, 0, 10000, 0, 100), 10000, 100.0, 100000000},
      {"truncated", pwm_config(3, 0, 100, 0, 100), 50, 50.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LptPwm pwm = lpt_spindle_pwm(c.config, c.rpm);
    EXPECT_DOUBLE_EQ(pwm.duty_pct, c.duty);
    EXPECT_EQ(pwm.value, c.value);
  }
}

TEST(LptRate, FirstCallStoresNoSample) {
  LptRateMeter m;
  EXPECT_EQ(lpt_rate_measure(m, 5000, 1000000, 77), 0u);
  EXPECT_EQ(lpt_rate_measure(m, 105000, 1000000, 77 + 1000), 10000u);  // 100 ms, 1000 ticks
}

// A 10 MHz counter over a second is 10^7 counts; times 1000 that passes 32
// bits, and the rate must still come out right.
TEST(LptRate, WideCounterDoesNotOverflow) {
  LptRateMeter m;
  const std::uint64_t f = 10000000;
  std::uint64_t counter = 0x1234567890ull;
  std::uint32_t ticks = 0xFFFFF000u;  // the driver's count wraps on the way
  lpt_rate_measure(m, counter, f, ticks);
  for (int i = 0; i < 3; ++i) {
    counter += f;
    ticks += 20000;
    EXPECT_EQ(lpt_rate_measure(m, counter, f, ticks), 20000u);
  }
}

// Less than a millisecond adds no sample (it would average in a 0), and the
// next sample spans the whole time since the last one.
TEST(LptRate, CallWithinAMillisecondAddsNoSample) {
  LptRateMeter m;
  lpt_rate_measure(m, 0, 1000000, 0);
  EXPECT_EQ(lpt_rate_measure(m, 100000, 1000000, 1000), 10000u);
  EXPECT_EQ(lpt_rate_measure(m, 100500, 1000000, 1005), 10000u);
  EXPECT_EQ(lpt_rate_measure(m, 200000, 1000000, 2000), 10000u);
}

// The mean covers the last eight samples only.
TEST(LptRate, MeanOfTheLastEight) {
  LptRateMeter m;
  std::uint64_t t = 0;
  std::uint32_t ticks = 0;
  lpt_rate_measure(m, t, 1000, ticks);
  for (int i = 0; i < 8; ++i) {
    t += 100;
    ticks += 100;  // 1 kHz
    lpt_rate_measure(m, t, 1000, ticks);
  }
  t += 100;
  ticks += 900;  // one sample at 9 kHz
  EXPECT_EQ(lpt_rate_measure(m, t, 1000, ticks), (7 * 1000u + 9000u) / 8);
  lpt_rate_reset(m);
  EXPECT_EQ(lpt_rate_measure(m, t + 100, 1000, ticks + 100), 0u);
}

}  // namespace
