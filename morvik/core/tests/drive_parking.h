// drive_parking - stops a back end's drive thread in one of its sleeps once
// a condition holds, until the test lets it go: what the test does while it
// stands lands at the same point of virtual time on every run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

class DriveParking {
 public:
  // The drive thread stops in the first sleep it takes while pred holds.
  void park_when(std::function<bool()> pred) {
    std::lock_guard<std::mutex> lk(m_);
    when_ = std::move(pred);
  }
  bool wait_parked(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, limit, [&] { return parked_; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lk(m_);
      when_ = nullptr;
    }
    cv_.notify_all();
  }
  // Called by the drive thread in its sleep.
  void park_if_asked() {
    std::unique_lock<std::mutex> lk(m_);
    if (!when_ || !when_()) return;
    parked_ = true;
    cv_.notify_all();
    cv_.wait(lk, [&] { return !when_; });
    parked_ = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::function<bool()> when_;
  bool parked_ = false;
};
