// The simulated controller from the host's side of the cable: replies and
// their latency, the stream driving the machine at the tick rate, the
// limit and alarm rules of the tick, probing and pendant moves, the stored
// configuration, and a parser that survives broken input.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/ftd2xx/simcontroller.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::uint32_t v) {
  for (int s : {28, 21, 14, 7, 0}) b.push_back(std::uint8_t((v >> s) & (s == 28 ? 0x0F : 0x7F)));
}
std::uint32_t get(const Bytes& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 28) | (std::uint32_t(b[at + 1]) << 21) | (std::uint32_t(b[at + 2]) << 14) |
         (std::uint32_t(b[at + 3]) << 7) | b[at + 4];
}

// The factory machine standing over its work piece, 10 mm above its top.
machine::MachineConfig over_the_work() {
  machine::MachineConfig c = machine::default_config();
  c.axis[0].start_um = 200000;
  c.axis[1].start_um = 100000;
  c.axis[2].start_um = c.work_top_z_um - 10000;
  return c;
}

class Sim : public ::testing::Test {
 protected:
  Sim() : machine_(over_the_work()), sim_(machine_, ftd2xx::usb_default_pin_map(), options()) {}
  ftd2xx::SimOptions options() {
    ftd2xx::SimOptions o;
    o.buffer_words = 64;
    o.now_ns = [this] { return now_; };
    return o;
  }
  void send(Bytes b) { ASSERT_EQ(sim_.host_write(b.data(), b.size()), b.size()); }
  Bytes cmd(std::uint8_t code, std::vector<std::uint32_t> values = {}) {
    Bytes b{code};
    for (auto v : values) put(b, v);
    return b;
  }
  // Everything readable once the latency has passed.
  Bytes take() {
    now_ += 2000000;
    Bytes out(sim_.host_readable());
    sim_.host_read(out.data(), out.size());
    return out;
  }
  // One status reply's ten values.
  std::vector<std::uint32_t> status() {
    send({0xC0});
    const Bytes r = take();
    EXPECT_EQ(r.size(), 51u);
    std::vector<std::uint32_t> v;
    for (int i = 0; i < 10 && r.size() == 51; ++i) v.push_back(get(r, 1 + 5 * i));
    return v;
  }
  static Bytes words(std::uint32_t word, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
      b.push_back(std::uint8_t(0x80 | ((word >> 23) & 0x1E) | ((word >> 7) & 1)));
      b.push_back(std::uint8_t(word & 0x3F));
    }
    return b;
  }

  std::uint64_t now_ = 1000;
  machine::Machine machine_;
  ftd2xx::SimController sim_;
};

TEST_F(Sim, RepliesHaveTheirLengthsAndComeAfterTheLatency) {
  struct Case {
    Bytes command;
    std::size_t length;
  } cases[] = {
      {{0xD4}, 6}, {{0xE4}, 6}, {{0xD0}, 31}, {{0xE5}, 36}, {{0xE3}, 2}, {{0xEA, 0x01}, 2}, {{0xC2}, 1},
      {{0xE1, 0x4E}, 1}, {{0xD2}, 0},
  };
  for (const Case& c : cases) {
    send(c.command);
    EXPECT_EQ(sim_.host_readable(), 0u);  // not before the latency
    const Bytes r = take();
    ASSERT_EQ(r.size(), c.length) << int(c.command[0]);
    if (!r.empty()) {
      EXPECT_EQ(r[0], c.command[0]);
    }
  }
  send({0xD4});
  EXPECT_EQ(get(take(), 1), 0x0102u);
}

TEST_F(Sim, StreamStepsTheMachineAtTheTickRate) {
  send(cmd(0xE2, {10}));  // 10 kHz
  send({0xC1});
  take();
  const std::int32_t x0 = machine_.position_count(0);
  // Step up, step down: one step each two words; 20 words, 10 steps plus.
  Bytes b;
  for (int i = 0; i < 10; ++i) {
    Bytes up = words(0x01, 1), down = words(0x00, 1);
    b.insert(b.end(), up.begin(), up.end());
    b.insert(b.end(), down.begin(), down.end());
  }
  send(b);
  EXPECT_EQ(sim_.buffered(), 20u);
  now_ += 1000000;  // 10 ticks
  sim_.run();
  EXPECT_EQ(sim_.buffered(), 10u);
  now_ += 5000000;
  sim_.run();
  EXPECT_EQ(machine_.position_count(0) - x0, 10);
  const auto s = status();
  EXPECT_EQ(s[0], 64u);  // all free again
  EXPECT_EQ(std::int32_t(s[4]), machine_.position_count(0));
  EXPECT_GT(sim_.stats().underruns, 0u);  // it ran dry after the words
  // More than fits: the rest is counted as overrun.
  send(words(0, 70));
  EXPECT_EQ(sim_.stats().overruns, 6u);
}

TEST_F(Sim, LatchedLimitBlocksAndEmergencyAlarms) {
  machine::MachineConfig c = machine::default_config();
  c.axis[0].start_um = c.axis[0].max_um;  // on the X plus switch
  machine::Machine m(c);
  ftd2xx::SimOptions o = options();
  ftd2xx::SimController sim(m, ftd2xx::usb_default_pin_map(), o);
  auto send2 = [&](const Bytes& b) { sim.host_write(b.data(), b.size()); };
  send2(cmd(0xC8, {0x40000000u, 0}));
  send2({0xC1});
  now_ += 2000000;
  {
    Bytes drain(sim.host_readable());
    sim.host_read(drain.data(), drain.size());
  }
  Bytes b;
  for (int i = 0; i < 10; ++i) {
    Bytes w = words(i % 2 ? 0x00 : 0x01, 1);
    b.insert(b.end(), w.begin(), w.end());
  }
  const std::int32_t x0 = m.position_count(0);
  now_ += 10;
  send2(b);
  now_ += 5000000;
  sim.run();
  EXPECT_EQ(m.position_count(0), x0);  // plus steps blocked at the plus switch
  m.set_emergency(true);
  now_ += 1000000;
  send2({0xC0});
  now_ += 2000000;
  Bytes r(sim.host_readable());
  sim.host_read(r.data(), r.size());
  ASSERT_EQ(r.size(), 51u);
  EXPECT_EQ(get(r, 16), 0x40000000u);  // alarm bits
  EXPECT_TRUE(get(r, 6) & 1u);          // X plus limit among the inputs
}

TEST_F(Sim, ProbingMoveStopsAtTheTouchAndLatchesThePosition) {
  send(cmd(0xE2, {20}));
  // Z down (plus, larger Z is deeper: bit 5) toward the work top at the seek speed.
  send(cmd(0xD7, {1u << 18, 0x20u, 0, 0}));
  take();
  send({0xD9});
  EXPECT_EQ(get(take(), 1), 0u);  // running
  for (int i = 0; i < 400; ++i) {
    now_ += 100000000;  // 100 ms
    sim_.run();
  }
  send({0xD9});
  EXPECT_EQ(get(take(), 1), 2u);  // stopped by the touch
  send({0xE5});
  const Bytes t = take();
  ASSERT_EQ(t.size(), 36u);
  EXPECT_EQ(get(t, 1), 1u << 18);
  EXPECT_EQ(std::int32_t(get(t, 16)), machine_.position_count(2));
  EXPECT_GE(machine_.position_um(2), machine_.config().work_top_z_um);
  EXPECT_LE(machine_.position_um(2), machine_.config().work_top_z_um + 10);

  // A limited move ends after its distance.
  const std::int32_t x0 = machine_.position_count(0);
  send(cmd(0xD7, {0, 0x02, 1, 25}));  // X plus, 25 counts
  take();
  for (int i = 0; i < 20; ++i) {
    now_ += 100000000;
    sim_.run();
  }
  EXPECT_EQ(machine_.position_count(0) - x0, 25);
  send({0xD9});
  EXPECT_EQ(get(take(), 1), 1u);
}

TEST_F(Sim, PendantDisplayLedsKeysAndStoredConfiguration) {
  Bytes disp{0xE7, 3};
  const char* text = "HELLO";
  for (int i = 0; i < 32; ++i) disp.push_back(i < 5 ? std::uint8_t(text[i]) : 0);
  send(disp);
  send({0xE8, 2, 1});
  Bytes item{0xE9};
  for (int i = 0; i < 32; ++i) item.push_back(i < 2 ? 'Z' : 0);
  send(item);
  EXPECT_EQ(sim_.display(3), "HELLO");
  EXPECT_EQ(sim_.led(2), 1u);
  EXPECT_EQ(sim_.item(), "ZZ");
  sim_.set_keys(0x80002);
  take();
  send({0xE6});
  EXPECT_EQ(get(take(), 1), 0x80002u);

  send({0xE3});
  Bytes r = take();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], 0);
  EXPECT_TRUE(sim_.stored().valid);
  sim_.set_store_fails(true);
  send({0xE3});
  r = take();
  EXPECT_EQ(r[1], 1);
}

TEST_F(Sim, BrokenInputIsDroppedAndTheNextFrameServed) {
  send({0x05, 0x06});           // payload with no frame
  send({0xC5, 0x01, 0x02});     // cut by a new code
  send({0xD4});
  send({0xF5});                 // unknown code
  send({0x90});                 // stream first byte, then a code
  send({0xE4});
  const Bytes r = take();
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], 0xD4);
  EXPECT_EQ(r[6], 0xE4);
  EXPECT_EQ(sim_.stats().bad_bytes, 5u);
  sim_.drop_replies(1);
  send({0xD4});
  EXPECT_TRUE(take().empty());
  send({0xD4});
  EXPECT_EQ(take().size(), 6u);
}

}  // namespace

namespace {

TEST_F(Sim, PendantModeMovesUntilStopped) {
  send(cmd(0xDA, {0x02}));  // not in pendant mode: nothing moves
  send({0xD6});
  take();
  const std::int32_t x0 = machine_.position_count(0);
  send(cmd(0xDA, {0x02}));  // X plus at FRQREM (1000 Hz)
  take();
  for (int i = 0; i < 10; ++i) {
    now_ += 100000000;
    sim_.run();
  }
  const std::int32_t moved = machine_.position_count(0) - x0;
  EXPECT_GE(moved, 990);
  EXPECT_LE(moved, 1010);
  send({0xD9});
  EXPECT_EQ(get(take(), 1), 0u);  // the pendant mode runs
  send({0xD8});
  take();
  send({0xD9});
  EXPECT_EQ(get(take(), 1), 1u);
  const std::int32_t x1 = machine_.position_count(0);
  now_ += 100000000;
  sim_.run();
  EXPECT_EQ(machine_.position_count(0), x1);
}

}  // namespace
