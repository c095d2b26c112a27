// The stream timer in both modes: the vector hook under the legacy
// interrupt controllers (every N-th tick goes on to the system clock, gate
// and divisor come back at STOP) and the interrupt object with the local
// APIC; and START's failure paths, which must leave timer, gate and pool as
// they were.
#include "lptsys/tests/tessal_fixture.h"

#include <cstring>

namespace tessal_test {
namespace {

using Timer = DriverTest;

// Compares the whole descriptor, not just the handler address, so a gate put back with a different
// selector or attribute still counts as changed.
bool SameGate(const pc::IdtGate& a, const pc::IdtGate& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The PIT counts down from an input clock of about 1193.18 kHz. At 25 kHz the exact quotient is
// 47.7 and at 100 kHz it is 11.9, so these cases fail if the divisor is truncated (47 and 11)
// instead of rounded.
TEST(TimerDivisor, RoundsToTheNearestCount) {
  struct {
    ULONG khz, divisor;
  } cases[] = {{1, 1193}, {10, 119}, {25, 48}, {50, 24}, {100, 12}};
  for (auto c : cases) EXPECT_EQ(tessal::TimerDivisor(c.khz), c.divisor) << c.khz;
}

TEST_F(Timer, HookPassesEveryNthTickToTheSystemClock) {
  // Saved before START replaces vector 0x30, because the relocation check at 0xFE and the restore
  // check after STOP both compare against it.
  const pc::IdtGate system_gate = pc::read_gate(0x30);
  ASSERT_TRUE(Start(10));
  EXPECT_EQ(pc::thread_affinity(), 0u) << "START leaves the caller pinned to processor 0";
  EXPECT_EQ(pc::pit().divisor, 119u);
  // The reported rate is the one the rounded divisor really gives: 1193182 / 119 = 10026 Hz, not
  // the 10000 asked for.
  EXPECT_EQ(Status().TickRate, 10026u);
  EXPECT_TRUE(SameGate(pc::read_gate(0xFE), system_gate));
  EXPECT_EQ(pc::read_gate(0x30).attribute, pc::kInterruptGate32);
  EXPECT_NE(pc::gate_offset(pc::read_gate(0x30)), pc::system_clock_entry());

  // The counters are snapshotted on both sides of the ticks, so whatever START itself caused drops
  // out of the differences.
  const pc::Stats s0 = pc::stats();
  const pc::Pic p0 = pc::pic();
  Ticks(1000);
  const pc::Stats s1 = pc::stats();
  const pc::Pic p1 = pc::pic();
  EXPECT_EQ(s1.system_ticks - s0.system_ticks, 100u);
  // Of 1000 ticks, 100 go on to the system handler and 900 end in the driver. The slave count
  // singles out those 900, while the master count covers both groups.
  EXPECT_EQ(p1.eoi_slave - p0.eoi_slave, 900u) << "the driver acknowledges the other nine itself";
  EXPECT_EQ(p1.eoi_master - p0.eoi_master, 1000u);
  EXPECT_EQ(s1.irq0_lost, s0.irq0_lost);
  EXPECT_EQ(Status().TickCount, 1000u);

  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_TRUE(SameGate(pc::read_gate(0x30), system_gate));
  EXPECT_EQ(pc::pit().divisor, pc::kSystemClockRateDivisor);
  EXPECT_EQ(pc::thread_affinity(), 0u);
  EXPECT_EQ(Status().TickRate, 10026u) << "kept after a stop";

  // The system has its clock back; the driver takes no more ticks.
  const pc::Stats s2 = pc::stats();
  // With the hook gone, ten ticks give ten system ticks; a divider still in place would have
  // passed on just one.
  Ticks(10);
  EXPECT_EQ(pc::stats().system_ticks - s2.system_ticks, 10u);
  EXPECT_EQ(Status().TickCount, 1000u);
}

TEST_F(Timer, HookKeepsTheTimerAtItsRateAndTheSystemAtOneMillisecond) {
  for (ULONG khz : {1u, 4u, 100u}) {
    ASSERT_TRUE(Start(khz));
    const pc::Stats s0 = pc::stats();
    const std::uint64_t t0 = pc::now_ns();
    Ticks(khz * 200);  // 200 ms of ticks
    EXPECT_EQ(pc::stats().system_ticks - s0.system_ticks, 200u) << khz;
    const double ms = (pc::now_ns() - t0) / 1e6;
    // The tolerance leaves room for divisor rounding: at 100 kHz the divisor 12 gives about 99.4
    // kHz, so 20000 ticks take about 201.1 ms, inside the 2 ms allowed.
    EXPECT_NEAR(ms, 200.0, 200.0 * 0.01) << khz;
    EXPECT_EQ(pc::pit().divisor, tessal::TimerDivisor(khz));
    ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  }
}

// With two processors only processor 0's table carries the hook, and the
// caller's affinity is given back.
TEST_F(Timer, HookOnProcessorZeroOfTwo) {
  pc::Config c;
  c.processors = 2;
  Boot(c);
  // Mask 2 selects processor 1, so the caller begins away from the processor whose table gets the
  // hook.
  pc::set_thread_affinity(2);
  const pc::IdtGate system_gate = pc::read_gate(0x30);
  ASSERT_TRUE(Start(10));
  EXPECT_NE(pc::thread_affinity(), 1u) << "the caller is not left pinned to processor 0";
  EXPECT_FALSE(SameGate(pc::read_gate(0x30), system_gate));
  Ticks(20);
  EXPECT_EQ(Status().TickCount, 20u);
  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_TRUE(SameGate(pc::read_gate(0x30), system_gate));
}

TEST_F(Timer, ApicModeConnectsAnInterruptObject) {
  pc::Config c;
  c.apic_enabled = true;
  Boot(c);
  char msr_line[96];
  std::snprintf(msr_line, sizeof msr_line, "TESSAL.SYS: IA32_APIC_BASE_MSR = %08x\nTESSAL.SYS: APIC is enable\n",
                static_cast<unsigned>(pc::read_msr(0x1B) & 0xFFFFFFFFu));
  EXPECT_TRUE(Logged(msr_line)) << Log();
  // No START has been sent yet, so the mode is already settled when the driver boots.
  EXPECT_EQ(Status().TimerMode, 2u);
  const pc::IdtGate system_gate = pc::read_gate(0x30);

  // Drops the boot messages so that the checks below can only match lines from this START.
  nt::test::clear_debug_output();
  ASSERT_TRUE(Start(20));
  char vector_line[64];
  std::snprintf(vector_line, sizeof vector_line, "TESSAL.SYS: Mapped Vector = %d\n", pc::isa_irq_vector(0));
  EXPECT_TRUE(Logged("TESSAL.SYS: PIT interrupt connect\nTESSAL.SYS: setup PIT period\n"
                     "TESSAL.SYS: HalGetInterruptVector() call\n"));
  EXPECT_TRUE(Logged(vector_line));
  EXPECT_TRUE(Logged("TESSAL.SYS: IoConnectInterrupt() call\n"));
  EXPECT_EQ(nt::test::connected_interrupts(), 1u);
  EXPECT_EQ(pc::pit().divisor, tessal::TimerDivisor(20));
  // This mode goes through the interrupt object and must leave vector 0x30 alone.
  EXPECT_TRUE(SameGate(pc::read_gate(0x30), system_gate));

  Ticks(500);
  StreamStatus s = Status();
  EXPECT_EQ(s.TickCount, 500u);
  EXPECT_EQ(s.TickRate, 0u) << "recorded only by a hooked start";
  EXPECT_EQ(s.TimerMode, 2u);

  nt::test::clear_debug_output();
  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_TRUE(Logged("TESSAL.SYS: IoDisconnectInterrupt() call\nTESSAL.SYS: PIT interrupt disconnect\n"
                     "TESSAL.SYS: timer terminated\n"));
  EXPECT_EQ(nt::test::connected_interrupts(), 0u);
  // The hooked STOP differs here: it puts kSystemClockRateDivisor back.
  EXPECT_EQ(pc::pit().divisor, tessal::TimerDivisor(20)) << "the PIT keeps its rate";
  Ticks(50);
  EXPECT_EQ(Status().TickCount, 500u);

  // And it starts again.
  ASSERT_TRUE(Start(10));
  Ticks(5);
  // The tick count runs on across STOP and START: 500 + 5.
  EXPECT_EQ(Status().TickCount, 505u);
}

// A failed connection gives its status and leaves no ring, the system's
// divisor and nothing connected; the next START works.
TEST_F(Timer, FailedConnectionRestoresEverything) {
  pc::Config c;
  c.apic_enabled = true;
  Boot(c);
  struct Case {
    nt::test::Fault fault;
    DWORD error;
    const char* line;
  } cases[] = {
      {nt::test::Fault::ConnectInterrupt, ERROR_NO_SYSTEM_RESOURCES, "TESSAL.SYS: IoConnectInterrupt failed\n"},
      {nt::test::Fault::InterruptVector, ERROR_INVALID_PARAMETER, "TESSAL.SYS: HalGetInterruptVector failed\n"},
  };
  // Both failures run against one booted driver, so the second also starts from whatever the first
  // left behind. The vector lookup comes before the connection, so its error is the one reported
  // in the second pass.
  for (const auto& k : cases) {
    nt::test::clear_debug_output();
    nt::test::fail(k.fault);
    DWORD err = 0;
    StreamStartParams p{10, 400};
    EXPECT_FALSE(Ioctl(IOCTL_TESSAL_START, &p, sizeof p, nullptr, 0, nullptr, &err));
    EXPECT_EQ(err, k.error);
    EXPECT_TRUE(Logged(k.line)) << Log();
    EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 0u);
    EXPECT_EQ(pc::pit().divisor, pc::kSystemClockRateDivisor);
    EXPECT_EQ(nt::test::connected_interrupts(), 0u);
    EXPECT_EQ(tessal::g_driver.timer.mode, -1);
    EXPECT_EQ(Status().BufferSize, 0u);
    DWORD werr = 0;
    std::uint32_t w = 1;
    // A write is the outside proof that no ring survived the failed START.
    EXPECT_EQ(Write(&w, 4, &werr), -1);
    EXPECT_EQ(werr, ERROR_NO_SYSTEM_RESOURCES);
  }
  nt::test::clear_faults();
  ASSERT_TRUE(Start(10, 400));
  // The ring is the one pool block a running stream holds under this tag, and STOP has to free it.
  EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 1u);
  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 0u);
}

}  // namespace
}  // namespace tessal_test
