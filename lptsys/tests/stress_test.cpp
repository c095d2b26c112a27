// Real time: the tick runs on the PC model's own thread at 100 kHz while
// writers and pollers call in from others. Numbered words must come out in
// order with none lost or doubled except as repeats of a dry ring, and STOP
// racing a writer must never free the ring under its copy. Short on purpose
// (a fifth of a second of ticks), so it runs in the sanitizer build; the
// ring's rest plays in virtual time at the end.
#include "lptsys/tests/tessal_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tessal_test {
namespace {

using Stress = DriverTest;

// The numbered-words run in both timer modes: the hooked gate and the
// interrupt object, whose routine runs under the same lock as the handlers.
class StressMode : public DriverTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    pc::Config c;
    c.apic_enabled = GetParam();
    Boot(c);
  }
};

void Nap() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

TEST_P(StressMode, NumberedWordsComeOutInOrder) {
  constexpr std::uint32_t kWords = 20000;
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETPORTCONF, IdentityConf()));
  ASSERT_TRUE(Start(100, 4000));
  port_.take();

  // The low 12 bits reach the port under the identity map; counting from 1
  // tells the first word from the idle word 0.
  std::vector<std::uint32_t> words(kWords);
  for (std::uint32_t i = 0; i < kWords; ++i) words[i] = (i + 1) & 0xFFF;

  pc::start_real_time();
  std::atomic<bool> done{false};
  std::thread poller([&] {
    while (!done) {
      StreamStatus s{};
      DeviceIoControl(h_, IOCTL_TESSAL_STATUS, nullptr, 0, &s, sizeof s, nullptr, nullptr);
      EXPECT_LE(s.BufferFree, 4000u);
      AxisPositions p{};
      DWORD got = 0;
      DeviceIoControl(h_, IOCTL_TESSAL_GETPOSITION, nullptr, 0, &p, sizeof p, &got, nullptr);
      Nap();
    }
  });

  // Odd-sized writes split words between calls.
  const auto* bytes = reinterpret_cast<const UCHAR*>(words.data());
  const std::size_t total = words.size() * 4;
  std::size_t sent = 0;
  const DWORD sizes[] = {4, 4000, 6, 13, 1, 400, 3};
  for (int i = 0; sent < total; ++i) {
    const DWORD want = std::min<DWORD>(sizes[i % 7], static_cast<DWORD>(total - sent));
    long n = Write(bytes + sent, want);
    ASSERT_GE(n, 0);
    sent += static_cast<std::size_t>(n);
    if (n == 0) Nap();
  }
  done = true;
  poller.join();
  // What is still queued plays in virtual time, so a machine too busy to
  // run the real-time ticks cannot cut the stream short.
  pc::stop_real_time();
  for (int i = 0; i < 10 && Status().BufferFree != 4000u; ++i) pc::advance_ns(20000000);  // 20 ms
  ASSERT_EQ(Status().BufferFree, 4000u);
  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));

  // Each tick shows the word it took, or repeats the last one when the ring
  // had no whole word; n counts the words seen (0: only the idle word yet).
  const std::vector<std::uint32_t> shown = Shown();
  std::uint32_t n = 0;
  for (std::size_t t = 0; t < shown.size(); ++t) {
    if (shown[t] == (n & 0xFFF)) continue;
    ASSERT_LT(n, kWords) << "tick " << t << ": more words than were written";
    ASSERT_EQ(shown[t], (n + 1) & 0xFFF) << "tick " << t << ": a word was lost or came out of order";
    ++n;
  }
  EXPECT_EQ(n, kWords) << "every word came out";
  EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 0u);
}

INSTANTIATE_TEST_SUITE_P(Timer, StressMode, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Apic" : "Hook"; });

// A writer hammering the ring while another thread stops and starts the
// stream: each write either lands in a live ring or fails cleanly.
TEST_F(Stress, StopNeverFreesTheRingUnderAWrite) {
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETPORTCONF, IdentityConf()));
  ASSERT_TRUE(Start(100, 400));
  pc::start_real_time();
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> taken{0}, refused{0};
  std::thread writer([&] {
    std::vector<std::uint32_t> block(200, 0x5);
    while (!done) {
      DWORD written = 0;
      if (WriteFile(h_, block.data(), 800, &written, nullptr)) {
        taken += written;
      } else {
        EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
        ++refused;
      }
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(Send(IOCTL_TESSAL_STOP));
    Nap();
    EXPECT_TRUE(Start(100, 400));
    Nap();
  }
  done = true;
  writer.join();
  pc::stop_real_time();
  EXPECT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_GT(taken.load(), 0u);
  EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 0u);
  EXPECT_EQ(nt::test::mdls_outstanding(), 0u);
}

}  // namespace
}  // namespace tessal_test
