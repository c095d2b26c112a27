// zsearch - the worker of the Z origin search.
//
// The tool is lowered onto the Z touch sensor until it touches; the contact Z
// is reported and the tool goes back to where it started. The thread does the
// machine work on a link of its own and reports to the search window only by
// posting WM_NOTIFY_READER (wParam = code, lParam = a Z in micrometres). For
// the pendant step it posts code 2 and waits on an auto-reset event until the
// window, having run the pendant session on the UI thread, lets it go on; so
// only one engine link is open at a time, and a resume that comes before the
// wait is not lost.
//
// Codes: 0 link not opened or session not started, 1 a move or probe failed,
// 2 pendant step, 3 probing, 4 contact found and returning, 5 done, 6 cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/post/post.h"
#include "platform/threads/sync.h"
#include "quorin/machining/gcomm.h"

class TZSearchThread {
 public:
  TZSearchThread(plat::WindowHandle target, bool skip_pendant);
  ~TZSearchThread();  // cancels and waits
  TZSearchThread(const TZSearchThread&) = delete;
  TZSearchThread& operator=(const TZSearchThread&) = delete;

  void Start();
  void Wait();
  bool Finished() const { return thread_.finished(); }
  // Sets the cancel flag, cancels a running motion, and lets a waiting
  // thread go on (to its cancel end).
  void Cancel();
  // Lets the thread go on after the pendant step.
  void Resume();
  double ContactZ() const { return contact_z_; }  // mm, valid after code 5

 private:
  void Execute();
  bool WaitForUser();  // true when cancelled meanwhile
  void Notify(std::uintptr_t code, double z_mm);

  plat::WindowHandle target_;
  bool skip_pendant_;
  std::atomic<bool> cancel_{false};
  plat::Event step_{false, false};
  std::mutex link_m_;
  std::unique_ptr<TGCOMM> link_;
  double contact_z_ = 0;
  plat::Thread thread_;
};

// The worker of the machine reset: emergency stop, alarms cleared and
// automatic zeroing on a link of its own; posts WM_NOTIFY_READER (0, 0) when
// done. The result is true only when every step succeeded.
class TResetThread {
 public:
  explicit TResetThread(plat::WindowHandle target);
  ~TResetThread();
  TResetThread(const TResetThread&) = delete;
  TResetThread& operator=(const TResetThread&) = delete;

  void Start();
  void Wait();
  bool Result() const { return result_.load(); }

 private:
  void Execute();

  plat::WindowHandle target_;
  std::atomic<bool> result_{false};
  plat::Thread thread_;
};
