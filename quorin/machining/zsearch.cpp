// zsearch - the Z origin search and the machine reset on their threads.
#include "quorin/machining/zsearch.h"

#include "quorin/import/dxfread.h"
#include "quorin/machining/postedum.h"

// Runs the origin search and the machine reset as thread bodies that hold their own engine link
// and report by posted messages. The search shares its cancel flag, step event and link pointer
// with the UI thread; the mutex covers publishing, cancelling through and destroying the link,
// while Execute uses it unlocked because nothing else replaces it. The reset has no cancel path
// and passes its outcome through an atomic.
TZSearchThread::TZSearchThread(plat::WindowHandle target, bool skip_pendant)
    : target_(target), skip_pendant_(skip_pendant), thread_([this] { Execute(); }) {}

TZSearchThread::~TZSearchThread() {
  if (thread_.started() && !thread_.finished()) Cancel();
  thread_.wait();
}

void TZSearchThread::Start() { thread_.start(); }
void TZSearchThread::Wait() { thread_.wait(); }

// The flag is set before the event, so a thread woken here from the pendant step already reads it
// as true. With no link yet, the flag alone stops the search at its next check.
void TZSearchThread::Cancel() {
  cancel_.store(true);
  {
    std::lock_guard<std::mutex> lk(link_m_);
    if (link_) link_->RequestCancel();
  }
  step_.set();
}

void TZSearchThread::Resume() { step_.set(); }

bool TZSearchThread::WaitForUser() {
  step_.wait();
  return cancel_.load();
}

void TZSearchThread::Notify(std::uintptr_t code, double z_mm) {
  // A window that is gone never takes the message; nobody waits for it then.
  plat::post_message(target_, WM_NOTIFY_READER, code, MmToPostedUm(z_mm));
}

void TZSearchThread::Execute() {
  {
    std::lock_guard<std::mutex> lk(link_m_);
    link_ = TGCOMM::CreateGComm();
  }
  TGCOMM& g = *link_;
  auto cancel_end = [&] {
    g.EndSession();
    g.Close();
    Notify(6, 0);
  };
  // A motion broken off by Cancel also comes back as a failed call, so the flag is tested first
  // and code 6 is posted instead of 1.
  auto fail_end = [&] {
    if (cancel_.load()) return cancel_end();
    g.EndSession();
    g.Close();
    Notify(1, 0);
  };

  // The steps sit in a lambda called at once, so an early return still reaches the link's
  // destruction below.
  [&] {
    if (!skip_pendant_) {
      Notify(2, 0);
      if (WaitForUser()) return cancel_end();
    }
    Notify(3, 0);
    if (!g.Open()) return Notify(0, 0);
    if (!g.StartSession()) {
      g.Close();
      return Notify(0, 0);
    }
    double x = 0, y = 0, z = 0, a = 0;
    if (!g.GetPosition(x, y, z, a)) return fail_end();
    // Kept before the probe moves Z: from 5.0 with contact at 12.345, codes 4 and 5 carry 12345
    // and the return move goes to 5.0.
    const double start_z = z;
    if (cancel_.load()) return cancel_end();
    double tx = 0, ty = 0, tz = 0, ta = 0;
    if (!g.TouchProbe(2, 1, 0, false, 0.0) || !g.GetTouchPosition(tx, ty, tz, ta)) return fail_end();
    contact_z_ = tz;
    if (cancel_.load()) return cancel_end();
    Notify(4, tz);
    if (!g.MoveZ(start_z)) return fail_end();
    if (cancel_.load()) return cancel_end();
    g.ClearAlarm();
    Notify(5, tz);
    g.EndSession();
    g.Close();
  }();

  // Cancel may be calling through the link at this moment; under the lock it finishes first or
  // finds a null pointer.
  std::lock_guard<std::mutex> lk(link_m_);
  link_.reset();
}

TResetThread::TResetThread(plat::WindowHandle target)
    : target_(target), thread_([this] { Execute(); }) {}

TResetThread::~TResetThread() { thread_.wait(); }

void TResetThread::Start() { thread_.start(); }
void TResetThread::Wait() { thread_.wait(); }

void TResetThread::Execute() {
  std::unique_ptr<TGCOMM> g = TGCOMM::CreateGComm();
  // Every step must succeed: a reset that never reached the engine is no reset.
  bool ok = g->Open();
  ok = ok && g->StartSession();
  ok = ok && g->ResetAndAutoZero();
  // Called even after a failed step, which && would have skipped.
  if (!g->EndSession()) ok = false;
  g->Close();
  g.reset();
  // Stored before the post, so a window handling the message reads the final result.
  result_.store(ok);
  plat::post_message(target_, WM_NOTIFY_READER, 0, 0);
}
