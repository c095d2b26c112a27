// hal - interrupt vectors and objects, affinity, port I/O, on the PC model.
//
// An interrupt object is a handler connected at its vector in the PC model.
// When the interrupt arrives, the handler runs on the delivering thread (the
// tick thread in real time, the test's thread in virtual time) with the
// model's interrupt flag clear; it takes the object's spin lock and raises
// the thread's IRQL before calling the service routine, so
// KeSynchronizeExecution, which clears the flag and takes the same lock,
// excludes the routine as it does on the machine.
#include "platform/nt/internal.h"

#include "platform/pc/pc.h"

#include <dlfcn.h>

#include <cstdio>
#include <set>

struct KINTERRUPT {
  PKSERVICE_ROUTINE routine;
  PVOID context;
  KSPIN_LOCK own_lock;
  PKSPIN_LOCK lock;
  ULONG vector;
  KIRQL synchronize_irql;
};

namespace nt::detail {
namespace {

std::mutex g_int_mu;
std::set<PKINTERRUPT> g_ints;

bool trampoline(void* p) {
  auto* i = static_cast<PKINTERRUPT>(p);
  KIRQL& irql = thread_irql();
  const KIRQL old = irql;
  irql = i->synchronize_irql;
  acquire_raw(i->lock);
  BOOLEAN claimed = i->routine(i, i->context);
  release_raw(i->lock);
  irql = old;
  return claimed != FALSE;
}

bool known(PKINTERRUPT i) {
  std::lock_guard lock(g_int_mu);
  return g_ints.count(i) != 0;
}

}  // namespace

void disconnect_interrupts_of(const void* module_base) {
  std::vector<PKINTERRUPT> left;
  {
    std::lock_guard lock(g_int_mu);
    for (auto* i : g_ints) {
      Dl_info info{};
      if (::dladdr(reinterpret_cast<void*>(i->routine), &info) && info.dli_fbase == module_base) left.push_back(i);
    }
  }
  for (auto* i : left) {
    std::fprintf(stderr, "nt: a driver left its interrupt on vector 0x%X connected at unload; disconnected\n",
                 static_cast<unsigned>(i->vector));
    IoDisconnectInterrupt(i);
  }
}

}  // namespace nt::detail

using namespace nt::detail;
using nt::test::Fault;

extern "C" KAFFINITY KeQueryActiveProcessors(void) { return (KAFFINITY{1} << pc::config().processors) - 1; }

extern "C" ULONG KeGetCurrentProcessorNumber(void) {
  return pc::config().processors >= 2 && pc::thread_affinity() != 1 ? 1 : 0;
}

extern "C" void KeSetSystemAffinityThread(KAFFINITY affinity) {
  pc::set_thread_affinity(static_cast<std::uint32_t>(affinity));
}

extern "C" void KeRevertToUserAffinityThread(void) { pc::set_thread_affinity(0); }

extern "C" UCHAR READ_PORT_UCHAR(PUCHAR port) {
  return pc::inb(static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(port)));
}

extern "C" void WRITE_PORT_UCHAR(PUCHAR port, UCHAR value) {
  pc::outb(static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(port)), value);
}

extern "C" void _disable(void) { pc::cli(); }
extern "C" void _enable(void) { pc::sti(); }
extern "C" ULONGLONG __readmsr(ULONG index) { return pc::read_msr(index); }
extern "C" void __sidt(void* idtr) { pc::sidt(static_cast<pc::IdtRegister*>(idtr)); }

extern "C" ULONG HalGetInterruptVector(INTERFACE_TYPE bus, ULONG, ULONG level, ULONG, PKIRQL irql,
                                       PKAFFINITY affinity) {
  *irql = 0;
  *affinity = 0;
  if (take_fault(Fault::InterruptVector, 1)) return 0;
  if ((bus != Isa && bus != Internal) || level > 15) return 0;
  *irql = static_cast<KIRQL>(PROFILE_LEVEL - level);
  *affinity = KeQueryActiveProcessors();
  return pc::isa_irq_vector(level);
}

extern "C" NTSTATUS IoConnectInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, PVOID context,
                                       PKSPIN_LOCK spin_lock, ULONG vector, KIRQL irql, KIRQL synchronize_irql,
                                       KINTERRUPT_MODE, BOOLEAN, KAFFINITY, BOOLEAN) {
  if (auto code = take_fault(Fault::ConnectInterrupt, static_cast<std::uint32_t>(STATUS_INSUFFICIENT_RESOURCES)))
    return static_cast<NTSTATUS>(code);
  if (!interrupt || !routine || vector == 0 || vector > 255 || synchronize_irql < irql)
    return STATUS_INVALID_PARAMETER;
  *interrupt = nullptr;
  auto* i = new KINTERRUPT{routine, context, 0, nullptr, vector, synchronize_irql};
  i->lock = spin_lock ? spin_lock : &i->own_lock;
  {
    std::lock_guard lock(g_int_mu);
    g_ints.insert(i);
  }
  if (!pc::connect_vector(static_cast<std::uint8_t>(vector), trampoline, i)) {
    std::lock_guard lock(g_int_mu);
    g_ints.erase(i);
    delete i;
    return STATUS_INVALID_PARAMETER;  // the vector is taken and not shared
  }
  *interrupt = i;
  return STATUS_SUCCESS;
}

extern "C" void IoDisconnectInterrupt(PKINTERRUPT interrupt) {
  if (!known(interrupt)) bugcheck("IoDisconnectInterrupt: not a connected interrupt object");
  pc::disconnect_vector(static_cast<std::uint8_t>(interrupt->vector));  // waits for a running routine
  {
    std::lock_guard lock(g_int_mu);
    g_ints.erase(interrupt);
  }
  delete interrupt;
}

extern "C" BOOLEAN KeSynchronizeExecution(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE routine, PVOID context) {
  if (!known(interrupt)) bugcheck("KeSynchronizeExecution: not a connected interrupt object");
  const bool masked_here = pc::interrupts_enabled() && !pc::in_interrupt();
  if (masked_here) pc::cli();
  KIRQL& irql = thread_irql();
  const KIRQL old = irql;
  if (interrupt->synchronize_irql > irql) irql = interrupt->synchronize_irql;
  acquire_raw(interrupt->lock);
  BOOLEAN r = routine(context);
  release_raw(interrupt->lock);
  irql = old;
  if (masked_here) pc::sti();
  return r;
}

namespace nt::test {

std::size_t connected_interrupts() {
  std::lock_guard lock(g_int_mu);
  return g_ints.size();
}

}  // namespace nt::test
