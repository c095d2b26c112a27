// Tests of the status snapshot and of the posts to the engine's main window:
// publication, snapshots never torn, notifications with and without a
// window, and the pendant requests answered in time, late, or never.
#include "morvik/core/engstatus.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "config_fixture.h"

namespace {

// The snapshot lives as long as the program: each test starts and ends with
// none published.
class EngineStatusSnapshot : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineStatus(); }
  void TearDown() override { ResetEngineStatus(); }
};

TEST_F(EngineStatusSnapshot, ZerosUntilPublishedThenAllWords) {
  EngineStatus s;
  // Filled with ones first, so a getter that left the caller's struct untouched would fail the
  // comparison with zeros below.
  std::memset(&s, 0xFF, sizeof s);
  GetEngineStatus(&s);
  EngineStatus zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);

  // The setters fill a working copy, and only PublishEngineStatus makes it visible to
  // GetEngineStatus. The read between the two steps must therefore still return zeros.
  SetStatusStream(1, 50000, 20000);
  SetStatusInputs(0x40000001, 0x40000000);
  SetStatusPosition(1, -2, 3, -4);
  SetStatusSpindle(SPINDLE_WORD_NONE, SPINDLE_WORD_NONE);
  SetStatusInterrupt(9998, 2);
  GetEngineStatus(&s);
  EXPECT_EQ(s.buffer_size, 0u);  // the working copy is not the snapshot
  PublishEngineStatus();
  GetEngineStatus(&s);
  EXPECT_EQ(s.streaming, 1u);
  EXPECT_EQ(s.buffer_size, 50000u);
  EXPECT_EQ(s.buffer_free, 20000u);
  EXPECT_EQ(s.position[1], -2);
  EXPECT_EQ(s.position[3], -4);
  EXPECT_EQ(s.spindle[0], 0x80000000u);  // spindle off: both words
  EXPECT_EQ(s.spindle[1], 0x80000000u);
  EXPECT_EQ(s.interrupt_hz, 9998u);
  EXPECT_EQ(s.timer_mode, 2u);
  EXPECT_EQ(s.inputs, 0x40000001u);
  EXPECT_EQ(s.latched, 0x40000000u);
  // A null destination must be tolerated; the check is simply that the call returns.
  GetEngineStatus(nullptr);
}

TEST_F(EngineStatusSnapshot, NeverTornWhileTheDriveThreadPublishes) {
  SetStatusStream(1, 1000, 1000);
  SetStatusPosition(0, 0, 0, 0);
  PublishEngineStatus();
  std::atomic<bool> stop{false};
  std::thread drive([&] {
    for (std::uint32_t i = 0; !stop.load(); ++i) {
      // Each pair keeps free at or below size, and both positions hold the same i. A snapshot
      // mixing two rounds can break that: size 1000 from one with free 400000 from the next gives
      // free > size.
      if (i & 1) SetStatusStream(1, 1000, 1000);
      else SetStatusStream(1, 500000, 400000);
      SetStatusPosition(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i), 0, 0);
      PublishEngineStatus();
    }
  });
  int torn = 0;
  for (int n = 0; n < 20000; ++n) {
    EngineStatus s;
    GetEngineStatus(&s);
    // Counted rather than asserted, because an ASSERT would leave the test while the thread is
    // still joinable, and destroying such a thread ends the program.
    if (s.buffer_free > s.buffer_size || s.position[0] != s.position[1]) ++torn;
  }
  stop = true;
  drive.join();
  EXPECT_EQ(torn, 0);
}

class EngineWindow : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetEngineMainWindow(window_.handle());
  }
  void TearDown() override {
    // Withdrawn before window_ is destroyed with the fixture, so the engine is not left holding
    // the handle of a dead window.
    SetEngineMainWindow(0);
    ConfigFixture::TearDown();
  }
  plat::RecordingWindow window_;
};

TEST_F(EngineWindow, NotificationsArePostedOrDroppedWithALogLine) {
  NotifyEngineEnable(true);
  NotifyEngineOnline(false);
  NotifyEngineError(ENGINE_ERROR_VERSION);
  auto all = window_.recorder().take_all();
  ASSERT_EQ(all.size(), 3u);
  // Wparam carries the kind and lparam the value: NotifyEngineOnline(false) arrives as {1, 0}, the
  // version error as {2, 2}.
  struct {
    std::uintptr_t w;
    std::intptr_t l;
  } want[] = {{0, 1}, {1, 0}, {2, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].message, 0x800Fu);
    EXPECT_EQ(all[i].wparam, want[i].w);
    EXPECT_EQ(all[i].lparam, want[i].l);
  }
  EXPECT_EQ(take_log(), "NotifyEngineEnable: TRUE\nNotifyEngineOnline: FALSE\n");

  SetEngineMainWindow(0);
  // The direct call logs only the drop. The wrapper below logs its own line first and then the
  // drop, which gives three lines in all.
  EXPECT_FALSE(NotifyEngine(NOTIFY_ENGINE_ONLINE, 1));
  NotifyEngineOnline(true);
  EXPECT_EQ(take_log(), "NotifyEngine: no window, kind 1 value 1 dropped\nNotifyEngineOnline: TRUE\n"
                        "NotifyEngine: no window, kind 1 value 1 dropped\n");
}

TEST_F(EngineWindow, RemoteRequestsCarryTheirRecordAndTheAnswer) {
  // mode_value packs value into the high byte and mode into the low one: value 0xFF with mode 2
  // gives 0xFF02. Answer 5 shows that the byte comes back as given, not reduced to 0 or 1.
  struct Case {
    bool end;
    std::uint8_t mode, value;
    const char16_t* text;
    std::uint8_t answer;
    std::uint32_t message, mode_value;
  } cases[] = {
      {false, 1, 0, nullptr, 1, 0x8015, 0x0001},
      {false, 2, 0xFF, u"AB", 0, 0x8015, 0xFF02},
      {false, 3, 7, u"", 5, 0x8015, 0x0703},
      {true, 0, 0, nullptr, 1, 0x8016, 0},
      {true, 0, 0, nullptr, 0, 0x8016, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_value);
    // The request blocks its caller until answered, so a second thread plays the window. If an
    // ASSERT fails in it, only the lambda ends; the request then runs into its own 5000 ms limit
    // and the join still returns.
    std::thread ui([&] {
      auto m = window_.recorder().next(5000);
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->message, c.message);
      EXPECT_EQ(m->wparam, 0u);
      const RemoteStartRequest* r = RemoteRequestOf(m->lparam);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->mode_value, c.mode_value);
      EXPECT_EQ(r->result, 0);
      EXPECT_NE(r->event, nullptr);
      // An empty text must arrive as a non-null empty prompt, distinct from no text at all.
      if (c.text) {
        ASSERT_NE(r->prompt, nullptr);
        EXPECT_EQ(std::u16string(r->prompt), std::u16string(c.text));
      } else {
        EXPECT_EQ(r->prompt, nullptr);
      }
      // Answered last, since the requester may go on as soon as it has its answer.
      AnswerRemoteRequest(m->lparam, c.answer);
    });
    std::uint8_t got = c.end ? RequestRemoteEnd(5000) : RequestRemoteStart(c.mode, c.value, c.text, 5000);
    ui.join();
    EXPECT_EQ(got, c.answer);
  }
}

TEST_F(EngineWindow, LateAnswerCountsAsRefusedAndTouchesNothingFreed) {
  char16_t text[] = u"XY";
  EXPECT_EQ(RequestRemoteStart(1, 0, text, 5), 0);
  text[0] = u'Z';  // the caller's text may go away; the record holds a copy
  // The message was posted before the wait gave up, so it is already recorded and needs no waiting
  // for.
  auto m = window_.recorder().next(0);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(std::u16string(RemoteRequestOf(m->lparam)->prompt), u"XY");
  AnswerRemoteRequest(m->lparam, 1);  // after the wait gave up: the record is still ours
  EXPECT_EQ(take_log(), "RequestRemoteStart: no answer in 5 ms\n");

  EXPECT_EQ(RequestRemoteEnd(5), 0);
  m = window_.recorder().next(0);
  ASSERT_TRUE(m.has_value());
  AnswerRemoteRequest(m->lparam, 1);
}

TEST_F(EngineWindow, RequestWithoutWindowIsRefusedAtOnce) {
  SetEngineMainWindow(0);
  // The minute-long limit would make any real wait obvious, and the log must say "no window"
  // rather than "no answer".
  EXPECT_EQ(RequestRemoteStart(1, 0, u"A", 60000), 0);
  EXPECT_EQ(RequestRemoteEnd(60000), 0);
  EXPECT_EQ(take_log(), "RequestRemoteStart: no window, request dropped\nRequestRemoteEnd: no window, request dropped\n");
}

}  // namespace
