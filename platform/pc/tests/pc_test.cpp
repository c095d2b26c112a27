// Tests of the PC model: timer programming and rates, the 8259's delivery
// rules, both APIC settings, gates and entries, cli/sti, faults and the
// parallel port. Everything runs in virtual time.
#include "platform/pc/pc.h"
#include "platform/pc/pc_clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

void program_timer(std::uint16_t divisor) {
  pc::outb(0x43, 0x34);
  pc::outb(0x40, std::uint8_t(divisor & 0xFF));
  pc::outb(0x40, std::uint8_t(divisor >> 8));
}

struct Counter {
  int ticks = 0;
  bool eoi = true;
};

void counting_entry(void* ctx) {
  auto* c = static_cast<Counter*>(ctx);
  ++c->ticks;
  if (c->eoi) {
    pc::outb(0xA0, 0x20);
    pc::outb(0x20, 0x20);
  }
}

void hook_gate(std::uint8_t vector, std::uint32_t address) {
  pc::write_gate(vector, pc::IdtGate{std::uint16_t(address & 0xFFFF), pc::read_cs(), pc::kInterruptGate32,
                                     std::uint16_t(address >> 16)});
}

class PcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::reset();
    pc::set_fault_handler([this](const std::string& m) { faults.push_back(m); });
  }
  void TearDown() override {
    pc::set_fault_handler(nullptr);
    pc::set_access_hook(nullptr);
    for (auto a : registered) pc::unregister_entry(a);
    pc::reset();
  }
  std::uint32_t add_entry(pc::EntryFn fn, void* ctx) {
    std::uint32_t a = pc::register_entry(fn, ctx);
    registered.push_back(a);
    return a;
  }
  std::vector<std::string> faults;
  std::vector<std::uint32_t> registered;
};

TEST_F(PcTest, ResetLeavesTheSystemClockAtOneMillisecond) {
  EXPECT_EQ(pc::pit().divisor, 1193u);
  pc::advance_ns(1000000000);  // one second
  // 1193180 / 1193 = 1000.15 ticks per second, all through gate 0x30.
  EXPECT_EQ(pc::stats().system_ticks, 1000u);
  EXPECT_EQ(pc::stats().irq0_lost, 0u);
  EXPECT_EQ(pc::pic().isr, 0u);
  EXPECT_EQ(pc::gate_offset(pc::read_gate(0x30)), pc::system_clock_entry());
}

TEST_F(PcTest, DivisorsGiveTheirRates) {
  struct Case {
    std::uint32_t khz;
    std::uint16_t divisor;  // what the driver computes
    std::uint64_t edges_per_second;
  };
  // Edges in 1193180 input clocks (one second) = floor(1193180 / divisor).
  const Case cases[] = {{1, 1193, 1000}, {10, 119, 10026}, {20, 60, 19886}, {100, 12, 99431}};
  for (const auto& c : cases) {
    pc::reset();
    std::uint16_t d = std::uint16_t((c.khz * 500 + pc::kPitInputHz) / (c.khz * 1000));
    ASSERT_EQ(d, c.divisor) << c.khz;
    program_timer(d);
    std::uint64_t before = pc::stats().timer_edges;
    pc::advance_clocks(pc::kPitInputHz);
    EXPECT_EQ(pc::stats().timer_edges - before, c.edges_per_second) << c.khz << " kHz";
  }
}

TEST_F(PcTest, CountZeroMeans65536AndACountWithoutCommandWaitsForTheNextEdge) {
  program_timer(0);
  EXPECT_EQ(pc::pit().divisor, 65536u);
  pc::advance_clocks(65536);
  EXPECT_EQ(pc::stats().timer_edges, 1u);
  // Rewriting the count alone keeps the running period to its end.
  pc::advance_clocks(100);
  pc::outb(0x40, 100);
  pc::outb(0x40, 0);
  EXPECT_EQ(pc::pit().divisor, 65536u);
  pc::advance_clocks(65436 - 1);
  EXPECT_EQ(pc::stats().timer_edges, 1u);
  pc::advance_clocks(1);
  EXPECT_EQ(pc::stats().timer_edges, 2u);
  pc::advance_clocks(100);
  EXPECT_EQ(pc::stats().timer_edges, 3u);
}

TEST_F(PcTest, LatchedCountReadsBack) {
  program_timer(1000);
  pc::advance_clocks(300);
  pc::outb(0x43, 0x00);  // latch channel 0
  pc::advance_clocks(100);
  std::uint8_t lo = pc::inb(0x40);
  std::uint8_t hi = pc::inb(0x40);
  EXPECT_EQ(lo | (hi << 8), 700);
}

TEST_F(PcTest, MissingEoiLosesTicks) {
  Counter c;
  c.eoi = false;
  hook_gate(0x30, add_entry(counting_entry, &c));
  program_timer(119);
  pc::run_timer_edges(10);
  // Only the first is taken; IRR holds one more and the rest are lost.
  EXPECT_EQ(c.ticks, 1);
  EXPECT_EQ(pc::pic().isr, 1u);
  EXPECT_EQ(pc::pic().irr, 1u);
  EXPECT_EQ(pc::stats().irq0_lost, 8u);
  // A late EOI releases the one waiting at once.
  pc::outb(0x20, 0x20);
  EXPECT_EQ(c.ticks, 2);
}

TEST_F(PcTest, HandlerWithEoiTakesEveryTick) {
  Counter c;
  hook_gate(0x30, add_entry(counting_entry, &c));
  program_timer(119);
  pc::run_timer_edges(1000);
  EXPECT_EQ(c.ticks, 1000);
  EXPECT_EQ(pc::stats().irq0_lost, 0u);
  EXPECT_EQ(pc::pic().eoi_master, 1000u);
  EXPECT_EQ(pc::pic().eoi_slave, 1000u);
}

struct Chain {
  int ticks = 0;
  int n = 10;
  int counter = 0;
};

// The driver's hook: every n-th tick goes on to the system's handler copied
// to 0xFE, the others are acknowledged here.
void chaining_entry(void* ctx) {
  auto* c = static_cast<Chain*>(ctx);
  ++c->ticks;
  program_timer(119);  // the driver reprograms on every tick
  if (++c->counter >= c->n) {
    c->counter = 0;
    pc::software_interrupt(0xFE);
  } else {
    pc::outb(0xA0, 0x20);
    pc::outb(0x20, 0x20);
  }
}

TEST_F(PcTest, HookChainsEveryNthTickToTheSystemClock) {
  Chain c;
  pc::write_gate(0xFE, pc::read_gate(0x30));
  pc::cli();
  program_timer(119);
  hook_gate(0x30, add_entry(chaining_entry, &c));
  pc::sti();
  pc::run_timer_edges(1000);
  EXPECT_EQ(c.ticks, 1000);
  EXPECT_EQ(pc::now_clocks(), 1000u * 119);  // reprogramming keeps the phase
  EXPECT_EQ(pc::stats().system_ticks, 100u);
  EXPECT_EQ(pc::stats().irq0_lost, 0u);
}

TEST_F(PcTest, CliHoldsATickUntilSti) {
  Counter c;
  hook_gate(0x30, add_entry(counting_entry, &c));
  program_timer(100);
  pc::cli();
  EXPECT_FALSE(pc::interrupts_enabled());
  pc::advance_clocks(350);  // three edges: one waits, two are lost
  EXPECT_EQ(c.ticks, 0);
  EXPECT_EQ(pc::stats().irq0_lost, 2u);
  pc::cli();  // not counted
  pc::sti();
  EXPECT_EQ(c.ticks, 1);
  EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(PcTest, AccessHookLetsATickFallBetweenTwoWrites) {
  Counter c;
  hook_gate(0x30, add_entry(counting_entry, &c));
  program_timer(100);
  std::vector<int> seen;
  pc::set_access_hook([&](const pc::AccessEvent& e) {
    if (e.kind == pc::Access::PortWrite && e.port == pc::kLptData && e.value == 1 && !pc::in_interrupt())
      pc::run_timer_edges(1);
  });
  pc::outb(pc::kLptData, 1);
  seen.push_back(c.ticks);
  pc::outb(pc::kLptData, 2);
  seen.push_back(c.ticks);
  EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

bool claim(void* ctx) {
  ++*static_cast<int*>(ctx);
  return true;
}

TEST_F(PcTest, ApicSettingDecidesMsrAndTimerPath) {
  for (bool apic : {false, true}) {
    pc::Config cfg;
    cfg.apic_enabled = apic;
    pc::reset(cfg);
    EXPECT_EQ((pc::read_msr(pc::kMsrApicBase) & pc::kApicBaseEnable) != 0, apic);
    int isr_calls = 0;
    std::uint8_t v = pc::isa_irq_vector(0);
    EXPECT_EQ(v == pc::kClockVector, !apic);
    if (apic) {
      ASSERT_TRUE(pc::connect_vector(v, claim, &isr_calls));
      EXPECT_FALSE(pc::connect_vector(v, claim, &isr_calls));
    }
    program_timer(119);
    pc::advance_ns(10000000);  // 10 ms
    if (apic) {
      // The timer feeds the connected handler, no EOI needed; the system
      // clock keeps its own 1 ms.
      EXPECT_EQ(isr_calls, 100);
      EXPECT_EQ(pc::stats().system_ticks, 10u);
      EXPECT_TRUE(pc::disconnect_vector(v));
      pc::advance_ns(1000000);
      EXPECT_EQ(isr_calls, 100);
      EXPECT_GT(pc::stats().irq0_unclaimed, 0u);
    } else {
      // Without the hook every fast tick runs the system clock.
      EXPECT_EQ(pc::stats().system_ticks, 100u);
    }
  }
}

TEST_F(PcTest, SidtGivesTheGatesOfTheCurrentProcessor) {
  pc::Config cfg;
  cfg.processors = 2;
  pc::reset(cfg);
  pc::set_thread_affinity(0);
  pc::IdtRegister r{};
  pc::sidt(&r);
  auto* gates = reinterpret_cast<pc::IdtGate*>(r.base);
  EXPECT_EQ(r.limit, 0x7FF);
  pc::IdtGate g{0x1234, 8, pc::kInterruptGate32, 0x5678};
  gates[0xFE] = g;  // processor 1's table: the timer does not look there
  EXPECT_EQ(pc::read_gate(0xFE).attribute, 0u);
  pc::set_thread_affinity(1);
  pc::sidt(&r);
  gates = reinterpret_cast<pc::IdtGate*>(r.base);
  gates[0xFE] = g;
  EXPECT_EQ(pc::gate_offset(pc::read_gate(0xFE)), 0x56781234u);
  pc::set_thread_affinity(0);
}

TEST_F(PcTest, StrayAccessesAreFaults) {
  pc::outb(0x3F8, 1);
  pc::inb(0x61);
  pc::read_msr(0x10);
  pc::outb(0x43, 0x74);  // channel 1
  pc::outb(0x43, 0x30);  // mode 0
  pc::software_interrupt(0x99);  // no gate
  hook_gate(0x98, 0x12345678);
  pc::software_interrupt(0x98);  // nothing registered there
  ASSERT_EQ(faults.size(), 7u);
  EXPECT_NE(faults[0].find("0x03F8"), std::string::npos);
  EXPECT_NE(faults[6].find("0x12345678"), std::string::npos);
}

struct Wire : pc::LptDevice {
  std::vector<std::pair<int, int>> outputs;
  std::uint8_t lines = 0;
  void output(std::uint8_t d, std::uint8_t c, std::uint64_t) override { outputs.push_back({d, c}); }
  std::uint8_t status(std::uint64_t) override { return lines; }
};

TEST_F(PcTest, ParallelPortLatchesAndStatusLines) {
  Wire w;
  pc::attach_lpt(&w);
  pc::outb(pc::kLptData, 0xA5);
  pc::outb(pc::kLptControl, 0x05);
  w.lines = 0xFF;
  EXPECT_EQ(pc::inb(pc::kLptStatus), 0xF8);  // bits 3 to 7 only
  EXPECT_EQ(pc::inb(pc::kLptData), 0xA5);
  EXPECT_EQ(pc::inb(pc::kLptControl), 0x05);
  ASSERT_EQ(w.outputs.size(), 2u);
  EXPECT_EQ(w.outputs[1], (std::pair<int, int>{0xA5, 0x05}));
  pc::attach_lpt(nullptr);
  EXPECT_EQ(pc::inb(pc::kLptStatus), 0);
}

}  // namespace

namespace {

TEST_F(PcTest, ClockOnVirtualTimeRunsTicksWhileItsCallerSleeps) {
  pc::PcClock clock;
  plat::ScopedClock scoped(&clock);
  Counter c;
  hook_gate(0x30, add_entry(counting_entry, &c));
  program_timer(119);
  std::uint64_t t0 = plat::the_clock().perf_counter();
  plat::the_clock().sleep_ms(10);
  EXPECT_EQ(c.ticks, 100);  // 10 ms at 10026 Hz
  EXPECT_EQ(plat::the_clock().tick_ms(), 10u);
  EXPECT_EQ(plat::the_clock().perf_counter() - t0, 10000000u);
}

TEST_F(PcTest, RealTimeRunsTicksOnItsOwnThreadAndRefusesVirtualAdvances) {
  Counter c;
  hook_gate(0x30, add_entry(counting_entry, &c));
  program_timer(119);
  pc::start_real_time();
  EXPECT_TRUE(pc::real_time());
  pc::advance_ns(1000);
  EXPECT_EQ(faults.size(), 1u);
  // Wait for progress, not for a time: a loaded machine may be slow to run the thread.
  int seen = 0;
  for (int i = 0; i < 5000 && seen < 20; ++i) {
    timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
    pc::cli();  // keeps the tick thread out while the handler's data is read
    seen = c.ticks;
    pc::sti();
  }
  pc::stop_real_time();
  EXPECT_FALSE(pc::real_time());
  EXPECT_GE(seen, 20);
  EXPECT_EQ(pc::stats().irq0_lost, 0u);
  EXPECT_EQ(std::uint64_t(c.ticks), pc::stats().irq0_delivered);
}

}  // namespace
