// Golden port traces of the per-tick sequence: pin maps and inversion,
// limits (plain, shared, swapped), home, alarm, PWM, two-pulse axes, step
// counting with the do-not-count bits, and the touch latch. Each step sets
// the input lines, queues one word and runs one tick; the expected data and
// control registers and X counter follow the word.
#include "lptsys/tests/tessal_fixture.h"

#include <climits>

namespace tessal_test {
namespace {

constexpr std::uint32_t kXStep = 1u << 0, kXMinus = 1u << 1, kYStep = 1u << 2;
constexpr std::int32_t kAny = INT_MIN;

// Input pins are status bits 3 to 7.
constexpr std::uint8_t Pin(int p) { return static_cast<std::uint8_t>(1u << (3 + p)); }

struct Step {
  std::uint32_t word;
  std::uint8_t lines;    // status register lines
  std::uint8_t data;     // expected data register
  std::uint8_t control;  // expected control register
  std::int32_t x = kAny; // expected X counter after the tick
};

class Port : public DriverTest {
 protected:
  void StartWith(const PortConf& conf) {
    ASSERT_TRUE(Set(IOCTL_TESSAL_SETPORTCONF, conf));
    ASSERT_TRUE(Start(10, 400));
    port_.take();
  }

  void Run(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      port_.set_lines(s.lines);
      ASSERT_EQ(WriteWords({s.word}), 4);
      Ticks(1);
      auto outs = port_.take();
      ASSERT_EQ(outs.size(), 2u) << "tick " << i;
      EXPECT_EQ(outs[1].data, s.data) << "tick " << i << " word " << std::hex << s.word;
      EXPECT_EQ(outs[1].control, s.control) << "tick " << i << " word " << std::hex << s.word;
      if (s.x != kAny) {
        EXPECT_EQ(Positions().x, s.x) << "tick " << i;
      }
    }
  }
};

TEST_F(Port, OutputMapsAndInversion) {
  PortConf c{};
  c.OutputEntry[0] = kOn | 0;
  c.OutputEntry[1] = kOn | kInv | 1;
  c.OutputEntry[24] = kOn | 8;   // STRB from bit 24
  c.OutputEntry[15] = kOn | 11;  // SEL from bit 15
  c.OutputEntry[7] = kOn | 20;   // no such line: no effect
  c.OutputEntry[8] = 5;          // not enabled
  StartWith(c);
  Run({
      {0x1, 0, 0x03, 0x00},
      {0x3, 0, 0x01, 0x00},
      {0x0, 0, 0x02, 0x00},
      {1u << 24, 0, 0x02, 0x01},
      {(1u << 15) | (1u << 7) | (1u << 8), 0, 0x02, 0x08},
  });
}

// START puts the idle word on the pins as the maps show it: an inverted
// line idles high, control first, then data.
TEST_F(Port, StartWritesTheMappedIdleWord) {
  PortConf c{};
  c.OutputEntry[0] = kOn | kInv | 0;
  c.OutputEntry[9] = kOn | kInv | 9;
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETPORTCONF, c));
  port_.take();
  ASSERT_TRUE(Start(10, 400));
  auto outs = port_.take();
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0].control, 0x02);
  EXPECT_EQ(outs[1].data, 0x01);
  EXPECT_EQ(outs[1].control, 0x02);
}

TEST_F(Port, LimitBlocksOnlyTheDirectionOfTravel) {
  PortConf c = IdentityConf();
  c.InputEntry[0] = kOn | 0;  // X plus limit on ERR
  StartWith(c);
  Run({
      {kXStep, 0, 0x01, 0, 1},
      {0, Pin(0), 0x00, 0, 1},                  // the switch closes: latched
      {kXStep, 0, 0x00, 0, 1},                  // plus is blocked while latched
      {0, 0, 0x00, 0, 1},
      {kXStep | kXMinus, 0, 0x02 | 0x01, 0, 0},  // minus passes
      {kXMinus, 0, 0x02, 0, 0},
      {kXStep | kYStep, 0, 0x04, 0, 0},         // Y is not held
  });
  EXPECT_EQ(Status().LatchedFlags, 1u);
  ASSERT_TRUE(Set(IOCTL_TESSAL_ALARMCLEAR, 0u));
  Run({{0, 0, 0, 0, 0}, {kXStep, 0, 0x01, 0, 1}});
}

// One switch wired to both X limits: hit while moving minus, it reads as the
// minus limit only, so X can move back out.
TEST_F(Port, SharedSwitchFreesTheOtherDirection) {
  PortConf c = IdentityConf();
  c.InputEntry[0] = kOn | 2;
  c.InputEntry[1] = kOn | 2;
  StartWith(c);
  Run({
      {kXStep | kXMinus, 0, 0x03, 0, -1},
      {kXMinus, Pin(2), 0x02, 0, -1},
      {kXStep | kXMinus, Pin(2), 0x02, 0, -1},  // minus blocked
      {0, Pin(2), 0x00, 0, -1},
      {kXStep, Pin(2), 0x01, 0, 0},             // plus free
      {0, Pin(2), 0x00, 0, 0},
  });
  EXPECT_EQ(Status().LatchedFlags, 0x2u);
  // Once the switch opens the side is forgotten.
  Run({{0, 0, 0, 0, 0}, {kXStep, 0, 0x01, 0, 1}});
}

TEST_F(Port, SwappedLimitsAndTheEmergencyInput) {
  PortConf c = IdentityConf();
  c.InputEntry[0] = kOn | 0;   // wired as plus
  c.InputEntry[30] = kOn | 4;  // emergency
  StartWith(c);
  ASSERT_TRUE(Ioctl(IOCTL_TESSAL_SETLIMITDIRINVERT, "\x01", 1));
  Run({
      {kXStep, Pin(0), 0x01, 0, 1},             // reads as the minus limit: plus passes
      {kXMinus, Pin(0), 0x02, 0, 1},
      {kXStep | kXMinus, Pin(0), 0x02, 0, 1},   // minus blocked
  });
  EXPECT_EQ(Status().LatchedFlags, 0x2u);
  port_.set_lines(Pin(4));
  EXPECT_EQ(Status().LatchedFlags, 0x2u | kTessalEmergencyBit);
}

TEST_F(Port, InputInversionFromMapAndMask) {
  PortConf c{};
  c.InputEntry[18] = kOn | kInv | 1;
  StartWith(c);
  port_.set_lines(0);
  EXPECT_EQ(Status().InputBits, 1u << 18);
  port_.set_lines(Pin(1));
  EXPECT_EQ(Status().InputBits, 0u);
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETINPUTINVERT, (1u << 18) | 1u));
  EXPECT_EQ(Status().InputBits, (1u << 18) | 1u);
}

TEST_F(Port, HomeSwitchBlocksItsAxisWhenEnabled) {
  PortConf c = IdentityConf();
  c.InputEntry[12] = kOn | 1;  // X home on SLCT
  StartWith(c);
  Run({{0, Pin(1), 0, 0, 0}, {kXStep, 0, 0x01, 0, 1}, {0, 0, 0, 0, 1}});
  ASSERT_TRUE(Set(IOCTL_TESSAL_ENABLEHOME, 1u));
  Run({
      {kXStep, 0, 0x00, 0, 1},
      {kXMinus, 0, 0x02, 0, 1},
      {kXStep | kXMinus, 0, 0x02, 0, 1},
      {kYStep, 0, 0x04, 0, 1},
  });
  // START clears the home enable mask.
  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  ASSERT_TRUE(Start(10, 400));
  port_.take();
  Run({{0, 0, 0, 0, 1}, {kXStep, 0, 0x01, 0, 2}});
}

TEST_F(Port, AlarmReplacesEveryWord) {
  StartWith(IdentityConf());
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETALARMCONF, AlarmConf{kTessalEmergencyBit, 0x0F0}));
  Run({{kXStep, 0, 0x01, 0, 1}, {0, 0, 0, 0, 1}});
  ASSERT_TRUE(Send(IOCTL_TESSAL_ALARMSET));
  Run({
      {kXStep, 0, 0xF0, 0, 1},
      {0x3FF, 0, 0xF0, 0, 1},
  });
  ASSERT_TRUE(Set(IOCTL_TESSAL_ALARMCLEAR, ~kTessalEmergencyBit));
  Run({{0x100, 0, 0x00, 0x01, 1}});
}

TEST_F(Port, StepsCountOnRisingEdgesAndDoNotCountBits) {
  StartWith(IdentityConf());
  Run({
      {kXStep, 0, 0x01, 0, 1},
      {kXStep, 0, 0x01, 0, 1},  // held high: one step
      {0, 0, 0x00, 0, 1},
      {kXStep | (1u << 24), 0, 0x01, 0, 1},           // moves the motor, not the count
      {kXMinus, 0, 0x02, 0, 1},
      {kXStep | kXMinus | (1u << 24), 0, 0x03, 0, 1},
      {0, 0, 0x00, 0, 1},
      {kXStep | kXMinus, 0, 0x03, 0, 0},
  });
  LastDirQuery q{0, 99};
  ASSERT_TRUE(Ioctl(IOCTL_TESSAL_GETLASTDIR, &q, 8, &q, 8));
  EXPECT_EQ(q.Direction, -1);

  // Bit 24 + n belongs to axis n only: Y's flag leaves X counted.
  Run({{0, 0, 0, 0, 0}, {kXStep | (1u << 25), 0, 0x01, 0, 1}});
  q = {0, 99};
  ASSERT_TRUE(Ioctl(IOCTL_TESSAL_GETLASTDIR, &q, 8, &q, 8));
  EXPECT_EQ(q.Direction, 1);

  // All six axes.
  Run({{0, 0, 0, 0, 1}, {0x555 | 0xAAA, 0, 0xFF, 0x0F, 0}});
  AxisPositions p = Positions();
  EXPECT_EQ(p.y, -1);
  EXPECT_EQ(p.c, -1);
}

// Two-pulse axes: the step leaves on the step output (CW, plus) or on the
// direction output (CCW, minus); counting still follows the word.
TEST_F(Port, TwoPulseAxes) {
  PortConf c = IdentityConf();
  c.DriveMode = 0x1;  // X only
  StartWith(c);
  Run({
      {kXStep, 0, 0x01, 0, 1},
      {0, 0, 0x00, 0, 1},
      {kXMinus, 0, 0x00, 0, 1},           // direction alone: no pulse
      {kXStep | kXMinus, 0, 0x02, 0, 0},  // CCW on the direction line
      {kXMinus, 0, 0x00, 0, 0},
      {kYStep | 0x8, 0, 0x0C, 0, 0},      // Y stays step/direction
  });
}

TEST_F(Port, PwmDutyOverItsPeriod) {
  PortConf c = IdentityConf();
  StartWith(c);
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETPWMCONF, PwmConf{10, 32 + 9}));  // bit 9, modulo 32
  struct Case {
    std::uint32_t duty;
    int high_per_period;
  } cases[] = {{3, 3}, {0, 0}, {10, 10}, {25, 10}};
  for (auto k : cases) {
    ASSERT_TRUE(Set(IOCTL_TESSAL_SETPWMDUTY, k.duty));
    port_.take();
    Ticks(30);
    int high = 0;
    for (auto w : Shown()) high += (w >> 9) & 1;
    EXPECT_EQ(high, 3 * k.high_per_period) << "duty " << k.duty;
  }
  // Period 0 or bit 0xFFFFFFFF switch it off: the word's own bit goes out.
  for (PwmConf off : {PwmConf{0, 9}, PwmConf{10, 0xFFFFFFFFu}}) {
    ASSERT_TRUE(Set(IOCTL_TESSAL_SETPWMCONF, PwmConf{10, 9}));
    ASSERT_TRUE(Set(IOCTL_TESSAL_SETPWMDUTY, 10u));
    ASSERT_TRUE(Set(IOCTL_TESSAL_SETPWMCONF, off));
    Run({{1u << 9, 0, 0x00, 0x02}, {0, 0, 0x00, 0x00}});
  }
}

TEST_F(Port, TouchLatchCapturesTheCountersOnce) {
  PortConf c = IdentityConf();
  c.InputEntry[18] = kOn | 3;  // touch on ACK
  StartWith(c);
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETTOUCH, 1u << 18));
  Run({{kXStep, 0, 0x01, 0, 1}, {0, 0, 0, 0, 1}, {kXStep, Pin(3), 0x01, 0, 2}, {0, 0, 0, 0, 2},
       {kXStep, Pin(3), 0x01, 0, 3}});
  TouchLatch t = Get<TouchLatch>(IOCTL_TESSAL_GETTOUCH);
  EXPECT_EQ(t.dwTrigger, 1u << 18);
  EXPECT_EQ(t.dwTouchBits, 1u << 18);
  EXPECT_EQ(t.x, 2) << "captured at the tick that latched it, after that tick's step";
  EXPECT_EQ(t.y, 0);

  // Rearming clears the trigger; the latched flag fires it again at once.
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETTOUCH, 1u << 18));
  EXPECT_EQ(Get<TouchLatch>(IOCTL_TESSAL_GETTOUCH).dwTrigger, 0u);
  Ticks(1);
  t = Get<TouchLatch>(IOCTL_TESSAL_GETTOUCH);
  EXPECT_EQ(t.dwTrigger, 1u << 18);
  EXPECT_EQ(t.x, 3);
}

}  // namespace
}  // namespace tessal_test
