// sync - IRQL and spin locks.
//
// The IRQL is kept per thread, so code that checks it sees what it would see
// in the kernel. A spin lock is a real lock: it holds the owner's token, so a
// second acquire by the same thread (a sure deadlock on the machine) stops
// the process instead of hanging it, and a release by another thread does too.
// A waiter spins briefly and then yields, because the "processor" holding the
// lock is a host thread that may have been scheduled out.
#include "platform/nt/internal.h"

#include <sched.h>

#include <memory>
#include <mutex>
#include <vector>

namespace nt::detail {

namespace {
thread_local KIRQL tl_irql = PASSIVE_LEVEL;
thread_local char tl_token;  // its address names the thread

ULONG_PTR my_token() { return reinterpret_cast<ULONG_PTR>(&tl_token); }
}  // namespace

KIRQL& thread_irql() { return tl_irql; }

void acquire_raw(PKSPIN_LOCK lock) {
  const ULONG_PTR me = my_token();
  if (__atomic_load_n(lock, __ATOMIC_RELAXED) == me) bugcheck("spin lock acquired twice by one thread");
  for (unsigned spins = 0;; ++spins) {
    ULONG_PTR expected = 0;
    if (__atomic_compare_exchange_n(lock, &expected, me, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
    if (spins >= 64) sched_yield();
    else __builtin_ia32_pause();
  }
}

void release_raw(PKSPIN_LOCK lock) {
  if (__atomic_load_n(lock, __ATOMIC_RELAXED) != my_token())
    bugcheck("spin lock released by a thread that does not hold it");
  __atomic_store_n(lock, ULONG_PTR{0}, __ATOMIC_RELEASE);
}

}  // namespace nt::detail

using namespace nt::detail;

extern "C" KIRQL KeGetCurrentIrql(void) { return tl_irql; }

extern "C" void KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql) {
  if (new_irql < tl_irql) bugcheck("KeRaiseIrql: new IRQL below the current one");
  *old_irql = tl_irql;
  tl_irql = new_irql;
}

extern "C" void KeLowerIrql(KIRQL new_irql) {
  if (new_irql > tl_irql) bugcheck("KeLowerIrql: new IRQL above the current one");
  tl_irql = new_irql;
}

extern "C" void KeInitializeSpinLock(PKSPIN_LOCK lock) { __atomic_store_n(lock, ULONG_PTR{0}, __ATOMIC_RELEASE); }

extern "C" void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql) {
  if (tl_irql > DISPATCH_LEVEL) bugcheck("KeAcquireSpinLock above DISPATCH_LEVEL");
  KIRQL old = tl_irql;
  tl_irql = DISPATCH_LEVEL;
  acquire_raw(lock);
  *old_irql = old;
}

extern "C" void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql) {
  release_raw(lock);
  tl_irql = new_irql;
}

extern "C" void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) { acquire_raw(lock); }
extern "C" void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) { release_raw(lock); }

namespace {
// Every mutex object also stays listed here: the FAST_MUTEX of a driver
// module that is unloaded goes with the module, and the object must not
// turn into a leak then.
std::mutex g_fast_mutexes_mu;
std::vector<std::unique_ptr<std::mutex>>& fast_mutexes() {
  static auto* list = new std::vector<std::unique_ptr<std::mutex>>;
  return *list;
}
}  // namespace

// The mutex object lives beside the caller's struct, so a FAST_MUTEX in
// static storage needs no destructor; initialising again reuses it.
extern "C" void ExInitializeFastMutex(PFAST_MUTEX mutex) {
  if (!mutex->impl) {
    std::lock_guard lock(g_fast_mutexes_mu);
    mutex->impl = fast_mutexes().emplace_back(std::make_unique<std::mutex>()).get();
  }
  mutex->OldIrql = PASSIVE_LEVEL;
}

extern "C" void ExAcquireFastMutex(PFAST_MUTEX mutex) {
  if (tl_irql > APC_LEVEL) bugcheck("ExAcquireFastMutex above APC_LEVEL");
  static_cast<std::mutex*>(mutex->impl)->lock();
  mutex->OldIrql = tl_irql;
  tl_irql = APC_LEVEL;
}

extern "C" void ExReleaseFastMutex(PFAST_MUTEX mutex) {
  const KIRQL old = mutex->OldIrql;
  static_cast<std::mutex*>(mutex->impl)->unlock();
  tl_irql = old;
}
