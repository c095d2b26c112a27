// sync - events, semaphores, a thread object and thread priority.
//
// The engine was written against Windows synchronisation: auto- and
// manual-reset events, counted semaphores that any thread may release (the
// motion core's locks are binary semaphores taken by one thread and released
// by another, which a mutex does not allow), threads created suspended and
// started once, and per-thread priorities. These are that contract on
// std::mutex and std::condition_variable. Waits are in real milliseconds
// (steady clock); callers with long time-outs take the time-out as a
// parameter so tests can pass a short one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

constexpr std::uint32_t WAIT_INFINITE = 0xFFFFFFFFu;

class Event {
 public:
  // manual_reset: stays set until reset() and releases every waiter;
  // otherwise one waiter takes the signal and the event clears itself.
  explicit Event(bool manual_reset = false, bool initially_set = false)
      : manual_(manual_reset), set_(initially_set) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when signalled within timeout_ms (WAIT_INFINITE waits for ever).
  bool wait(std::uint32_t timeout_ms = WAIT_INFINITE);
  bool is_set() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  const bool manual_;
  bool set_;
};

// release() notifies under the lock for the same reason as Event::set.
class Semaphore {
 public:
  Semaphore(std::uint32_t initial, std::uint32_t maximum) : count_(initial), max_(maximum) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // True when a count was taken within timeout_ms.
  bool acquire(std::uint32_t timeout_ms = WAIT_INFINITE);
  // False, count unchanged, when the release would pass the maximum.
  bool release(std::uint32_t n = 1);
  std::uint32_t count() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::uint32_t count_;
  const std::uint32_t max_;
};

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

// The nice value a priority maps to (19 .. -20).
int nice_of(ThreadPriority p);

// Sets the priority of the calling thread through setpriority. Raising it
// needs the right to do so; a refusal returns false with errno set, and the
// thread keeps running at its old priority.
bool set_current_thread_priority(ThreadPriority p);

// A thread created suspended: the body runs only after start(), which
// succeeds once. The destructor waits for a started body to end (it never
// detaches or kills it), so a body must watch its own stop flag.
class Thread {
 public:
  explicit Thread(std::function<void()> body) : body_(std::move(body)) {}
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool start();
  // Waits for the body to end; true when it ended within timeout_ms. False
  // at once for a thread that was never started.
  bool wait(std::uint32_t timeout_ms = WAIT_INFINITE);
  bool started() const { return started_.load(); }
  bool finished() const { return done_.is_set(); }
  bool is_current() const;  // called from inside the body
  // The kernel thread id once started (0 before).
  int tid() const { return tid_.load(); }
  // setpriority on the running thread; false before start or when refused.
  bool set_priority(ThreadPriority p);

 private:
  std::function<void()> body_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<int> tid_{0};
  Event done_{true, false};
  std::once_flag start_once_;
};

}  // namespace plat
