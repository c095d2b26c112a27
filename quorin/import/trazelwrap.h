// trazelwrap - the operator program's only way into the conversion library.
//
// TTRAZELSRC and TTRAZELDST own a source and a destination handle. TTRAZEL is
// a long-lived worker around one converter (tiles of 1 mm): Start hands it a
// destination, a source and a tool width and wakes it; it runs one
// conversion and goes back to waiting.
//
// The library's own running flag is false until the woken thread has entered
// the conversion, so it cannot tell the main thread whether the destination
// is still being written. The worker keeps its own state instead (idle,
// pending, running), set by Start before the thread wakes: IsRunning is true
// from Start until the conversion has returned, and Cancel drops a pending
// run or cancels a running one and waits for it. The library clears its
// cancel flag when a conversion begins, so a running cancel is repeated every
// 100 ms until the run has ended.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/threads/sync.h"
#include "trazel/trazel.h"

class TTRAZELSRC {
 public:
  TTRAZELSRC();
  ~TTRAZELSRC();
  TTRAZELSRC(const TTRAZELSRC&) = delete;
  TTRAZELSRC& operator=(const TTRAZELSRC&) = delete;

  void Clear();
  // False when the library refuses the record (type, width or coordinates).
  bool AddItem(const PCBITEMREC& record);
  bool GetItem(int index, PCBITEMREC& record) const;
  int GetCount() const;
  TRAZELSRC Handle() const noexcept { return handle_; }

 private:
  TRAZELSRC handle_;
};

class TTRAZELDST {
 public:
  TTRAZELDST();
  ~TTRAZELDST();
  TTRAZELDST(const TTRAZELDST&) = delete;
  TTRAZELDST& operator=(const TTRAZELDST&) = delete;

  void Clear();
  // The library writes only the first 20 bytes of a line: the rest of the
  // record is zeroed first, so no stale bytes reach the caller.
  bool GetItem(int index, FIGUREITEMREC& record) const;
  int GetCount() const;
  TRAZELDST Handle() const noexcept { return handle_; }

 private:
  TRAZELDST handle_;
};

class TTRAZEL {
 public:
  static constexpr std::int32_t kTileSize = 1000;       // um
  static constexpr std::uint32_t kCancelPollMs = 100;  // cancel repeated while the run goes on

  // The converter is created and the thread started; it waits for Start.
  TTRAZEL();
  // Cancels and waits for a run, ends the thread, deletes the converter.
  ~TTRAZEL();
  TTRAZEL(const TTRAZEL&) = delete;
  TTRAZEL& operator=(const TTRAZEL&) = delete;

  // Cancels any pending or running conversion and waits for it, then stores
  // the handles and the width and wakes the thread. IsRunning is true when
  // this returns.
  void Start(TRAZELDST destination, TRAZELSRC source, std::int32_t toolwidth);
  // Drops a pending conversion or cancels a running one; returns when no
  // conversion runs.
  void Cancel();
  // From Start until the conversion has returned.
  bool IsRunning() const;
  // Returns when no conversion is pending or running.
  void WaitIdle();
  int GetProgress() const;
  // The result of the last conversion that ran: false when the library
  // refused it (a tool width or board it cannot convert) or ran out of
  // memory; a cancelled run counts as true, as the library reports it.
  bool LastResult() const;
  // Whether the last conversion was asked to stop (by Cancel or a new Start).
  bool LastCancelled() const;

  TRAZELCONV Converter() const noexcept { return conv_; }

 private:
  enum class State { Idle, Pending, Running };
  void Execute();
  void CancelLocked(std::unique_lock<std::mutex>& lock);

  TRAZELCONV conv_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  State state_ = State::Idle;
  bool terminate_ = false;
  bool cancelled_ = false;  // the current or last run was asked to stop
  bool result_ = true;
  bool lastcancelled_ = false;
  TRAZELDST dst_ = nullptr;
  TRAZELSRC src_ = nullptr;
  std::int32_t width_ = 0;
  plat::Thread thread_{[this] { Execute(); }};  // last: stops before the rest goes
};
