// Tests of the message bridge: delivery in order, drops to a closed window,
// and no delivery after unregister returns while other threads post.
#include "platform/post/post.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace plat;

TEST(Post, DeliversInOrderAndDropsWhenWindowIsGone) {
  WindowHandle gone;
  {
    RecordingWindow w;
    EXPECT_NE(w.handle(), 0u);
    EXPECT_TRUE(window_exists(w.handle()));
    EXPECT_TRUE(post_message(w.handle(), WM_APP + 15, 1, 0));
    EXPECT_TRUE(post_message(w.handle(), WM_APP + 15, 2, -1));
    auto all = w.recorder().take_all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].message, 0x800Fu);
    EXPECT_EQ(all[0].wparam, 1u);
    EXPECT_EQ(all[1].lparam, -1);
    EXPECT_EQ(all[1].window, w.handle());
    gone = w.handle();
  }
  EXPECT_FALSE(window_exists(gone));
  EXPECT_FALSE(post_message(gone, WM_APP, 0, 0));
  EXPECT_FALSE(post_message(0, WM_APP, 0, 0));
  RecordingWindow next;
  EXPECT_NE(next.handle(), gone);  // handles are not reused
}

TEST(Post, NextWaitsForAMessageFromAnotherThread) {
  RecordingWindow w;
  EXPECT_FALSE(w.recorder().next(1).has_value());
  std::thread poster([&] { post_message(w.handle(), WM_APP + 21, 0, 42); });
  auto m = w.recorder().next(5000);
  poster.join();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->lparam, 42);
}

namespace {
// Counts deliveries and fails the test if one arrives after it was closed.
class ClosingTarget : public PostTarget {
 public:
  void deliver(const PostedMessage&) override {
    EXPECT_FALSE(closed.load());
    ++count;
  }
  std::atomic<bool> closed{false};
  std::atomic<int> count{0};
};
}  // namespace

TEST(Post, NoDeliveryAfterUnregisterReturns) {
  ClosingTarget t;
  WindowHandle h = register_window(&t);
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int i = 0; i < 3; ++i) posters.emplace_back([&] {
    while (!stop.load()) post_message(h, WM_APP, 0, 0);
  });
  while (t.count.load() < 100) std::this_thread::yield();
  unregister_window(h);
  t.closed = true;
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  stop = true;
  for (auto& p : posters) p.join();
}
