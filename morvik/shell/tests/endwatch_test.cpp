// The session-end watcher of the engine program, without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>

#include "morvik/shell/enginemain.h"

namespace {

// A session end reaches the shut-down once, whether the window thread answers
// it, is stuck in a dialog, or hangs in the shut-down itself.
class EndWatch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(pipe_), 0); }
  void TearDown() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  void Signal(int sig) {
    const unsigned char b = static_cast<unsigned char>(sig);
    ASSERT_EQ(::write(pipe_[1], &b, 1), 1);
  }
  SessionEndWatcher::Actions Record() {
    SessionEndWatcher::Actions a;
    a.ask_loop = [this](int sig) { asked_.set_value(sig); };
    a.shut_down = [this] { ++watcher_shutdowns_; };
    a.end_process = [this] { ended_.set_value(); };
    return a;
  }
  static constexpr std::chrono::milliseconds kShort{50};
  int pipe_[2] = {-1, -1};
  std::promise<int> asked_;
  std::promise<void> ended_;
  std::atomic<int> watcher_shutdowns_{0};
};

TEST_F(EndWatch, TheWindowThreadShutsDownWhenItAnswers) {
  SessionEndWatcher w(pipe_[0], Record(), std::chrono::minutes(10));
  Signal(SIGTERM);
  EXPECT_EQ(asked_.get_future().get(), SIGTERM);
  ASSERT_TRUE(w.ClaimShutDown());
  w.ShutDownDone();
  EXPECT_EQ(watcher_shutdowns_.load(), 0);
}

TEST_F(EndWatch, AStuckWindowThreadIsShutDownByTheWatcher) {
  SessionEndWatcher w(pipe_[0], Record(), kShort);
  Signal(SIGHUP);
  EXPECT_EQ(asked_.get_future().get(), SIGHUP);
  ended_.get_future().get();
  EXPECT_EQ(watcher_shutdowns_.load(), 1);
  // The window thread that comes back later leaves the shut-down alone.
  EXPECT_FALSE(w.ClaimShutDown());
  w.WaitForWatcher();
}

TEST_F(EndWatch, AShutDownThatHangsEndsTheProcess) {
  SessionEndWatcher w(pipe_[0], Record(), kShort);
  Signal(SIGINT);
  asked_.get_future().get();
  ASSERT_TRUE(w.ClaimShutDown());
  ended_.get_future().get();  // no ShutDownDone
  EXPECT_EQ(watcher_shutdowns_.load(), 0);
}

TEST_F(EndWatch, WithoutASignalNothingHappens) {
  std::future<int> asked = asked_.get_future();
  {
    SessionEndWatcher w(pipe_[0], Record(), kShort);
    ASSERT_TRUE(w.ClaimShutDown());  // the exit item ended the loop
    w.ShutDownDone();
  }
  EXPECT_EQ(asked.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(watcher_shutdowns_.load(), 0);
}

}  // namespace
