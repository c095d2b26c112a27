// Tests of the parallel-port back end against the recording fake driver:
// start and its failures, the request handshake, the fill rules of the drive
// thread, alarms and suspend.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "morvik/core/ctrl.h"
#include "morvik/core/tests/lpt_fixture.h"

namespace {

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using LptStart = LptFixture;

TEST_F(LptStart, StartSequenceThenOrderlyStop) {
  HardwareConfig cfg = DefaultLptConfig();
  cfg.INTRFREQ = 20;
  cfg.PWMENA = 1;
  cfg.SIGOUT[0] = 0x80000003u;
  ASSERT_TRUE(LptConfigApply(cfg));
  ASSERT_EQ(lpt_init(0), 0);
  EXPECT_EQ(ctrl_get_clockbase(), 20000u);
  EXPECT_FALSE(LptConfigApply(DefaultLptConfig()));  // not while the drive thread exists
  EXPECT_EQ(lpt_init(0), -1);                        // nor a second start
  ASSERT_EQ(lpt_term(), 0);

  const std::vector<std::string> start = {"VERSION", "SETPORTCONF", "STOP", "START", "SETINPUTINVERT",
                                          "SETLIMITDIRINVERT", "ENABLEHOME", "PAUSE", "SETPWMDUTY",
                                          "SETPWMCONF", "SETALARMCONF", "SHARELIMITSENSOR", "RESUME"};
  const std::vector<std::string> got = received();
  ASSERT_GT(got.size(), start.size() + 1);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + start.size()), start);
  EXPECT_EQ(got.back(), "STOP");
  const auto& reqs = fake().requests;
  ASSERT_EQ(reqs[1].in.size(), 65u * 4);  // SIGIN, SIGOUT, drive mode
  EXPECT_EQ(reqs[1].in[128], 0x03);       // SIGOUT00
  EXPECT_EQ(reqs[1].in[131], 0x80);
  EXPECT_EQ(reqs[3].in, words({20, 20 * 5000}));                            // START: rate and ring
  EXPECT_EQ(reqs[9].in, words({0x100, 0x0C}));                              // PWM period and output
  EXPECT_EQ(reqs[10].in, words({0x40000000u, 0}));                          // alarm on emergency stop

  const std::string log = take_log();
  EXPECT_NE(log.find("PWM conf div=256, port=12\n"), std::string::npos);
  EXPECT_NE(log.find("lpt_init: complete("), std::string::npos);
  EXPECT_NE(log.find("begin lpt drive thread\n"), std::string::npos);
  EXPECT_NE(log.find("exit lpt drive thread\nlpt drive thread close\nsemaphore close\nevent close\nTessalStop()\n"
                     "TessalCloseDevice()\nNotifyEngineOnline: FALSE\nNotifyEngineOnline(FALSE);\n"),
            std::string::npos);
  const auto n = notes();
  ASSERT_GE(n.size(), 3u);
  EXPECT_EQ(n[0], (std::pair<std::uintptr_t, std::intptr_t>{NOTIFY_ENGINE_ENABLE, 1}));
  EXPECT_EQ(n[1], (std::pair<std::uintptr_t, std::intptr_t>{NOTIFY_ENGINE_ONLINE, 1}));
  EXPECT_EQ(n.back(), (std::pair<std::uintptr_t, std::intptr_t>{NOTIFY_ENGINE_ONLINE, 0}));
  EXPECT_TRUE(LptConfigApply(DefaultLptConfig()));
}

// Each failure leaves the device closed, no thread, the engine offline with
// its error, and a stream that was started stopped again.
TEST_F(LptStart, FailuresUndoWhatWasStarted) {
  struct Case {
    const char* name;
    std::uint32_t failing;    // code that fails, or 0
    std::uint32_t version;    // VERSION answer
    std::intptr_t error;
    const char* last;         // the last request sent
  } cases[] = {
      {"version query", IOCTL_TESSAL_VERSION, 1, ENGINE_ERROR_BACKEND, "VERSION"},
      {"wrong version", 0, 2, ENGINE_ERROR_VERSION, "VERSION"},
      {"pin maps", IOCTL_TESSAL_SETPORTCONF, 1, ENGINE_ERROR_BACKEND, "SETPORTCONF"},
      {"start", IOCTL_TESSAL_START, 1, ENGINE_ERROR_BACKEND, "START"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reload_fake();
    if (c.failing) fake().status[index_of(c.failing)] = STATUS_UNSUCCESSFUL;
    fake().reply[0] = words({c.version});
    notes();
    EXPECT_EQ(lpt_init(0), -1);
    EXPECT_EQ(received().back(), c.last);
    const auto n = notes();
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[2], (std::pair<std::uintptr_t, std::intptr_t>{NOTIFY_ENGINE_ONLINE, 0}));
    EXPECT_EQ(n[3], (std::pair<std::uintptr_t, std::intptr_t>{NOTIFY_ENGINE_ERROR, c.error}));
    EXPECT_TRUE(LptConfigApply(DefaultLptConfig()));  // no drive thread left behind
  }
}

TEST_F(LptStart, OpenFailurePostsErrorOne) {
  fake().create_status = STATUS_UNSUCCESSFUL;
  EXPECT_EQ(lpt_init(0), -1);
  EXPECT_TRUE(received().empty());
  const auto n = notes();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[3], (std::pair<std::uintptr_t, std::intptr_t>{NOTIFY_ENGINE_ERROR, ENGINE_ERROR_BACKEND}));
}

// A drive thread that does not report within the wait is told to stop and
// waited for; the stream that was started is stopped again and the start
// fails, and a later start works.
TEST_F(LptStart, ThreadThatDoesNotStartInTimeFailsTheStart) {
  lpt_set_startup_wait(5);
  lpt_set_startup_hook([](const std::atomic<bool>* stop) {
    while (!stop->load()) std::this_thread::yield();
  });
  EXPECT_EQ(lpt_init(0), -1);
  const std::vector<std::string> got = received();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 1], "STOP");
  const std::string log = take_log();
  EXPECT_NE(log.find("lpt_init: thread did not start("), std::string::npos);
  EXPECT_EQ(log.find("lpt_init: complete("), std::string::npos);
  const auto n = notes();
  ASSERT_GE(n.size(), 2u);
  EXPECT_EQ(n.back(), (std::pair<std::uintptr_t, std::intptr_t>{NOTIFY_ENGINE_ERROR, ENGINE_ERROR_BACKEND}));
  EXPECT_TRUE(LptConfigApply(DefaultLptConfig()));

  lpt_set_startup_hook(nullptr);
  lpt_set_startup_wait(plat::WAIT_INFINITE);
  EXPECT_EQ(lpt_init(0), 0);
}

using LptRequest = LptFixture;

TEST_F(LptRequest, RefusedWithoutDriveThread) {
  EXPECT_FALSE(lpt_output(3, 1));
  EXPECT_FALSE(lpt_get_raw(nullptr));
  EXPECT_EQ(clock_.tick_ms(), 0u);  // nobody waited for an answer that could not come
  EXPECT_EQ(take_log(),
            "lpt_output: called(port = 3, val = 1)\nlpt_output: drive thread not running\n"
            "lpt_get_raw: called(0)\nlpt_get_raw: drive thread not running\n");
}

// The drive thread is held in the word source: the caller polls 50 times
// 10 ms apart and gives up; the request is still carried out later.
TEST_F(LptRequest, UnansweredRequestTimesOutAndIsServedLater) {
  set_status(50000, 4);  // an idle pass builds one word
  source_.hold_at = 1;
  ASSERT_EQ(lpt_init(0), 0);
  ASSERT_TRUE(lpt_wait_until([&] { return source_.held.load(); }));
  take_log();

  clock_.set_wait_for_pass(false);
  EXPECT_FALSE(lpt_output(3, 1));
  std::string want = "lpt_output: called(port = 3, val = 1)\nlpt_wait: send request(0)\n";
  for (int i = 1; i <= 50; ++i) want += "lpt_wait: sleeped(" + std::to_string(i * 10) + ")\n";
  want += "lpt_wait: not response(500)\n";
  EXPECT_EQ(take_log(), want);

  source_.release = true;
  ASSERT_TRUE(lpt_wait_until([&] { return source_.calls.load() >= 3; }));
  ASSERT_EQ(lpt_term(), 0);
  const auto w = written_words();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w.front(), 0u);      // built before the request was served
  EXPECT_EQ(w.back(), 1u << 3);  // the output bit rides on every later word
}

// A second raw query while the first waits shares the first one's answer.
TEST_F(LptRequest, DoubleRawQuerySharesOneAnswer) {
  set_status(50000, 4, 0, 0x15);
  source_.hold_at = 1;
  ASSERT_EQ(lpt_init(0), 0);
  ASSERT_TRUE(lpt_wait_until([&] { return source_.held.load(); }));
  clock_.close_gate();
  std::uint32_t first = 0, second = 0;
  bool ok_first = false, ok_second = false;
  std::thread a([&] { ok_first = lpt_get_raw(&first); });
  ASSERT_TRUE(clock_.wait_parked(1));
  std::thread b([&] { ok_second = lpt_get_raw(&second); });
  ASSERT_TRUE(clock_.wait_parked(2));
  source_.release = true;
  clock_.open_gate();
  a.join();
  b.join();
  EXPECT_TRUE(ok_first);
  EXPECT_TRUE(ok_second);
  EXPECT_EQ(first, 0x15u);
  EXPECT_EQ(second, 0x15u);
  ASSERT_EQ(lpt_term(), 0);
  const std::string log = take_log();
  EXPECT_EQ(count_of(log, "lpt_get_raw: double called!!\n"), 1);
  EXPECT_EQ(count_of(log, "lpt_get_raw: result(dwBits = 00000015,"), 2);
  auto got = received();
  // The stop's own status reads (one before its CLEAR, the polls after) are
  // not the drive thread's.
  auto stop_reads = std::find(got.begin(), got.end(), "CLEAR");
  ASSERT_NE(stop_reads, got.begin());
  got.erase(stop_reads - 1, got.end());
  // Served by one status read beside the drive thread's own (status, position) pairs.
  EXPECT_EQ(std::count(got.begin(), got.end(), "STATUS") - std::count(got.begin(), got.end(), "GETPOSITION"), 1);
}

// Requests from another thread reach the device through the drive thread,
// with the back end's own arguments, and report the device's failure.
TEST_F(LptRequest, RequestsCarryTheirArgumentsAndResults) {
  HardwareConfig cfg = DefaultLptConfig();
  cfg.PWMENA = 1;
  cfg.PWMDIV = 256;
  cfg.PWMRPMMAX = 10000;
  cfg.PWMRPMMIN = 0;
  ASSERT_TRUE(LptConfigApply(cfg));
  TouchLatch latch{0x40000, 0x40000, 11, -22, 33, 44, 55, 66};
  fake().reply[index_of(IOCTL_TESSAL_GETTOUCH)] = tessal_bytes_of(latch);
  set_status(50000, 4, 0, 0x15);
  ASSERT_EQ(lpt_init(0), 0);

  EXPECT_TRUE(lpt_alarmmask(0x3));
  EXPECT_TRUE(lpt_alarminvert(0x30));
  EXPECT_TRUE(lpt_limitinvert(true));
  EXPECT_TRUE(lpt_set_touch(0x40000));
  EXPECT_TRUE(lpt_spindle(true, true, 5000));
  std::uint32_t trig = 0;
  std::int32_t p[6] = {};
  EXPECT_TRUE(lpt_get_touch(&trig, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]));
  EXPECT_EQ(trig, 0x40000u);
  EXPECT_EQ(p[1], -22);
  EXPECT_EQ(p[5], 66);
  std::uint32_t rate = 9, size = 0, free_bytes = 0;
  EXPECT_TRUE(lpt_get_stream_info(&rate, &size, &free_bytes));
  EXPECT_EQ(size, 50000u);
  EXPECT_EQ(free_bytes, 4u);
  EXPECT_EQ(rate, 0u);  // no time has passed
  EXPECT_FALSE(lpt_output(25, 1));  // a do-not-count bit, never a general output
  EXPECT_FALSE(lpt_output(57, 1));  // 57 mod 32 = 25

  EXPECT_TRUE(lpt_clremg(0xFFFFFFFCu));
  ASSERT_EQ(lpt_term(), 0);

  auto find = [](std::uint32_t code) {
    for (const auto& r : fake().requests)
      if (r.code == code) return r.in;
    return std::vector<std::uint8_t>{};
  };
  EXPECT_EQ(find(IOCTL_TESSAL_SETALARMCONF), words({0x40000000u, 0}));  // at start
  std::vector<std::vector<std::uint8_t>> alarm_confs;
  for (const auto& r : fake().requests)
    if (r.code == IOCTL_TESSAL_SETALARMCONF) alarm_confs.push_back(r.in);
  ASSERT_EQ(alarm_confs.size(), 2u);
  EXPECT_EQ(alarm_confs[1], words({0x40000003u, 0}));
  std::vector<std::vector<std::uint8_t>> inverts;
  for (const auto& r : fake().requests)
    if (r.code == IOCTL_TESSAL_SETINPUTINVERT) inverts.push_back(r.in);
  ASSERT_EQ(inverts.size(), 2u);
  EXPECT_EQ(inverts[1], words({0x30}));
  EXPECT_EQ(find(IOCTL_TESSAL_SETTOUCH), words({0x40000}));
  std::vector<std::vector<std::uint8_t>> duties;
  for (const auto& r : fake().requests)
    if (r.code == IOCTL_TESSAL_SETPWMDUTY) duties.push_back(r.in);
  ASSERT_EQ(duties.size(), 2u);
  EXPECT_EQ(duties[1], words({128}));
  EXPECT_EQ(find(IOCTL_TESSAL_ALARMCLEAR), words({0xFFFFFFFCu}));
  EXPECT_EQ(written_words().back(), 1u << 14);  // spindle enable

  const std::string log = take_log();
  EXPECT_NE(log.find("lpt_spindle: 5000[rpm] = 50[%], pwm value = 128/256\n"), std::string::npos);
  EXPECT_NE(log.find("lpt_get_touch: result(dwTrig = 00040000, x = 11, y = -22, z = 33, a = 44, b = 55, c = 66)\n"),
            std::string::npos);
  EXPECT_NE(log.find("******************** after ClearEmg : dwInputBits = 00000000, dwAlarmBits = 00000000\n"),
            std::string::npos);
  EXPECT_NE(log.find("lpt_output: port = 25 refused\n"), std::string::npos);
}

TEST_F(LptRequest, FailedDeviceCallFailsTheRequest) {
  fake().status[index_of(IOCTL_TESSAL_ALARMCLEAR)] = STATUS_UNSUCCESSFUL;
  fake().status[index_of(IOCTL_TESSAL_SETTOUCH)] = STATUS_UNSUCCESSFUL;
  set_status(50000, 4);
  ASSERT_EQ(lpt_init(0), 0);
  EXPECT_FALSE(lpt_clremg(0));
  EXPECT_FALSE(lpt_set_touch(1));
  EXPECT_TRUE(lpt_setemg());
}

// On the drive thread the operations call the device at once; the queries
// that only make sense from outside are refused there.
TEST_F(LptRequest, DriveThreadCallsDirectly) {
  set_status(50000, 4, 0, 0x15);
  source_.on_call = [](int call) {
    if (call != 1) return;
    EXPECT_TRUE(lpt_on_drive_thread());
    EXPECT_FALSE(lpt_get_raw(nullptr));
    EXPECT_FALSE(lpt_get_stream_info(nullptr, nullptr, nullptr));
    EXPECT_TRUE(lpt_output(5, 1));
    EXPECT_TRUE(lpt_setemg());
  };
  ASSERT_EQ(lpt_init(0), 0);
  ASSERT_TRUE(lpt_wait_until([&] { return source_.calls.load() >= 2; }));
  ASSERT_EQ(lpt_term(), 0);
  const std::string log = take_log();
  // (lpt_init's last lines may fall between these)
  const std::size_t set = log.find("lpt_output: port = 5, val = 1\n");
  const std::size_t bits = log.find("lpt_output: bits = 00000020\n");
  const std::size_t emg = log.find("lpt_setemg: call TessalAlarmSet()\n");
  ASSERT_NE(emg, std::string::npos);
  EXPECT_LT(set, bits);
  EXPECT_LT(bits, emg);
  EXPECT_EQ(log.find("lpt_wait"), std::string::npos);
  EXPECT_EQ(written_words().front(), 1u << 5);  // the word being built already carries it
}

using LptDrive = LptFixture;

// The first running pass builds exactly the room it was given: the free
// space, or with fast timing what the fill target leaves. The first call of
// the source is the idle pass's word; it starts the stream from the drive
// thread itself, so the passes that follow are known.
TEST_F(LptDrive, FillNeverExceedsTheFreeSpace) {
  struct Case {
    bool fast;
    std::uint32_t free_bytes;
    int words;  // built by the first running pass
  } cases[] = {
      {false, 400, 100},
      {false, 402, 100},    // no partial word
      {true, 45000, 1250},  // 10 kHz: target 10000 bytes, 5000 queued
      {true, 39000, 0},     // more than the target queued
      {false, 50000, 12500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    reload_fake();
    LptTestSource src;
    LptTestSource::current() = &src;
    set_status(50000, c.free_bytes);
    std::size_t written_at_second_pass = 0;
    src.on_call = [&](int call) {
      if (call == 1) {
        lpt_set_fast_timing(c.fast);
        lpt_resume();
      }
      if (call == c.words + 2) {
        written_at_second_pass = fake().written.size();
        src.hold();
      }
    };
    const int passes_before = clock_.drive_sleeps();
    ASSERT_EQ(lpt_init(0), 0);
    if (c.words == 0) {
      // Ten passes of this case's own drive thread.
      ASSERT_TRUE(lpt_wait_until([&] { return clock_.drive_sleeps() >= passes_before + 10; }));
      ASSERT_EQ(lpt_term(), 0);
      EXPECT_EQ(src.calls.load(), 1);
      EXPECT_EQ(fake().written.size(), 8u);  // the idle word, then the stop's word with the outputs
    } else {
      ASSERT_TRUE(lpt_wait_until([&] { return src.held.load(); }));
      src.release = true;
      ASSERT_EQ(lpt_term(), 0);
      EXPECT_EQ(written_at_second_pass, 4u + 4u * static_cast<std::size_t>(c.words));
    }
    LptTestSource::current() = &source_;
  }
}

// An alarm empties the ring on every pass and nothing is written while it
// holds; words are still built so the motion core sees it.
TEST_F(LptDrive, AlarmClearsTheRingAndBlocksWrites) {
  set_status(50000, 40000, 0x40000000u);
  ASSERT_EQ(lpt_init(0), 0);
  lpt_resume();
  ASSERT_TRUE(lpt_wait_until([&] { return source_.calls.load() >= 3 * 12500; }));
  ASSERT_EQ(lpt_term(), 0);
  EXPECT_EQ(fake().write_calls, 0u);
  const auto got = received();
  EXPECT_GE(std::count(got.begin(), got.end(), "CLEAR"), 3);
  for (const auto& [inputs, alarm] : source_.seen) ASSERT_EQ(alarm, 0x40000000u);
}

// After a suspend the drive thread keeps streaming, one word a pass, until
// the driver reports the ring empty; only then does the running flag clear.
// The running flag is read at each word, on the drive thread itself, so idle
// passes after the drain (one per real idle wait) change nothing.
TEST_F(LptDrive, SuspendDrainsBeforeClearingRunning) {
  set_status(50000, 49000);
  std::vector<bool> running_at;  // written on the drive thread, read after lpt_term
  source_.on_call = [&](int call) {
    running_at.push_back(lpt_is_running());
    if (call == 1) {
      lpt_resume();
      lpt_suspend();
    }
    if (call == 4) source_.hold();
    if (call == 5) set_status(50000, 50000);  // the ring has run empty
  };
  ASSERT_EQ(lpt_init(0), 0);
  ASSERT_TRUE(lpt_wait_until([&] { return source_.held.load(); }));
  EXPECT_TRUE(lpt_is_running());  // three draining passes, 1000 bytes still queued
  source_.release = true;
  ASSERT_TRUE(lpt_wait_until([&] { return source_.calls.load() >= 6; }));
  ASSERT_EQ(lpt_term(), 0);
  ASSERT_GE(running_at.size(), 6u);
  EXPECT_FALSE(running_at[0]);  // the first idle pass
  for (int call = 2; call <= 5; ++call) EXPECT_TRUE(running_at[call - 1]) << "draining word " << call;
  for (std::size_t i = 5; i < running_at.size(); ++i) EXPECT_FALSE(running_at[i]) << "idle word " << i + 1;
  const std::string log = take_log();
  EXPECT_EQ(count_of(log, "suspend request\n"), 1);
  EXPECT_EQ(count_of(log, "suspended\n"), 1);
  EXPECT_NE(log.find("lpt_drive_thread: change priority 0->2\n"), std::string::npos);
  EXPECT_NE(log.find("lpt_drive_thread: change priority 2->0\n"), std::string::npos);
}

// A resume that comes while a drained suspend completes is not lost.
TEST_F(LptDrive, ResumeAfterSuspendStreamsAgain) {
  set_status(50000, 50000);
  ASSERT_EQ(lpt_init(0), 0);
  for (int i = 0; i < 20; ++i) {
    lpt_resume();
    lpt_suspend();
    lpt_resume();
    EXPECT_TRUE(lpt_is_running());
    lpt_suspend();
    ASSERT_TRUE(lpt_wait_until([&] { return !lpt_is_running(); }));
  }
}

// The snapshot follows the driver; the rate is measured from the driver's
// tick count over the clock's performance counter.
TEST_F(LptDrive, PublishesStatusWithTheMeasuredRate) {
  set_status(50000, 40004, 0, 0, 0x5, 0);
  fake().reply[index_of(IOCTL_TESSAL_GETPOSITION)] = tessal_bytes_of(AxisPositions{1000, -2000, 3, 4, 5, 6});
  std::uint32_t ticks = 0;
  source_.on_call = [&](int call) {
    if (call == 1) {
      lpt_set_fast_timing(true);  // 9996 of 10000 bytes queued: one word a pass
      lpt_resume();
    }
    ticks += 100;  // 10 kHz: 100 ticks per 10 ms pass
    set_status(50000, 40004, 0, 0, 0x5, ticks);
    if (call == 41) source_.hold();
  };
  ASSERT_EQ(lpt_init(0), 0);
  ASSERT_TRUE(lpt_wait_until([&] { return source_.held.load(); }));
  EngineStatus s{};
  GetEngineStatus(&s);
  EXPECT_EQ(s.streaming, 1u);
  EXPECT_EQ(s.buffer_size, 50000u);
  EXPECT_EQ(s.buffer_free, 40004u);
  EXPECT_EQ(s.inputs, 0x5u);
  EXPECT_EQ(s.position[0], 1000);
  EXPECT_EQ(s.position[1], -2000);
  EXPECT_EQ(s.interrupt_hz, 10000u);
  EXPECT_EQ(s.spindle[0], SPINDLE_WORD_NONE);
  EXPECT_EQ(s.spindle[1], SPINDLE_WORD_NONE);
  source_.release = true;
  ASSERT_EQ(lpt_term(), 0);
  GetEngineStatus(&s);
  EXPECT_EQ(s.streaming, 0u);
  EXPECT_EQ(s.interrupt_hz, 0u);  // the last publication says the stream ended
}

}  // namespace
