// trazelwrap - the conversion library wrappers; see trazelwrap.h.
#include "quorin/import/trazelwrap.h"

#include <chrono>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- source

TTRAZELSRC::TTRAZELSRC() : handle_(Trazel_CreateSrc()) {
  if (!handle_) throw std::bad_alloc();
}
TTRAZELSRC::~TTRAZELSRC() { Trazel_DeleteSrc(handle_); }
void TTRAZELSRC::Clear() { Trazel_SrcClear(handle_); }
bool TTRAZELSRC::AddItem(const PCBITEMREC& record) {
  // The library gets a pointer to a copy, so the caller's const record cannot change.
  PCBITEMREC copy = record;
  return Trazel_SrcAddItem(handle_, &copy);
}
bool TTRAZELSRC::GetItem(int index, PCBITEMREC& record) const { return Trazel_SrcGetItem(handle_, index, &record); }
int TTRAZELSRC::GetCount() const { return Trazel_SrcGetCount(handle_); }

// ---------------------------------------------------------------- destination

TTRAZELDST::TTRAZELDST() : handle_(Trazel_CreateDst()) {
  if (!handle_) throw std::bad_alloc();
}
TTRAZELDST::~TTRAZELDST() { Trazel_DeleteDst(handle_); }
void TTRAZELDST::Clear() { Trazel_DstClear(handle_); }
bool TTRAZELDST::GetItem(int index, FIGUREITEMREC& record) const {
  FIGUREITEMREC r;
  std::memset(&r, 0, sizeof r);
  if (!Trazel_DstGetItem(handle_, index, &r)) return false;
  // Assigned only on success; a refused index leaves the caller's record as it was.
  record = r;
  return true;
}
int TTRAZELDST::GetCount() const { return Trazel_DstGetCount(handle_); }

// ---------------------------------------------------------------- converter

TTRAZEL::TTRAZEL() : conv_(Trazel_ConvertCreate(kTileSize)) {
  if (!conv_) throw std::bad_alloc();
  // Started only once conv_ is known to exist, because Execute uses it without a check.
  thread_.start();
}

TTRAZEL::~TTRAZEL() {
  {
    std::unique_lock<std::mutex> lock(m_);
    // Set before the cancel, which can release the mutex while it waits: the worker then leaves
    // its loop instead of taking another run.
    terminate_ = true;
    CancelLocked(lock);
  }
  cv_.notify_all();
  thread_.wait();
  // Only after the thread has ended, since Execute may be inside a conversion on conv_ until then.
  Trazel_ConvertDelete(conv_);
}

void TTRAZEL::Start(TRAZELDST destination, TRAZELSRC source, std::int32_t toolwidth) {
  {
    std::unique_lock<std::mutex> lock(m_);
    CancelLocked(lock);
    // Tested after CancelLocked, whose wait can let the destructor in.
    if (terminate_) return;
    dst_ = destination;
    src_ = source;
    width_ = toolwidth;
    // CancelLocked sets this flag even when idle; left set, the new run would be reported as
    // cancelled.
    cancelled_ = false;
    state_ = State::Pending;
  }
  cv_.notify_all();
}

void TTRAZEL::Cancel() {
  std::unique_lock<std::mutex> lock(m_);
  CancelLocked(lock);
}

// The caller holds m_ through lock. The mutex may be released and retaken here, so state read
// before the call can be out of date afterwards.
void TTRAZEL::CancelLocked(std::unique_lock<std::mutex>& lock) {
  if (state_ == State::Pending) {  // never began: nothing was appended
    // result_ is not touched, so LastResult still describes the last conversion that ran.
    state_ = State::Idle;
    lastcancelled_ = true;
    cv_.notify_all();
    return;
  }
  cancelled_ = true;
  while (state_ == State::Running) {
    Trazel_ConvertCancel(conv_);
    // Waiting releases m_, which Execute needs to store its result and set Idle. A wake-up with
    // the run still going repeats the cancel.
    cv_.wait_for(lock, std::chrono::milliseconds(kCancelPollMs));
  }
}

void TTRAZEL::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [this] { return state_ == State::Idle; });
}

bool TTRAZEL::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_);
  return state_ != State::Idle;
}

int TTRAZEL::GetProgress() const {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (state_ == State::Pending) return 0;  // the library still shows the last run's
  }
  return Trazel_ConvertProgress(conv_);
}

bool TTRAZEL::LastResult() const {
  std::lock_guard<std::mutex> lock(m_);
  return result_;
}

bool TTRAZEL::LastCancelled() const {
  std::lock_guard<std::mutex> lock(m_);
  return lastcancelled_;
}

void TTRAZEL::Execute() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return terminate_ || state_ == State::Pending; });
    if (terminate_) return;
    state_ = State::Running;
    const TRAZELDST dst = dst_;
    const TRAZELSRC src = src_;
    const std::int32_t width = width_;
    // Unlocked for the whole conversion; otherwise IsRunning, Cancel and Start would block until
    // it ended.
    lock.unlock();
    const bool ok = Trazel_Convert(conv_, dst, src, width);
    lock.lock();
    result_ = ok;
    // Read after relocking, so a cancel that arrives just as the conversion finishes still counts.
    lastcancelled_ = cancelled_;
    state_ = State::Idle;
    // Wakes all, because WaitIdle and CancelLocked callers wait on the same condition variable as
    // the worker.
    cv_.notify_all();
  }
}
