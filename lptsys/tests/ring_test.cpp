// The ring between writes and ticks: partial writes into a full ring, words
// across the ring's end, a dry ring repeating the last word, half a word
// waiting for its other half, pause and clear; and the write request's
// failure paths.
#include "lptsys/tests/tessal_fixture.h"

namespace tessal_test {
namespace {

class Ring : public DriverTest {
 protected:
  void StartIdentity(std::uint32_t ring_bytes) {
    ASSERT_TRUE(Set(IOCTL_TESSAL_SETPORTCONF, IdentityConf()));
    ASSERT_TRUE(Start(10, ring_bytes));
    port_.take();
  }
};

using Words = std::vector<std::uint32_t>;

TEST_F(Ring, PartialWritesFillWhatFits) {
  StartIdentity(8);
  const Words three = {0x101, 0x202, 0x303};
  EXPECT_EQ(WriteWords(three), 8);
  EXPECT_EQ(Status().BufferFree, 0u);
  EXPECT_EQ(WriteWords({0x404}), 0) << "a full ring takes nothing and succeeds";
  Ticks(1);
  EXPECT_EQ(Write(&three[2], 4), 4);
  Ticks(3);
  EXPECT_EQ(Shown(), (Words{0x101, 0x202, 0x303, 0x303}));
}

TEST_F(Ring, FortyBytesIntoTwelveFree) {
  StartIdentity(20);
  EXPECT_EQ(WriteWords({1, 2}), 8);
  Words ten(10);
  for (std::uint32_t i = 0; i < 10; ++i) ten[i] = 0x10 + i;
  EXPECT_EQ(WriteWords(ten), 12);

  // The rest goes in as the ring drains, as the engine's write-all does.
  std::size_t done = 12;
  const auto* bytes = reinterpret_cast<const UCHAR*>(ten.data());
  while (done < 40) {
    Ticks(1);
    long n = Write(bytes + done, static_cast<DWORD>(40 - done));
    ASSERT_GE(n, 0);
    done += static_cast<std::size_t>(n);
  }
  Ticks(12);
  Words shown = Shown();
  Words want = {1, 2};
  want.insert(want.end(), ten.begin(), ten.end());
  while (want.size() < shown.size()) want.push_back(ten.back());
  EXPECT_EQ(shown, want);
}

// Words cross the ring's end in order, with odd-sized writes that split
// words between calls.
TEST_F(Ring, WordsWrapInOrder) {
  StartIdentity(12);
  Words all;
  for (std::uint32_t i = 0; i < 40; ++i) all.push_back(0x100 + i);
  const auto* bytes = reinterpret_cast<const UCHAR*>(all.data());
  std::size_t done = 0;
  const DWORD sizes[] = {5, 3, 7, 1, 2, 9, 6};
  for (int i = 0; done < all.size() * 4; ++i) {
    const DWORD want = std::min<DWORD>(sizes[i % 7], static_cast<DWORD>(all.size() * 4 - done));
    long n = Write(bytes + done, want);
    ASSERT_GE(n, 0);
    done += static_cast<std::size_t>(n);
    if (i % 2) Ticks(1);
  }
  Ticks(20);
  Words shown = Shown();
  Words distinct;
  for (auto w : shown)
    if (distinct.empty() || distinct.back() != w) distinct.push_back(w);
  EXPECT_EQ(distinct, all);
}

// A tick falls whenever the writer lets interrupts on again: between taking
// the free space and publishing the copy, and after it. Words still come out
// whole and in order.
TEST_F(Ring, TicksBetweenTheWritersStepsKeepOrder) {
  StartIdentity(16);
  bool inside = false;
  pc::set_access_hook([&](const pc::AccessEvent& e) {
    if (e.kind != pc::Access::Sti || inside) return;
    inside = true;
    pc::run_timer_edges(1);
    inside = false;
  });
  Words all;
  for (std::uint32_t i = 1; i <= 60; ++i) all.push_back(i);
  const auto* bytes = reinterpret_cast<const UCHAR*>(all.data());
  std::size_t done = 0;
  for (int i = 0; done < all.size() * 4 && i < 10000; ++i) {
    long n = Write(bytes + done, static_cast<DWORD>(std::min<std::size_t>(7, all.size() * 4 - done)));
    ASSERT_GE(n, 0);
    done += static_cast<std::size_t>(n);
  }
  pc::set_access_hook(nullptr);
  ASSERT_EQ(done, all.size() * 4);
  Ticks(8);
  Words distinct;
  for (auto w : Shown())
    if (w != 0 && (distinct.empty() || distinct.back() != w)) distinct.push_back(w);
  EXPECT_EQ(distinct, all);
}

TEST_F(Ring, DryRingRepeatsTheLastWordAndHalfAWordWaits) {
  StartIdentity(400);
  Ticks(2);
  EXPECT_EQ(Shown(), (Words{0, 0})) << "an empty new ring outputs word 0";
  ASSERT_EQ(WriteWords({0x0AB}), 4);
  Ticks(3);
  EXPECT_EQ(Shown(), (Words{0x0AB, 0x0AB, 0x0AB}));

  const std::uint32_t next = 0x5CD;
  const auto* b = reinterpret_cast<const UCHAR*>(&next);
  ASSERT_EQ(Write(b, 2), 2);
  Ticks(3);
  EXPECT_EQ(Shown(), (Words{0x0AB, 0x0AB, 0x0AB}));
  EXPECT_EQ(Status().BufferFree, 398u);
  ASSERT_EQ(Write(b + 2, 2), 2);
  Ticks(2);
  EXPECT_EQ(Shown(), (Words{0x5CD, 0x5CD}));
}

TEST_F(Ring, PauseWritesNothingAndKeepsTheWords) {
  StartIdentity(400);
  ASSERT_EQ(WriteWords({0x11}), 4);
  Ticks(1);
  ASSERT_TRUE(Send(IOCTL_TESSAL_PAUSE));
  ASSERT_EQ(WriteWords({0x22, 0x33}), 8);
  port_.take();
  const std::uint32_t ticks_before = Status().TickCount;
  Ticks(10);
  EXPECT_TRUE(port_.take().empty()) << "no port is written while paused";
  EXPECT_EQ(Status().BufferFree, 392u);
  EXPECT_EQ(Status().TickCount, ticks_before + 10) << "ticks still count";
  ASSERT_TRUE(Send(IOCTL_TESSAL_RESUME));
  Ticks(3);
  EXPECT_EQ(Shown(), (Words{0x22, 0x33, 0x33}));
}

TEST_F(Ring, ClearDropsQueuedWordsAndRepeatsTheLastOutput) {
  StartIdentity(400);
  ASSERT_EQ(WriteWords({0x7, 0x8, 0x9}), 12);
  Ticks(1);
  ASSERT_TRUE(Send(IOCTL_TESSAL_CLEAR));
  EXPECT_EQ(Status().BufferFree, 400u);
  Ticks(2);
  EXPECT_EQ(Shown(), (Words{0x7, 0x7, 0x7}));
  ASSERT_EQ(WriteWords({0xA}), 4);
  Ticks(1);
  EXPECT_EQ(Shown(), (Words{0xA}));
}

TEST_F(Ring, StopFreesTheRingAndWritesFail) {
  StartIdentity(400);
  ASSERT_EQ(WriteWords({1, 2, 3}), 12);
  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 0u);
  DWORD err = 0;
  std::uint32_t w = 4;
  EXPECT_EQ(Write(&w, 4, &err), -1);
  EXPECT_EQ(err, ERROR_NO_SYSTEM_RESOURCES);
  // A new START begins with an empty ring.
  ASSERT_TRUE(Start(10, 400));
  EXPECT_EQ(Status().BufferFree, 400u);
}

// Each step of taking the caller's buffer can fail; none leaves a
// descriptor or a locked page behind, and the ring is untouched.
TEST_F(Ring, WriteRequestFailures) {
  StartIdentity(400);
  struct Case {
    nt::test::Fault fault;
    DWORD error;
    const char* line;
  } cases[] = {
      {nt::test::Fault::AllocateMdl, ERROR_NO_SYSTEM_RESOURCES, nullptr},
      {nt::test::Fault::ProbeAndLock, ERROR_NOACCESS,
       "TESSAL.SYS: Exception while locking outBuf 0XC0000005 in METHOD_NEITHER\n"},
      {nt::test::Fault::MapMdl, ERROR_NO_SYSTEM_RESOURCES, nullptr},
  };
  const Words w = {0x1, 0x2};
  for (const auto& c : cases) {
    nt::test::clear_debug_output();
    nt::test::fail(c.fault);
    DWORD err = 0;
    EXPECT_EQ(Write(w.data(), 8, &err), -1);
    EXPECT_EQ(err, c.error);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << Log();
    }
    EXPECT_EQ(nt::test::mdls_outstanding(), 0u);
    EXPECT_EQ(Status().BufferFree, 400u);
  }
  EXPECT_EQ(WriteWords(w), 8);
  EXPECT_EQ(Write(nullptr, 0), 0);
  EXPECT_EQ(nt::test::mdls_outstanding(), 0u);
}

}  // namespace
}  // namespace tessal_test
