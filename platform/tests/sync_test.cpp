// Tests of events, semaphores, the suspended-start thread and thread
// priority. Waits that must time out use a few milliseconds only.
#include "platform/threads/sync.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <vector>

using namespace plat;

TEST(Event, AutoResetReleasesOneWaiterAndClears) {
  Event e;
  EXPECT_FALSE(e.wait(0));
  e.set();
  EXPECT_TRUE(e.wait(0));
  EXPECT_FALSE(e.wait(2));  // taken by the first wait
  Event initially(false, true);
  EXPECT_TRUE(initially.wait(0));

  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) waiters.emplace_back([&] {
    if (e.wait(2000)) ++woke;
  });
  e.set();
  while (woke.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(e.wait(5));  // one signal, one waiter
  EXPECT_EQ(woke.load(), 1);
  e.set();  // lets the second waiter go
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 2);
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
  Event e(true);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] {
    if (e.wait()) ++woke;
  });
  e.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 3);
  EXPECT_TRUE(e.wait(0));
  e.reset();
  EXPECT_FALSE(e.wait(1));
}

TEST(Semaphore, BinarySemaphoreReleasedByAnotherThread) {
  Semaphore s(1, 1);
  ASSERT_TRUE(s.acquire());
  EXPECT_FALSE(s.acquire(2));
  std::thread other([&] { EXPECT_TRUE(s.release()); });
  EXPECT_TRUE(s.acquire(5000));
  other.join();
  EXPECT_TRUE(s.release());
  EXPECT_FALSE(s.release());  // beyond the maximum
  EXPECT_EQ(s.count(), 1u);

  Semaphore counted(0, 3);
  EXPECT_FALSE(counted.release(4));
  EXPECT_TRUE(counted.release(3));
  EXPECT_EQ(counted.count(), 3u);
  EXPECT_FALSE(counted.release(0xFFFFFFFFu));  // no wrap-around
}

TEST(Thread, RunsOnlyAfterStartAndStartsOnce) {
  std::atomic<int> runs{0};
  std::atomic<bool> inside_is_current{false};
  Thread* self = nullptr;
  Thread t([&] {
    ++runs;
    inside_is_current = self->is_current();
  });
  self = &t;
  EXPECT_FALSE(t.wait(1));  // never started: no wait
  EXPECT_FALSE(t.started());
  EXPECT_EQ(t.tid(), 0);
  EXPECT_EQ(runs.load(), 0);
  ASSERT_TRUE(t.start());
  EXPECT_NE(t.tid(), 0);
  EXPECT_FALSE(t.start());
  EXPECT_TRUE(t.wait());
  EXPECT_TRUE(t.finished());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(inside_is_current.load());
  EXPECT_FALSE(t.is_current());
}

TEST(Thread, PriorityIsSetOrRefusedWithoutHarm) {
  Event go;
  Thread t([&] { go.wait(5000); });
  EXPECT_FALSE(t.set_priority(ThreadPriority::Lowest));  // not running yet
  ASSERT_TRUE(t.start());
  // Lowering is always allowed.
  ASSERT_TRUE(t.set_priority(ThreadPriority::Lowest));
  errno = 0;
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(t.tid())), 10);
  // Raising may be refused without privilege; either way the thread lives on.
  if (!t.set_priority(ThreadPriority::TimeCritical)) {
    EXPECT_TRUE(errno == EACCES || errno == EPERM);
  }
  go.set();
  EXPECT_TRUE(t.wait(5000));

  std::atomic<bool> ok{false};
  Thread self([&] { ok = set_current_thread_priority(ThreadPriority::BelowNormal); });
  self.start();
  self.wait();
  EXPECT_TRUE(ok.load());
}
