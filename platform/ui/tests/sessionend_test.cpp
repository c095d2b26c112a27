// A session's end: a signal reaches the event loop as `requested`, handlers
// are put back afterwards, and only one object owns the signals at a time.
#include "platform/ui/sessionend.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <csignal>

namespace {

using plat::ui::SessionEnd;

extern "C" void earlier_handler(int) {}

sighandler_t current_handler(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Puts an earlier handler on every session signal, and the original back.
struct SessionEndSignals : ::testing::Test {
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
  struct sigaction saved[3]{};
  void SetUp() override {
    struct sigaction sa {};
    sa.sa_handler = earlier_handler;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &saved[i]);
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &saved[i], nullptr);
  }
};

TEST_F(SessionEndSignals, EachSignalArrivesInTheEventLoopInOrder) {
  SessionEnd end;
  ASSERT_TRUE(end.installed());
  QSignalSpy spy(&end, &SessionEnd::requested);
  // Raised before the loop runs: nothing is delivered inside the handler itself.
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_EQ(::raise(SIGHUP), 0);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(spy.count(), 0);
  while (spy.count() < 3) ASSERT_TRUE(spy.wait(10000));
  EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
  EXPECT_EQ(spy.at(1).at(0).toInt(), SIGHUP);
  EXPECT_EQ(spy.at(2).at(0).toInt(), SIGINT);
  EXPECT_STREQ(SessionEnd::SignalName(SIGHUP), "SIGHUP");
}

TEST_F(SessionEndSignals, OneOwnerAtATimeAndTheEarlierHandlersComeBack) {
  {
    SessionEnd first;
    ASSERT_TRUE(first.installed());
    EXPECT_NE(current_handler(SIGTERM), earlier_handler);
    SessionEnd second;
    EXPECT_FALSE(second.installed());
  }
  for (int sig : kSignals) EXPECT_EQ(current_handler(sig), earlier_handler) << sig;
  // Free again once the first is gone; signals outside its list are not touched.
  SessionEnd only_term(nullptr, {SIGTERM});
  EXPECT_TRUE(only_term.installed());
  EXPECT_EQ(current_handler(SIGHUP), earlier_handler);
}

}  // namespace
