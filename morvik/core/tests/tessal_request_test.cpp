// Tests of the engine's requests to the stream driver, against the recording
// fake: the code and record each call sends, how answers reach the caller,
// failures and their log lines, the timer-resolution balance around START
// and STOP, and the write stream with a full ring.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "morvik/core/tests/tessal_fixture.h"
#include "platform/threads/clock.h"

namespace {

// Each test scripts the fake driver, makes engine calls, and compares what the fake recorded and
// what the engine logged. Answers and failures are set through the fake's reply and status slots,
// one per request: 0 version, 1 status, 2 START, 3 STOP, 10 position, 22 touch, 23 last direction.
// The table from every_call() is run twice, once with a willing driver and once with a refusing
// one. open_fake() must come first wherever a device is needed, and it also empties the log, so
// later log checks see only the test's own calls. The write tests replace the clock, so a wait
// costs no real time and can change the ring.
struct Call {
  const char* what;
  std::function<bool()> call;
  std::uint32_t code;
  std::vector<std::uint8_t> in;
  std::uint32_t out_bytes;
};

// Lists calls that send exactly one request each, with the bytes the driver must see. START is
// left out because it sends a STOP first. Getters are called with null out-arguments, so both
// tests that use the table also show that these are accepted, whether the request succeeds or
// fails.
std::vector<Call> every_call() {
  std::uint32_t in_entries[32], out_entries[32];
  // Input entries count up and output entries count down (entry 0 is 0x80000000 and 0xC000001F,
  // entry 31 is 0x8000001F and 0xC0000000), so swapped tables or a wrong index change the bytes.
  for (std::uint32_t i = 0; i < 32; ++i) {
    in_entries[i] = 0x80000000u | i;
    out_entries[i] = 0xC0000000u | (31 - i);
  }
  // Value-initialised, so a field not set below is expected as zero in the record that is sent.
  PortConf conf{};
  std::memcpy(conf.InputEntry, in_entries, sizeof in_entries);
  std::memcpy(conf.OutputEntry, out_entries, sizeof out_entries);
  conf.DriveMode = 0x5;
  std::vector<std::uint8_t> port_conf = tessal_bytes_of(conf);

  // Record sizes matter as much as values: SetLimitDirInvert sends a single byte, ShareLimitSensor
  // a whole word for the same argument. Negative positions travel as two's complement, so -2
  // becomes 0xFFFFFFFE. GetLastDir sends a second word of 0 because the answer comes back in a
  // record of the same two words. The SetPortConf lambda captures its arrays by value, since it
  // runs after this function has returned.
  return {
      {"GetVersion", [] { return TessalGetVersion(nullptr); }, IOCTL_TESSAL_VERSION, {}, 4},
      {"GetStatus",
       [] { return TessalGetStatus(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       IOCTL_TESSAL_STATUS, {}, 36},
      {"Stop", [] { return TessalStop(); }, IOCTL_TESSAL_STOP, {}, 0},
      {"Pause", [] { return TessalPause(); }, IOCTL_TESSAL_PAUSE, {}, 0},
      {"Resume", [] { return TessalResume(); }, IOCTL_TESSAL_RESUME, {}, 0},
      {"SetAlarmConf", [] { return TessalSetAlarmConf(0x40000000u, 0x12u); }, IOCTL_TESSAL_SETALARMCONF,
       tessal_words({0x40000000u, 0x12u}), 0},
      {"SetPortConf", [=] { return TessalSetPortConf(in_entries, out_entries, 0x5); }, IOCTL_TESSAL_SETPORTCONF,
       port_conf, 0},
      {"GetPosition", [] { return TessalGetPosition(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       IOCTL_TESSAL_GETPOSITION, {}, 24},
      {"SetPosition", [] { return TessalSetPosition(1, -2, 3, -4, 0, 0); }, IOCTL_TESSAL_SETPOSITION,
       tessal_words({1u, 0xFFFFFFFEu, 3u, 0xFFFFFFFCu, 0u, 0u}), 0},
      {"Clear", [] { return TessalClear(); }, IOCTL_TESSAL_CLEAR, {}, 0},
      {"AlarmClear", [] { return TessalAlarmClear(0xBFFFFFFFu); }, IOCTL_TESSAL_ALARMCLEAR,
       tessal_words({0xBFFFFFFFu}), 0},
      {"SetPwmConf", [] { return TessalSetPwmConf(256, 12); }, IOCTL_TESSAL_SETPWMCONF, tessal_words({256, 12}), 0},
      {"PwmDuty", [] { return TessalPwmDuty(128); }, IOCTL_TESSAL_SETPWMDUTY, tessal_words({128}), 0},
      {"EnableHome", [] { return TessalEnableHome(0xF); }, IOCTL_TESSAL_ENABLEHOME, tessal_words({0xF}), 0},
      {"SetInputInvert", [] { return TessalSetInputInvert(0x40000u); }, IOCTL_TESSAL_SETINPUTINVERT,
       tessal_words({0x40000u}), 0},
      {"AlarmSet", [] { return TessalAlarmSet(); }, IOCTL_TESSAL_ALARMSET, {}, 0},
      {"SetLimitDirInvert", [] { return TessalSetLimitDirInvert(1); }, IOCTL_TESSAL_SETLIMITDIRINVERT, {1}, 0},
      {"ShareLimitSensor", [] { return TessalShareLimitSensor(1); }, IOCTL_TESSAL_SHARELIMITSENSOR, tessal_words({1}),
       0},
      {"SetTouch", [] { return TessalSetTouch(0x40000u); }, IOCTL_TESSAL_SETTOUCH, tessal_words({0x40000u}), 0},
      {"GetTouch", [] { return TessalGetTouch(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       IOCTL_TESSAL_GETTOUCH, {}, 32},
      {"GetLastDir", [] { return TessalGetLastDir(2, nullptr); }, IOCTL_TESSAL_GETLASTDIR, tessal_words({2, 0}), 8},
  };
}

using TessalRequests = TessalFixture;

// Every call must succeed with one request, so a call that grows a second request fails here even
// if its first is right.
TEST_F(TessalRequests, EachCallSendsItsCodeAndRecord) {
  open_fake();
  for (const Call& c : every_call()) {
    SCOPED_TRACE(c.what);
    // Emptied for each call, so that the count of 1 and requests[0] belong to this call alone.
    fake().requests.clear();
    ASSERT_TRUE(c.call());
    ASSERT_EQ(fake().requests.size(), 1u);
    const auto& r = fake().requests[0];
    // Codes are compared by name so that a mismatch prints readable text instead of two numbers.
    EXPECT_EQ(code_name(r.code), code_name(c.code));
    EXPECT_EQ(r.in, c.in);
    EXPECT_EQ(r.out_bytes, c.out_bytes);
  }
  // The log is searched for "Error" rather than compared with an empty string, because a
  // successful GetTouch logs the words it received.
  EXPECT_EQ(take_log().find("Error"), std::string::npos);
}

TEST_F(TessalRequests, AFailedRequestIsLoggedWithItsNameAndError) {
  open_fake();
  // All slots fail, so the table can run in any order without matching a call to its slot.
  for (auto& s : fake().status) s = STATUS_INVALID_PARAMETER;  // Win32 error 87
  for (const Call& c : every_call()) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.call());
    // The whole log is compared, which also shows that a failed GetTouch prints none of its words.
    // GetVersion, for example, gives "Error in DeviceIoControl(IOCTL_TESSAL_VERSION) : 87".
    EXPECT_EQ(take_log(), "Error in DeviceIoControl(IOCTL_TESSAL_" + code_name(c.code) + ") : 87\n");
  }
}

TEST_F(TessalRequests, CallsOnAClosedDeviceFailWithInvalidHandle) {
  // No open_fake() here, so the engine holds no device. The two kinds of call treat their
  // out-argument differently: a failed GetVersion leaves the 7 alone, while a failed write sets
  // the count to 0, so that a caller never advances by a stale number. Error 6 is
  // ERROR_INVALID_HANDLE.
  std::uint32_t version = 7;
  EXPECT_FALSE(TessalGetVersion(&version));
  EXPECT_EQ(version, 7u);
  EXPECT_FALSE(TessalPause());
  std::uint32_t taken = 5;
  EXPECT_FALSE(TessalWrite("abcd", 4, &taken));
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(take_log(),
            "Error in DeviceIoControl(IOCTL_TESSAL_VERSION) : 6\n"
            "Error in DeviceIoControl(IOCTL_TESSAL_PAUSE) : 6\n"
            "TessalWrite: WriteFile failed : 6\n");
}

TEST_F(TessalRequests, StatusFieldsReachTheirOutArguments) {
  open_fake();
  // All nine values differ, so two fields exchanged on the way to the out-arguments cannot go
  // unnoticed.
  StreamStatus s{};
  s.BufferSize = 50000;
  s.BufferFree = 49996;
  s.TimerMode = 2;
  s.InputBits = 0x40000u;
  s.LatchedFlags = 0x40040000u;
  s.AlarmBits = 0x40000000u;
  s.TickRate = 10000;
  s.TickCount = 123456;
  s.RawStatus = 0x1F;
  fake().reply[1] = bytes_of(s);
  std::uint32_t size, free_bytes, mode, inputs, latched, alarm, ticks, raw;
  ASSERT_TRUE(TessalGetStatus(&size, &free_bytes, &mode, &inputs, &latched, &alarm, &ticks, &raw));
  EXPECT_EQ(size, 50000u);
  EXPECT_EQ(free_bytes, 49996u);
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(inputs, 0x40000u);
  EXPECT_EQ(latched, 0x40040000u);
  EXPECT_EQ(alarm, 0x40000000u);
  EXPECT_EQ(ticks, 123456u);  // the tick rate is not passed on
  EXPECT_EQ(raw, 0x1Fu);

  // Null out-arguments are skipped, the others still written.
  ticks = 0;
  ASSERT_TRUE(TessalGetStatus(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ticks, nullptr));
  EXPECT_EQ(ticks, 123456u);
}

TEST_F(TessalRequests, PositionsAndVersionReachTheirOutArguments) {
  open_fake();
  fake().reply[0] = words({1});
  // Alternating signs and rising values catch both a swapped axis and a position treated as
  // unsigned.
  fake().reply[10] = bytes_of(AxisPositions{10, -20, 30, -40, 50, -60});
  std::uint32_t version = 0;
  ASSERT_TRUE(TessalGetVersion(&version));
  // The fake answers 1, so this holds only while TessalDriverVersion() gives 1 as well; a new
  // driver version means changing the reply too.
  EXPECT_EQ(version, TessalDriverVersion());
  std::int32_t p[6] = {};
  ASSERT_TRUE(TessalGetPosition(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]));
  EXPECT_EQ((std::vector<std::int32_t>(p, p + 6)), (std::vector<std::int32_t>{10, -20, 30, -40, 50, -60}));
}

TEST_F(TessalRequests, GetTouchReturnsSevenWordsAndLogsEight) {
  open_fake();
  // The second word has no out-argument and is visible only in the log as dwTouchBits. The log
  // prints decimal, so 0x40000 appears as 262144.
  fake().reply[22] = bytes_of(TouchLatch{0x40000u, 0x40000u, 100, -200, -3000, 4, 0, 0});
  std::uint32_t trigger = 0;
  std::int32_t x, y, z, a, b, c;
  ASSERT_TRUE(TessalGetTouch(&trigger, &x, &y, &z, &a, &b, &c));
  EXPECT_EQ(trigger, 0x40000u);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, -200);
  EXPECT_EQ(z, -3000);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(take_log(),
            "TessalGetTouch: dwTrigger = 262144\n"
            "TessalGetTouch: dwTouchBits = 262144\n"
            "TessalGetTouch: x = 100\n"
            "TessalGetTouch: y = -200\n"
            "TessalGetTouch: z = -3000\n"
            "TessalGetTouch: a = 4\n"
            "TessalGetTouch: b = 0\n"
            "TessalGetTouch: c = 0\n");
}

TEST_F(TessalRequests, LastDirectionIsWordOneOfTheAnswer) {
  open_fake();
  // Word 0 is the axis and word 1 the direction; 0xFFFFFFFF must reach the caller as the signed
  // value -1.
  fake().reply[23] = words({1, 0xFFFFFFFFu});
  std::int32_t dir = 5;
  ASSERT_TRUE(TessalGetLastDir(1, &dir));
  EXPECT_EQ(dir, -1);

  // A driver that leaves word 1 as sent (an axis it does not know) gives 0,
  // not whatever was on the caller's stack.
  fake().reply[23].clear();
  // Set to 5 again so that the 0 expected below must have been written by the call. The request
  // goes out as {4, 0}, and with no reply scripted its second word comes back unchanged.
  dir = 5;
  ASSERT_TRUE(TessalGetLastDir(4, &dir));
  EXPECT_EQ(dir, 0);
}

// ---- start and stop ------------------------------------------------------------

TEST_F(TessalRequests, StartStopsFirstThenStartsWithARingOfOneAndAQuarterSeconds) {
  open_fake();
  // Start must carry on when its own STOP is refused, and it words that refusal differently from
  // TessalStop(), whose failure is logged as a DeviceIoControl error.
  fake().status[3] = STATUS_INVALID_PARAMETER;  // no timer ran yet
  ASSERT_TRUE(TessalStart(25));
  EXPECT_EQ(received(), (std::vector<std::string>{"STOP", "START"}));
  // Word 0 is the argument of TessalStart() unchanged.
  EXPECT_EQ(fake().requests[1].in, words({25, 125000}));
  EXPECT_EQ(take_log(), "TessalStart: no earlier stream to stop\n");  // not an error on a first start
  EXPECT_EQ(nt::test::time_period_depth(1), 1);
  // The driver has to accept this STOP, because a refused one leaves the timer resolution raised.
  fake().status[3] = STATUS_SUCCESS;
  ASSERT_TRUE(TessalStop());
  EXPECT_EQ(nt::test::time_period_depth(1), 0);
}

// The resolution this module raised must come down again whatever the
// order of starts, stops and failures.
TEST_F(TessalRequests, TimerResolutionStaysBalanced) {
  struct Step {
    char op;            // 's' start, 'p' stop
    bool stop_ok;       // the driver's answer to STOP
    bool start_ok;      // and to START
    bool result;
    int depth;          // timeBeginPeriod(1) calls outstanding afterwards
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // The depth must be 0 or 1 after each step. A second start stays at 1, not 2, and a stop without
  // a start stays at 0, not -1. In "restart that fails" the old stream is stopped but no new one
  // runs, so the depth falls to 0 although the call was a start. For 'p' steps start_ok has no
  // effect. Each case must end at 0, so that nothing raised carries over into the next one.
  const std::vector<Case> cases = {
      {"failed start", {{'s', false, false, false, 0}}},
      {"start then stop", {{'s', false, true, true, 1}, {'p', true, true, true, 0}}},
      {"start twice", {{'s', false, true, true, 1}, {'s', true, true, true, 1}, {'p', true, true, true, 0}}},
      {"restart that fails", {{'s', false, true, true, 1}, {'s', true, false, false, 0}}},
      {"stop refused, then accepted", {{'s', false, true, true, 1}, {'p', false, true, false, 1},
                                       {'p', true, true, true, 0}}},
      {"stop without start", {{'p', true, true, true, 0}, {'p', true, true, true, 0}}},
      {"start after a lost stream", {{'s', false, true, true, 1}, {'s', false, true, true, 1},
                                     {'p', true, true, true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nt::test::reset();
    tessal_fake::reset();
    // An open device would be kept by TessalOpenDevice(), so the handle from the previous case has
    // to go before open_fake() loads a fresh fake.
    TessalCloseDevice();
    open_fake();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      // Both answers are set before the call, because a start uses the two of them: STOP first,
      // then START.
      fake().status[3] = s.stop_ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
      fake().status[2] = s.start_ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
      EXPECT_EQ(s.op == 's' ? TessalStart(10) : TessalStop(), s.result);
      EXPECT_EQ(nt::test::time_period_depth(1), s.depth);
    }
  }
}

// ---- the write stream --------------------------------------------------------------

// A clock whose sleeps stand for the driver's ticks: each sleep lets the ring
// take `drain` more bytes, and after `stop_after` sleeps it raises the stop flag.
class DrainClock final : public plat::Clock {
 public:
  std::tm local_time() override { return std::tm{}; }
  // Time moves only through sleep_ms(), so code that polls the clock without sleeping sees it
  // stand still.
  std::uint64_t tick_ms() override { return slept_ms; }
  void sleep_ms(std::uint32_t ms) override {
    slept_ms += ms;
    ++sleeps;
    // Room grows before the sleep returns, so the very next write can use it.
    tessal_fake::state().room += drain;
    // Compared with ==, after the increment: a stop_after of 0 never raises the flag, and 50
    // raises it during the 50th sleep.
    if (sleeps == stop_after) stop.store(true);
  }
  // Counts milliseconds at a frequency of 1000, which keeps it in step with tick_ms().
  std::uint64_t perf_counter() override { return slept_ms; }
  std::uint64_t perf_frequency() override { return 1000; }

  // Left at 0, the ring never drains, as with a paused stream.
  std::uint32_t drain = 0;
  std::uint32_t stop_after = 0;
  std::uint32_t sleeps = 0;
  std::uint64_t slept_ms = 0;
  std::atomic<bool> stop{false};
};

// Steps of 7 modulo 256 repeat only after 256 bytes (1, 8, 15, ... and 18 at index 39), so in a
// 40-byte block a skipped, repeated or shifted piece changes the content.
std::vector<std::uint8_t> numbered_bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

TEST_F(TessalRequests, AWriteReportsWhatTheRingTook) {
  open_fake();
  fake().room = 12;
  const auto data = numbered_bytes(40);
  std::uint32_t taken = 0;
  ASSERT_TRUE(TessalWrite(data.data(), 40, &taken));
  // Success does not mean that all 40 bytes went out; a caller has to go by the count and send the
  // rest again.
  EXPECT_EQ(taken, 12u);
  ASSERT_TRUE(TessalWrite(data.data(), 40, &taken));  // a full ring is no failure
  EXPECT_EQ(taken, 0u);
  // Holding just the first 12 bytes also shows that the second write left nothing behind.
  EXPECT_EQ(fake().written, std::vector<std::uint8_t>(data.begin(), data.begin() + 12));

  fake().write_status = STATUS_INSUFFICIENT_RESOURCES;  // no ring
  // Starts at 9 to show that the failing write itself sets the count to 0. The fake's status
  // reaches the log as Win32 error 1450.
  taken = 9;
  EXPECT_FALSE(TessalWrite(data.data(), 40, &taken));
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(take_log(), "TessalWrite: WriteFile failed : 1450\n");
}

TEST_F(TessalRequests, WriteAllWaitsForTheRingToDrain) {
  open_fake();
  DrainClock clock;
  // Declared after the clock it points to, so it is destroyed first and the replacement ends
  // before the clock does.
  plat::ScopedClock scoped(&clock);
  clock.drain = 8;
  fake().room = 12;
  const auto data = numbered_bytes(40);
  EXPECT_EQ(TessalWriteAll(data.data(), 40, &clock.stop), 0);
  EXPECT_EQ(fake().written, data);
  // 12 at once, then 8 per sleep: every sleep followed a write that took nothing.
  EXPECT_EQ(clock.sleeps, 4u);
  // The writes take 12, 0, 8, 0, 8, 0, 8, 0 and 4 bytes, with a sleep after each 0: 40 bytes in 9
  // writes and 4 sleeps.
  EXPECT_EQ(fake().write_calls, 9u);
  EXPECT_EQ(take_log(), "");
}

TEST_F(TessalRequests, WriteAllGivesUpOnAStuckRingOnlyWhenAskedToStop) {
  open_fake();
  DrainClock clock;
  plat::ScopedClock scoped(&clock);
  clock.stop_after = 50;  // a paused stream: nothing drains
  fake().room = 8;
  const auto data = numbered_bytes(40);
  EXPECT_EQ(TessalWriteAll(data.data(), 40, &clock.stop), -1);
  // The 50th sleep raises the flag and there is no 51st, so the flag is looked at before sleeping
  // again. The 8 bytes already taken stay in the ring, leaving 32 of 40.
  EXPECT_EQ(clock.sleeps, 50u);
  EXPECT_EQ(fake().written.size(), 8u);
  EXPECT_EQ(take_log(), "TessalWriteAll: stopped with 32 of 40 bytes not taken\n");

  // A stop flag already raised does not hold back a ring with room.
  fake().room = 100;
  fake().written.clear();
  // The flag is still set from the first half. The call succeeds because the flag matters only
  // once a write has taken nothing.
  EXPECT_EQ(TessalWriteAll(data.data(), 40, &clock.stop), 0);
  EXPECT_EQ(fake().written, data);
}

TEST_F(TessalRequests, WriteAllEndsAtAFailedWrite) {
  open_fake();
  DrainClock clock;
  plat::ScopedClock scoped(&clock);
  fake().write_status = STATUS_INSUFFICIENT_RESOURCES;
  const auto data = numbered_bytes(8);
  // A failed write ends the call at once, without a sleep or a retry, unlike a full ring. The stop
  // flag may be null.
  EXPECT_EQ(TessalWriteAll(data.data(), 8, nullptr), -1);
  EXPECT_EQ(fake().write_calls, 1u);
  // The write status is still a failure here, so a result of 0 and an unchanged call count show
  // that an empty block never reaches the driver.
  EXPECT_EQ(TessalWriteAll(data.data(), 0, nullptr), 0);  // nothing to hand over
  EXPECT_EQ(fake().write_calls, 1u);
}

TEST(TessalOutputs, TheDoNotCountBitsAreNoGeneralOutputs) {
  for (std::uint32_t bit = 0; bit < 64; ++bit) {
    // The same six bits are excluded in both 32-bit words: 24 to 29 and 56 to 61. Bits 30, 31, 62
    // and 63 remain usable.
    const bool nocount = bit % 32 >= 24 && bit % 32 <= 29;
    EXPECT_EQ(TessalOutputBitUsable(bit), !nocount) << bit;
  }
}

}  // namespace
