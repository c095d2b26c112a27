// The USB back end's drive thread against the simulated controller in
// virtual time: open, start, stream, suspend and stop; the request
// handshake's time-outs and locks; the controller going away and coming
// back; and the faults of the loops that this back end mends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "morvik/core/ftdi_internal.h"
#include "morvik/core/tests/ftdi_fixture.h"

namespace {

using Note = std::pair<std::uintptr_t, std::intptr_t>;

bool has_note(const std::vector<Note>& notes, Note n) {
  for (const Note& x : notes)
    if (x == n) return true;
  return false;
}

using FtdiBackend = FtdiFixture;

TEST_F(FtdiBackend, StartStreamsSuspendDrainsAndStopEndsTheRun) {
  open_plugged();
  const std::int32_t x0 = machine_->position_count(0);
  ASSERT_EQ(ftdi_start(0), 0);
  EXPECT_TRUE(ftdi_run_mode());
  EXPECT_TRUE(sim_->consuming());
  EXPECT_EQ(ftdi_buffer_words(), 16384u);
  source_.stop_after = 2000;  // 1000 steps
  ftdi_resume();
  ASSERT_TRUE(ftdi_wait_until([] { return !ftdi_is_running(); }));
  EXPECT_EQ(machine_->position_count(0) - x0, 1000);
  EXPECT_EQ(ftdi_stop(), 0);
  EXPECT_FALSE(ftdi_run_mode());
  EXPECT_EQ(sim_->stats().overruns, 0u);
  // The stop is answered before the run loop's tail says it is offline.
  std::vector<Note> n;
  ASSERT_TRUE(ftdi_wait_until([&] {
    for (const Note& x : notes()) n.push_back(x);
    return has_note(n, {NOTIFY_ENGINE_ONLINE, 0});
  }));
  EXPECT_TRUE(has_note(n, {NOTIFY_ENGINE_ENABLE, 1}));
  EXPECT_TRUE(has_note(n, {NOTIFY_ENGINE_ONLINE, 1}));
  EXPECT_EQ(n.back(), (Note{NOTIFY_ENGINE_ONLINE, 0}));
  const std::string log = take_log_all();
  for (const char* line : {"begin ftdi drive thread\n", "ftdi_open: motor controller found\n",
                           "ftdi_open_loop: open complete\n", "ftdi_idel_loop: start request received\n",
                           "ftdi_idel_loop: ControllerMode != DRV_MODE_REMOTE\n", "ftdi_get_alloc: result 16384\n",
                           "ftdi_run_loop: run loop start\n", "ftdi_run_loop: suspended\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// A move may start between the idle pass's look at the running flag and
// the one word it builds, so that word carries the move's first step: its
// step line rises there and stays up for the words after it. Were the
// controller left to run dry behind that word until the resume's pass, it
// would drop the line and the next word would raise it again, a step the
// generator never counted. The word source stands for such a move: ten
// words with X's step up, then nothing; one step, however the passes fall.
TEST_F(FtdiBackend, AMoveThatStepsInTheIdleWordStepsOnce) {
  static std::atomic<int> high{0};
  high = 10;
  ftdi_set_word_source([](std::uint32_t, std::uint32_t) -> std::uint32_t { return high-- > 0 ? 0x01u : 0x00u; });
  open_plugged();
  const std::int32_t x0 = machine_->position_count(0);
  ASSERT_EQ(ftdi_start(0), 0);
  ASSERT_TRUE(ftdi_wait_until([&] { return high.load() < 0 && sim_->stats().words_received >= 10; }));
  ASSERT_TRUE(ftdi_wait_until([&] { return sim_->stats().words_played >= 10; }));
  EXPECT_EQ(machine_->position_count(0) - x0, 1);
  EXPECT_EQ(ftdi_stop(), 0);
}

// The start is answered before the drive thread enters its run loop; a
// resume that comes in between must not be lost to the run's set-up.
TEST_F(FtdiBackend, AResumeRightAfterTheStartIsKept) {
  // Resumes on the drive thread as it reports online: after the start's
  // answer, before the run loop.
  struct ResumeWhenOnline final : plat::PostTarget {
    void deliver(const plat::PostedMessage& m) override {
      if (m.message == WM_NOTIFY_ENGINE && m.wparam == NOTIFY_ENGINE_ONLINE && m.lparam == 1) ftdi_resume();
    }
  } target;
  struct Registered {
    plat::WindowHandle h;
    ~Registered() {
      SetEngineMainWindow(0);
      plat::unregister_window(h);
    }
  } window{plat::register_window(&target)};
  SetEngineMainWindow(window.h);
  open_plugged();
  const std::int32_t x0 = machine_->position_count(0);
  source_.stop_after = 2000;
  ASSERT_EQ(ftdi_start(0), 0);
  ASSERT_TRUE(ftdi_wait_until([&] { return source_.suspended.load() && !ftdi_is_running(); }));
  EXPECT_EQ(machine_->position_count(0) - x0, 1000);
  EXPECT_EQ(ftdi_stop(), 0);
}

TEST_F(FtdiBackend, StartWithoutControllerFailsAtOnceAndStopWhileIdleFails) {
  ASSERT_TRUE(OpenBackendTable(FtdiBackendTable()));
  opened_ = true;
  EXPECT_EQ(ftdi_start(0), -1);
  EXPECT_FALSE(log_has("ftdi_start: timeout\n"));  // answered by the open loop at once
  plug();
  ASSERT_TRUE(ftdi_wait_until([] { return LastEngineEnable(); }));
  EXPECT_EQ(ftdi_stop(), -1);
  EXPECT_FALSE(sim_->consuming());  // no stream was started by the stop
  // A second start while running is refused and does not restart.
  ASSERT_EQ(ftdi_start(0), 0);
  const auto commands = sim_->stats().commands;
  EXPECT_EQ(ftdi_start(0), -1);
  EXPECT_TRUE(ftdi_run_mode());
  EXPECT_GT(sim_->stats().commands, commands);
  EXPECT_EQ(ftdi_stop(), 0);
}

TEST_F(FtdiBackend, ControllerWithAVersionTooNewIsRefusedUntilReplugged) {
  sim_->set_version(0x10000);
  plug();
  ASSERT_TRUE(OpenBackendTable(FtdiBackendTable()));
  opened_ = true;
  std::vector<Note> seen;
  ASSERT_TRUE(ftdi_wait_until([&] {
    for (const Note& n : notes()) seen.push_back(n);
    return has_note(seen, {NOTIFY_ENGINE_ERROR, ENGINE_ERROR_BACKEND});
  }));
  EXPECT_EQ(ftdi_start(0), -1);
  EXPECT_FALSE(LastEngineEnable());
  ftd2xx::unplug(kLocation);
  sim_->set_version(0x0102);
  plug();
  ASSERT_TRUE(ftdi_wait_until([] { return LastEngineEnable(); }));
  EXPECT_EQ(ftdi_start(0), 0);
  EXPECT_EQ(ftdi_stop(), 0);
}

TEST_F(FtdiBackend, UnansweredRequestsTimeOutAndLateRepliesDoNoHarm) {
  open_plugged();
  std::uint32_t bits = 0;
  sim_->drop_replies(1, 0xCF);
  EXPECT_FALSE(ftdi_get_raw(&bits));
  EXPECT_TRUE(log_has("ftdi_wait: not response(nReqGetRaw)\n"));
  EXPECT_TRUE(ftdi_get_raw(&bits));  // the next one is answered

  // A reply that comes long after its caller gave up completes nothing.
  sim_->hold_replies(0xCF);
  EXPECT_FALSE(ftdi_get_raw(&bits));
  const auto commands = sim_->stats().commands;
  sim_->release_held();
  // Two more passes of the drive thread read the late reply and drop it.
  ASSERT_TRUE(ftdi_wait_until([&] { return sim_->stats().commands > commands + 4; }));
  EXPECT_TRUE(ftdi_get_raw(&bits));
  EXPECT_EQ(bits, 0u);  // nothing pressed, no switch closed
}

TEST_F(FtdiBackend, AHeldLockFailsLaterCallersOfItsKind) {
  open_plugged();
  ASSERT_TRUE(ftdi_lock_func(nReqGetRaw));
  bool got = true;
  std::thread other([&] {
    std::uint32_t bits = 0;
    got = ftdi_get_raw(&bits);
  });
  other.join();
  EXPECT_FALSE(got);
  EXPECT_TRUE(log_has("ftdi_lock_func: timeout(nReqGetRaw_Lock)\n"));
  std::int32_t d = 7;
  EXPECT_TRUE(ftdi_get_last_dir(0, &d));  // another kind is not held up
  EXPECT_EQ(d, 0);
  ftdi_unlock_func(nReqGetRaw);
  std::uint32_t bits = 0;
  EXPECT_TRUE(ftdi_get_raw(&bits));
}

// A caller waiting for a reply when the controller goes away gets a failure,
// not a success with results that never came.
TEST_F(FtdiBackend, RequestAbortedByUnplugIsAFailure) {
  open_plugged();
  sim_->hold_replies(0xD0);
  std::atomic<int> result{-1};
  std::thread caller([&] {
    std::int32_t x = 0, y = 0, z = 0, a = 0;
    result = ftdi_get_position(&x, &y, &z, &a) ? 1 : 0;
  });
  FtdiState& s = ftdi_state();
  clock_.park_drive_when([&] {
    s.sem.acquire();
    const bool sent = s.req[nReqGetPos].flag == FTDI_SENT;
    s.sem.release();
    return sent;
  });
  ASSERT_TRUE(clock_.wait_parked());
  ftd2xx::unplug(kLocation);
  clock_.release_drive();
  caller.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(log_has("ftdi_wait: aborted(nReqGetPos)\n"));
}

// Unplugged mid-stream: the run ends, the motion core sees the emergency
// stop, the status shows it, and the thread waits for the controller; once
// it is back a new run starts.
TEST_F(FtdiBackend, UnplugWhileStreamingEndsTheRunAndReplugServesAgain) {
  open_plugged();
  ASSERT_EQ(ftdi_start(0), 0);
  ftdi_resume();
  ASSERT_TRUE(ftdi_wait_until([&] { return sim_->stats().words_played > 5000; }));
  ftd2xx::unplug(kLocation);
  ASSERT_TRUE(ftdi_wait_until([] { return !ftdi_run_mode(); }));
  EXPECT_FALSE(ftdi_is_running());
  EXPECT_FALSE(ftdi_is_streaming());
  EXPECT_GT(source_.alarmed.load(), 0u);
  EngineStatus st{};
  GetEngineStatus(&st);
  EXPECT_EQ(st.latched & 0x40000000u, 0x40000000u);
  EXPECT_EQ(st.streaming, 0u);
  ASSERT_TRUE(ftdi_wait_until([] { return !LastEngineEnable(); }));
  EXPECT_FALSE(LastEngineOnline());
  EXPECT_EQ(ftdi_stop(), -1);  // nothing runs any more

  plug();
  ASSERT_TRUE(ftdi_wait_until([] { return LastEngineEnable(); }));
  ASSERT_EQ(ftdi_start(0), 0);
  EXPECT_EQ(ftdi_stop(), 0);
}

// A start its caller gave up on must not leave a run behind that nobody
// owns (it would stay online, streaming idle words, until the next stop).
TEST_F(FtdiBackend, StartGivenUpByItsCallerLeavesNoRun) {
  open_plugged();
  // The drive thread stops while it waits for the buffer size, the last
  // step before the run; meanwhile its caller gives up.
  FtdiState& s = ftdi_state();
  clock_.park_drive_when([&] {
    s.sem.acquire();
    const bool sent = s.req[nReqGetAlloc].flag == FTDI_SENT;
    s.sem.release();
    return sent;
  });
  ftdi_set_start_wait(100);
  notes();
  int started = 0;
  std::thread caller([&] { started = ftdi_start(0); });
  ASSERT_TRUE(clock_.wait_parked());
  caller.join();
  EXPECT_EQ(started, -1);
  clock_.release_drive();
  EXPECT_EQ(ftdi_stop(), -1);  // answered by the idle loop: no run was entered
  EXPECT_FALSE(ftdi_run_mode());
  EXPECT_FALSE(has_note(notes(), {NOTIFY_ENGINE_ONLINE, 1}));
  EXPECT_TRUE(log_has("ftdi_start: timeout\n"));
  EXPECT_TRUE(log_has("ftdi_idel_loop: start request withdrawn\n"));
  EXPECT_FALSE(sim_->consuming());
}

// A status whose free words pass the buffer size the controller gave must
// not wrap the used count: the suspend still drains, and no write passes
// the buffer.
TEST_F(FtdiBackend, FreeWordsAboveTheBufferSizeAreClamped) {
  sim_->report_alloc(4096);  // the real buffer holds 16384
  open_plugged();
  ASSERT_EQ(ftdi_start(0), 0);
  ftdi_resume();
  ASSERT_TRUE(ftdi_wait_until([&] { return sim_->stats().words_received > 20000; }));
  source_.stop_after = source_.streamed.load() + 2;
  ASSERT_TRUE(ftdi_wait_until([] { return !ftdi_is_running(); }));
  EXPECT_EQ(sim_->stats().overruns, 0u);
  EXPECT_EQ(ftdi_buffer_words(), 4096u);
  EXPECT_EQ(ftdi_stop(), 0);
}

}  // namespace

namespace {

// X steps every other word and turns round every 4000 words, so a minute
// of steps stays inside the travel.
std::uint32_t bounce(std::uint32_t, std::uint32_t) {
  static std::uint64_t n = 0;
  if (!ftdi_is_streaming()) return 0;
  ++n;
  const std::uint32_t dir = (n / 4000) % 2 ? 0x02u : 0x00u;
  return dir | (n % 2 ? 0x01u : 0x00u);
}

// At the highest tick rate, a minute of virtual time streaming: the
// controller never runs dry while the engine streams and never gets more
// words than it has room for.
TEST_F(FtdiBackend, AMinuteAtOneHundredKilohertzNeverRunsDryNorOverflows) {
  HardwareConfig hw = DefaultFtdiConfig();
  hw.INTRFREQ = 100;
  FtdiConfigSetActive(hw);
  ftdi_set_word_source(&bounce);
  sim_->set_watch([] { return ftdi_is_streaming(); });
  open_plugged();
  ASSERT_EQ(sim_->freq_khz(), 100u);
  ASSERT_EQ(ftdi_start(0), 0);
  const std::uint64_t t0 = clock_.now_ms();
  ftdi_resume();
  ASSERT_TRUE(ftdi_wait_until([&] { return clock_.now_ms() >= t0 + 60000; }, 600));
  const ftd2xx::SimStats st = sim_->stats();
  ftdi_suspend();
  ASSERT_TRUE(ftdi_wait_until([] { return !ftdi_is_running(); }));
  EXPECT_EQ(ftdi_stop(), 0);
  EXPECT_EQ(st.underruns, 0u);
  EXPECT_EQ(st.overruns, 0u);
  EXPECT_GE(st.words_played, 5900000u);
}

}  // namespace

namespace {

// A device that stops taking bytes mid-stream is handled like one that was
// unplugged: the run ends, and the controller is opened again once it
// takes bytes again.
TEST_F(FtdiBackend, WriteThatStopsTakingBytesEndsTheRunLikeAnUnplug) {
  open_plugged();
  ASSERT_EQ(ftdi_start(0), 0);
  ftdi_resume();
  ASSERT_TRUE(ftdi_wait_until([&] { return sim_->stats().words_played > 5000; }));
  ftd2xx::set_zero_writes(1 << 30);
  ASSERT_TRUE(ftdi_wait_until([] { return !ftdi_run_mode(); }));
  EXPECT_FALSE(ftdi_is_running());
  EXPECT_GT(source_.alarmed.load(), 0u);
  EXPECT_TRUE(log_has("ftdi_write: the device takes nothing"));
  ASSERT_TRUE(ftdi_wait_until([] { return !LastEngineEnable(); }));  // back waiting for a controller
  ftd2xx::set_zero_writes(0);
  ASSERT_TRUE(ftdi_wait_until([] { return LastEngineEnable(); }));
  ASSERT_EQ(ftdi_start(0), 0);
  EXPECT_EQ(ftdi_stop(), 0);
}

}  // namespace
