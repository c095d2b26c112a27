// Integration tests of the engine's driver access with the real driver module:
// "Tessal.sys" is installed from the folder of a stand-in engine through the
// service manager, started, configured and fed pulse words, and the PC
// model's parallel port shows what went out, tick by tick, in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "morvik/core/tests/tessal_fixture.h"
#include "platform/pc/pc_clock.h"

namespace {

namespace fs = std::filesystem;

// Keeps the data latch as it stood at the end of each moment it changed.
class PortRecorder final : public pc::LptDevice {
 public:
  void output(std::uint8_t data, std::uint8_t, std::uint64_t time_ns) override { data_at[time_ns] = data; }
  std::uint8_t status(std::uint64_t) override { return lines; }
  std::map<std::uint64_t, std::uint8_t> data_at;
  std::uint8_t lines = 0;  // status register bits 3..7 as the lines stand
};

class TessalDriver : public TessalFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TessalFixture::SetUp();
    pc::Config config;
    config.apic_enabled = GetParam();
    pc::reset(config);
#ifndef TESSAL_DRIVER_MODULE_FILE
    GTEST_SKIP() << "the driver module is not part of this build";
#else
    if (!fs::exists(TESSAL_DRIVER_MODULE_FILE)) GTEST_SKIP() << "no " << TESSAL_DRIVER_MODULE_FILE;
    const fs::path engine = dir_ / "engine";
    fs::create_directories(engine);
    fs::copy_file(TESSAL_DRIVER_MODULE_FILE, engine / "Tessal.sys");
    nt::test::set_module_file_name((engine / "morvik").string());
    pc::attach_lpt(&port_);
    installed_ = true;
#endif
  }
  void TearDown() override {
    if (installed_) {
      TessalCloseDevice();
      nt::test::reset();  // unloads the driver before the port device goes
      pc::attach_lpt(nullptr);
    }
    TessalFixture::TearDown();
  }

  // Opens the device (installing the service) and loads pin maps that put
  // logical outputs 0..7 on data bits 0..7 and the emergency input on the
  // ERR line, nothing else.
  void open_and_configure() {
    ASSERT_TRUE(TessalOpenDevice());
    std::uint32_t version = 0;
    ASSERT_TRUE(TessalGetVersion(&version));
    ASSERT_EQ(version, TessalDriverVersion());
    std::uint32_t in[32] = {}, out[32] = {};
    for (std::uint32_t j = 0; j < 8; ++j) out[j] = kTessalSignalEnabled | j;
    in[30] = kTessalSignalEnabled | 0;
    ASSERT_TRUE(TessalSetPortConf(in, out, 0));
  }

  PortRecorder port_;
  bool installed_ = false;
};

TEST_P(TessalDriver, StreamsWordsToThePortAndCountsSteps) {
  open_and_configure();
  ASSERT_TRUE(TessalStart(10));
  EXPECT_EQ(nt::test::time_period_depth(1), 1);
  ASSERT_TRUE(TessalResume());

  // X: three plus steps, two minus steps, one plus step not to be counted;
  // Y: one minus step.
  const std::vector<std::uint32_t> words = {1, 0, 1, 0, 1, 0, 3, 2, 3, 2, 0x01000001u, 0, 0xC, 0x8};
  ASSERT_EQ(TessalWriteAll(words.data(), std::uint32_t(words.size() * 4), nullptr), 0);

  std::vector<std::uint8_t> seen;
  for (std::size_t i = 0; i < words.size() + 3; ++i) {
    pc::run_timer_edges(1);
    seen.push_back(pc::lpt_data_latch());
  }
  std::vector<std::uint8_t> expected;
  for (std::uint32_t w : words) expected.push_back(static_cast<std::uint8_t>(w));
  expected.insert(expected.end(), 3, 0x8);  // an empty ring repeats the last word
  EXPECT_EQ(seen, expected);

  std::int32_t x = 0, y = 0, z = 9;
  ASSERT_TRUE(TessalGetPosition(&x, &y, &z, nullptr, nullptr, nullptr));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, -1);
  EXPECT_EQ(z, 0);
  std::int32_t dir_x = 0, dir_y = 0, dir_z = 9;
  ASSERT_TRUE(TessalGetLastDir(0, &dir_x));
  ASSERT_TRUE(TessalGetLastDir(1, &dir_y));
  ASSERT_TRUE(TessalGetLastDir(2, &dir_z));
  EXPECT_EQ(dir_x, 1);  // the uncounted step sets it too
  EXPECT_EQ(dir_y, -1);
  EXPECT_EQ(dir_z, 0);

  std::uint32_t size = 0, free_bytes = 0, ticks = 0;
  ASSERT_TRUE(TessalGetStatus(&size, &free_bytes, nullptr, nullptr, nullptr, nullptr, &ticks, nullptr));
  EXPECT_EQ(size, 50000u);
  EXPECT_EQ(free_bytes, 50000u);
  EXPECT_EQ(ticks, words.size() + 3);

  std::uint32_t mode = 9;
  ASSERT_TRUE(TessalGetStatus(nullptr, nullptr, &mode, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(mode, GetParam() ? 2u : 0u);

  ASSERT_TRUE(TessalStop());
  EXPECT_EQ(nt::test::time_period_depth(1), 0);
  EXPECT_EQ(pc::gate_offset(pc::read_gate(pc::kClockVector)), pc::system_clock_entry());
  if (!GetParam()) {
    EXPECT_EQ(pc::pit().divisor, pc::kSystemClockRateDivisor);  // the hook gives the timer back
  }
}

// At 1 kHz the ring holds 1250 words; 3000 numbered words go through it with
// the write-all waiting on the PC's own time, and every tick shows the next.
TEST_P(TessalDriver, WriteAllFeedsAFullRingAsItDrains) {
  open_and_configure();
  ASSERT_TRUE(TessalStart(1));
  ASSERT_TRUE(TessalResume());
  pc::PcClock clock;
  plat::ScopedClock scoped(&clock);

  std::vector<std::uint32_t> words(3000);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(i * 37 + 1) & 0xFF;
  const std::uint64_t start_ns = pc::now_ns();
  ASSERT_EQ(TessalWriteAll(words.data(), std::uint32_t(words.size() * 4), nullptr), 0);
  std::uint32_t free_bytes = 0;
  ASSERT_TRUE(TessalGetStatus(nullptr, &free_bytes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(free_bytes, 0u);  // the last words wait in a full ring
  pc::run_timer_edges(1250);

  std::vector<std::uint8_t> seen;
  for (const auto& [t, data] : port_.data_at)
    if (t > start_ns) seen.push_back(data);
  std::vector<std::uint8_t> expected(words.begin(), words.end());
  ASSERT_GE(seen.size(), expected.size());
  seen.resize(expected.size());
  EXPECT_EQ(seen, expected);
  ASSERT_TRUE(TessalStop());
  EXPECT_EQ(nt::test::time_period_depth(1), 0);
}

// A restart tears the running stream down first; the timer resolution is
// raised once however often the stream was started.
TEST_P(TessalDriver, RestartWithoutStopAndPartialWrites) {
  open_and_configure();
  ASSERT_TRUE(TessalStart(1));
  EXPECT_NE(take_log().find("TessalStart: no earlier stream to stop\n"), std::string::npos);
  ASSERT_TRUE(TessalStart(1));
  EXPECT_EQ(nt::test::time_period_depth(1), 1);
  EXPECT_EQ(take_log(), "");  // the second STOP found a stream to stop

  // A ring of 5000 bytes with 12 left takes 12 of a 40-byte write.
  std::vector<std::uint32_t> words(1247, 0);
  std::uint32_t taken = 0;
  ASSERT_TRUE(TessalWrite(words.data(), 4988, &taken));
  ASSERT_EQ(taken, 4988u);
  ASSERT_TRUE(TessalWrite(words.data(), 40, &taken));
  EXPECT_EQ(taken, 12u);

  ASSERT_TRUE(TessalStop());
  EXPECT_EQ(nt::test::time_period_depth(1), 0);
  EXPECT_FALSE(TessalStop());  // nothing left to stop
  EXPECT_EQ(take_log(), "Error in DeviceIoControl(IOCTL_TESSAL_STOP) : 87\n");
  EXPECT_EQ(nt::test::time_period_depth(1), 0);
}

TEST_P(TessalDriver, HeldInputIsLatchedUntilClearedAndReturnsWhileHeld) {
  open_and_configure();
  ASSERT_TRUE(TessalSetAlarmConf(kTessalEmergencyBit, 0));
  port_.lines = 0x08;  // ERR high: emergency stop pressed
  for (int i = 0; i < 2; ++i) {
    std::uint32_t inputs = 0, latched = 0, alarm = 0, raw = 0;
    ASSERT_TRUE(TessalGetStatus(nullptr, nullptr, nullptr, &inputs, &latched, &alarm, nullptr, &raw));
    EXPECT_EQ(inputs, kTessalEmergencyBit);
    EXPECT_EQ(latched, kTessalEmergencyBit);
    EXPECT_EQ(alarm, kTessalEmergencyBit);
    EXPECT_EQ(raw, 0x01u);
  }
  ASSERT_TRUE(TessalAlarmClear(~kTessalEmergencyBit));
  std::uint32_t latched = 0;
  ASSERT_TRUE(TessalGetStatus(nullptr, nullptr, nullptr, nullptr, &latched, nullptr, nullptr, nullptr));
  EXPECT_EQ(latched, kTessalEmergencyBit);  // the input still holds

  port_.lines = 0;  // released: a clear now sticks
  ASSERT_TRUE(TessalAlarmClear(~kTessalEmergencyBit));
  std::uint32_t alarm = 9;
  ASSERT_TRUE(TessalGetStatus(nullptr, nullptr, nullptr, nullptr, &latched, &alarm, nullptr, nullptr));
  EXPECT_EQ(latched, 0u);
  EXPECT_EQ(alarm, 0u);

  // The driver knows axes 0..3 only; another axis reads "no step".
  std::int32_t dir = 5;
  ASSERT_TRUE(TessalGetLastDir(4, &dir));
  EXPECT_EQ(dir, 0);
}

INSTANTIATE_TEST_SUITE_P(TimerModes, TessalDriver, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Apic") : std::string("VectorHook");
                         });

}  // namespace
