// The Qt end of the bridge: posts from other threads arrive on the owner's
// thread in order, and nothing arrives once the receiver is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/post/qtpost.h"

namespace {

int argc = 1;
char arg0[] = "qtpost_test";
char* argv[] = {arg0, nullptr};

QCoreApplication& app() {
  static QCoreApplication a(argc, argv);
  return a;
}

TEST(QtPost, PostsFromAnotherThreadArriveOnTheOwnersThreadInOrder) {
  app();
  QObject owner;
  std::vector<std::uintptr_t> got;
  std::thread::id ran_on;
  plat::QtPostReceiver rx(&owner, [&](const plat::PostedMessage& m) {
    got.push_back(m.wparam);
    ran_on = std::this_thread::get_id();
  });
  std::thread worker([&] {
    for (std::uintptr_t i = 0; i < 100; ++i) EXPECT_TRUE(plat::post_message(rx.handle(), plat::WM_APP, i, 0));
  });
  worker.join();
  EXPECT_TRUE(got.empty());  // queued, never called on the posting thread
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 100u);
  for (std::uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// A post hands over what the worker wrote before it: the handler reads it
// while the worker still runs (no join in between), which the thread checker
// accepts only when the bridge itself orders the two.
TEST(QtPost, WhatTheWorkerWroteBeforeThePostIsTheHandlersToRead) {
  app();
  QObject owner;
  std::vector<int> filled;  // plain data, no lock of its own
  std::size_t seen = 0;
  std::atomic<bool> handled{false};
  plat::QtPostReceiver rx(&owner, [&](const plat::PostedMessage& m) {
    seen = filled.size() + m.wparam;
    handled.store(true);
  });
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) filled.push_back(i);
    EXPECT_TRUE(plat::post_message(rx.handle(), plat::WM_APP, 1, 0));
    while (!handled.load()) std::this_thread::yield();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!handled.load() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!handled.load()) handled.store(true);  // lets the worker end; the check below fails
  worker.join();
  EXPECT_EQ(seen, 1001u);
}

TEST(QtPost, NothingArrivesAfterTheReceiverIsGone) {
  app();
  QObject owner;
  int calls = 0;
  plat::WindowHandle h;
  {
    plat::QtPostReceiver rx(&owner, [&](const plat::PostedMessage&) { ++calls; });
    h = rx.handle();
    EXPECT_TRUE(plat::post_message(h, plat::WM_APP, 1, 0));  // queued before the end
  }
  EXPECT_FALSE(plat::post_message(h, plat::WM_APP, 2, 0));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

}  // namespace
