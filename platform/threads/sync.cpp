// sync - events, semaphores and threads on the standard library, and thread
// priority through setpriority on the thread's kernel id.
#include "platform/threads/sync.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace plat {
namespace {

// Waits on cv until pred holds or timeout_ms has passed.
template <class Pred>
bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t timeout_ms,
              Pred pred) {
  if (timeout_ms == WAIT_INFINITE) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
}

int current_tid() { return static_cast<int>(::syscall(SYS_gettid)); }

bool set_priority_of(int tid, ThreadPriority p) {
  errno = 0;
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_of(p)) == 0;
}

}  // namespace

// Notifies under the lock: a waiter that owns the event may destroy it as
// soon as it returns, which it cannot do before set() lets go of the lock.
void Event::set() {
  std::lock_guard<std::mutex> lock(m_);
  set_ = true;
  if (manual_) cv_.notify_all();
  else cv_.notify_one();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(m_);
  set_ = false;
}

bool Event::wait(std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(m_);
  if (!wait_for(cv_, lock, timeout_ms, [this] { return set_; })) return false;
  if (!manual_) set_ = false;
  return true;
}

bool Event::is_set() const {
  std::lock_guard<std::mutex> lock(m_);
  return set_;
}

bool Semaphore::acquire(std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(m_);
  if (!wait_for(cv_, lock, timeout_ms, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

bool Semaphore::release(std::uint32_t n) {
  std::lock_guard<std::mutex> lock(m_);
  if (n > max_ || count_ > max_ - n) return false;
  count_ += n;
  if (n == 1) cv_.notify_one();
  else cv_.notify_all();
  return true;
}

std::uint32_t Semaphore::count() const {
  std::lock_guard<std::mutex> lock(m_);
  return count_;
}

int nice_of(ThreadPriority p) {
  switch (p) {
    case ThreadPriority::Idle: return 19;
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::BelowNormal: return 5;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::AboveNormal: return -5;
    case ThreadPriority::Highest: return -10;
    case ThreadPriority::TimeCritical: return -20;
  }
  return 0;
}

bool set_current_thread_priority(ThreadPriority p) { return set_priority_of(current_tid(), p); }

Thread::~Thread() {
  if (thread_.joinable()) thread_.join();
}

bool Thread::start() {
  bool first = false;
  std::call_once(start_once_, [&] {
    first = true;
    auto tid_known = std::make_shared<Event>(true, false);
    thread_ = std::thread([this, tid_known] {
      tid_.store(current_tid());
      tid_known->set();
      if (body_) body_();
      done_.set();
    });
    tid_known->wait();  // so tid() and set_priority work as soon as start returns
    started_.store(true);
  });
  return first;
}

bool Thread::wait(std::uint32_t timeout_ms) {
  if (!started()) return false;
  return done_.wait(timeout_ms);
}

bool Thread::is_current() const { return tid_.load() != 0 && tid_.load() == current_tid(); }

bool Thread::set_priority(ThreadPriority p) {
  int tid = tid_.load();
  if (tid == 0) {
    errno = ESRCH;
    return false;
  }
  return set_priority_of(tid, p);
}

}  // namespace plat
