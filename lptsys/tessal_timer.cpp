// tessal_timer - the stream's tick: channel 0 of the 8254 reprogrammed to N
// kHz, and the two ways of taking its interrupt.
//
// With the local APIC enabled the driver connects an ordinary interrupt
// object to the timer's ISA interrupt; the system clock has its own source
// then. Under the legacy controllers the timer is the system clock, so the
// driver puts a stub of its own into processor 0's gate 0x30, keeps the
// system's gate at 0xFE and passes every N-th tick on to it: the system
// clock keeps its 1 ms period while the port is served N times as often.
// The hook is installed and removed on processor 0 with interrupts off, and
// every failure of START leaves the timer, the gate and the pool as they were.
#include "lptsys/tessal.h"

namespace tessal {
namespace {

PUCHAR port(USHORT p) { return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(p)); }

void ProgramTimer(ULONG divisor) {
  WRITE_PORT_UCHAR(port(0x43), 0x34);  // channel 0, low then high byte, rate generator, binary
  WRITE_PORT_UCHAR(port(0x40), static_cast<UCHAR>(divisor & 0xFF));
  WRITE_PORT_UCHAR(port(0x40), static_cast<UCHAR>((divisor >> 8) & 0xFF));
}

void ReadIdtRegister(pc::IdtRegister* idtr) {
  __sidt(idtr);
  TESSAL_LOG("IDT base address = %04x%04x, limit = %04X\n", static_cast<unsigned>((idtr->base >> 16) & 0xFFFF),
             static_cast<unsigned>(idtr->base & 0xFFFF), static_cast<unsigned>(idtr->limit));
}

// The caller runs on processor 0: only its table is the one the timer uses.
void ReadIdtGate(UCHAR vector, pc::IdtGate* gate) {
  pc::IdtRegister idtr;
  ReadIdtRegister(&idtr);
  ReadIdtRegister(&idtr);
  TESSAL_LOG("read IDT table %d\n", vector);
  RtlCopyMemory(gate, reinterpret_cast<const UCHAR*>(idtr.base) + vector * 8, 8);
  TESSAL_LOG("vector %d = flag : %04x, segment = %04x, address= %04x%04x\n", vector, gate->attribute, gate->selector,
             gate->offset_high, gate->offset_low);
}

void WriteIdtGate(UCHAR vector, const pc::IdtGate* gate) {
  pc::IdtRegister idtr;
  ReadIdtRegister(&idtr);
  ReadIdtRegister(&idtr);
  TESSAL_LOG("write IDT table %d <= flag : %04x, segment = %04x, address= %04x%04x\n", vector, gate->attribute,
             gate->selector, gate->offset_high, gate->offset_low);
  RtlCopyMemory(reinterpret_cast<UCHAR*>(idtr.base) + vector * 8, gate, 8);
}

// Entered straight from gate 0x30 on every timer tick while hooked.
void IdtTimerStub(void*) {
  // The segment loads of the first platform's stub (g_driver.timer.stub_ds and the
  // others) have no counterpart here: the entry runs with the thread's own.
  TimerState& t = g_driver.timer;
  if (t.streaming) {
    KeAcquireSpinLockAtDpcLevel(&g_lock);
    StreamStep();
    ++t.tick_count;
    KeReleaseSpinLockFromDpcLevel(&g_lock);
    ProgramTimer(t.divisor);  // so the system cannot move it away from N kHz
  }
  if (++t.chain_count >= static_cast<LONG>(t.division)) {
    t.chain_count = 0;
    pc::software_interrupt(kSystemClockCopy);  // the system clock acknowledges itself
  } else {
    WRITE_PORT_UCHAR(port(0xA0), 0x20);
    WRITE_PORT_UCHAR(port(0x20), 0x20);
  }
}

// Runs with g_lock held: it was handed to IoConnectInterrupt.
BOOLEAN StreamIsr(PKINTERRUPT, PVOID) {
  StreamStep();
  ++g_driver.timer.tick_count;
  return TRUE;
}

NTSTATUS HookTimerVector() {
  TimerState& t = g_driver.timer;
  TESSAL_LOG("PIT interrupt hook start\n");
  KeSetSystemAffinityThread(1);
  _disable();
  t.divisor = TimerDivisor(t.division);
  t.chain_count = 0;
  t.streaming = 1;
  ProgramTimer(t.divisor);

  ReadIdtGate(kClockVector, &t.saved_gate);
  WriteIdtGate(kSystemClockCopy, &t.saved_gate);

  t.new_gate.offset_low = static_cast<USHORT>(t.stub_address & 0xFFFF);
  t.new_gate.offset_high = static_cast<USHORT>(t.stub_address >> 16);
  t.new_gate.selector = pc::read_cs();
  t.new_gate.attribute = kGateAttribute;
  WriteIdtGate(kClockVector, &t.new_gate);

  t.stub_ds = pc::read_ds();
  t.stub_es = pc::read_es();
  t.stub_fs = pc::read_fs();
  _enable();
  KeRevertToUserAffinityThread();
  t.tick_rate_hz = t.divisor ? kPitClockHz / t.divisor : 0;
  return STATUS_SUCCESS;
}

NTSTATUS UnhookTimerVector() {
  TimerState& t = g_driver.timer;
  KeSetSystemAffinityThread(1);
  _disable();
  t.division = 1;
  t.divisor = kSystemDivisor / 1;
  t.streaming = 0;
  WriteIdtGate(kClockVector, &t.saved_gate);
  ProgramTimer(t.divisor);
  ProgramTimer(t.divisor);
  _enable();
  KeRevertToUserAffinityThread();
  TESSAL_LOG("PIT interrupt hook end\n");
  return STATUS_SUCCESS;
}

NTSTATUS ConnectTimerInterrupt() {
  TimerState& t = g_driver.timer;
  TESSAL_LOG("PIT interrupt connect\n");
  t.divisor = TimerDivisor(t.division);
  t.chain_count = 0;
  t.streaming = 1;
  TESSAL_LOG("setup PIT period\n");
  ProgramTimer(t.divisor);

  TESSAL_LOG("HalGetInterruptVector() call\n");
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  const ULONG vector = HalGetInterruptVector(Isa, 0, 0, 0, &irql, &affinity);
  TESSAL_LOG("Mapped Vector = %d\n", static_cast<int>(vector));
  TESSAL_LOG("Irql = 0x%08X\n", static_cast<unsigned>(irql));
  TESSAL_LOG("Affinity = 0x%08X\n", static_cast<unsigned>(affinity));
  if (vector == 0) TESSAL_LOG("HalGetInterruptVector failed\n");

  TESSAL_LOG("IoConnectInterrupt() call\n");
  // The tick's own lock serves as the interrupt's: the ISR then runs under
  // the lock every handler takes, on whichever processor it arrives.
  NTSTATUS status = IoConnectInterrupt(&t.interrupt, StreamIsr, nullptr, &g_lock, vector, irql, irql, Latched,
                                       FALSE, affinity, FALSE);
  if (!NT_SUCCESS(status)) {
    TESSAL_LOG("IoConnectInterrupt failed\n");
    t.interrupt = nullptr;
    t.streaming = 0;
    t.divisor = kSystemDivisor;
    ProgramTimer(t.divisor);
    return status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS DisconnectTimerInterrupt() {
  TimerState& t = g_driver.timer;
  TESSAL_LOG("IoDisconnectInterrupt() call\n");
  if (t.interrupt) IoDisconnectInterrupt(t.interrupt);  // waits for a running ISR
  t.interrupt = nullptr;
  TESSAL_LOG("PIT interrupt disconnect\n");
  return STATUS_SUCCESS;
}

}  // namespace

ULONG TimerDivisor(ULONG division_khz) {
  return (division_khz * 500 + kPitClockHz) / (division_khz * 1000);
}

bool IsApicEnabled() {
  const ULONGLONG base = __readmsr(0x1B);
  TESSAL_LOG("IA32_APIC_BASE_MSR = %08x\n", static_cast<unsigned>(base & 0xFFFFFFFFu));
  if (base & 0x800) {
    TESSAL_LOG("APIC is enable\n");
    return true;
  }
  TESSAL_LOG("APIC is disable\n");
  return false;
}

void RegisterStub() { g_driver.timer.stub_address = pc::register_entry(IdtTimerStub, nullptr); }

void UnregisterStub() {
  if (g_driver.timer.stub_address) pc::unregister_entry(g_driver.timer.stub_address);
  g_driver.timer.stub_address = 0;
}

NTSTATUS StartStream(const void* record, ULONG length) {
  StreamStartParams p{};
  if (record) {
    if (length < sizeof p) return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(&p, record, sizeof p);
  }
  TESSAL_LOG("require Division = %d, BufferSize = %d\n", static_cast<int>(p.Division), static_cast<int>(p.BufferSize));
  if (p.Division == 0) p.Division = kTessalDefaultDivision;
  if (p.BufferSize == 0) p.BufferSize = kTessalDefaultBufferSize;
  // A ring that is not whole words would let the tick read past its end.
  if (p.Division > kTessalMaxDivision || p.BufferSize >= kTessalBufferSizeLimit || p.BufferSize % 4 != 0)
    return STATUS_INVALID_PARAMETER;
  TESSAL_LOG("setting Division = %d, BufferSize = %d\n", static_cast<int>(p.Division), static_cast<int>(p.BufferSize));

  if (g_driver.timer.mode != -1) return STATUS_INVALID_PARAMETER;
  g_driver.timer.division = p.Division;
  FreeStreamRing();
  if (AllocStreamRing(p.BufferSize) != 0) return STATUS_INVALID_PARAMETER;
  ResetPortState();

  g_driver.timer.mode = IsApicEnabled() ? 1 : 0;
  NTSTATUS status = g_driver.timer.mode == 1 ? ConnectTimerInterrupt() : HookTimerVector();
  if (!NT_SUCCESS(status)) {
    g_driver.timer.mode = -1;
    FreeStreamRing();
  }
  return status;
}

NTSTATUS StopStream() {
  NTSTATUS status;
  switch (g_driver.timer.mode) {
    case 0: status = UnhookTimerVector(); break;
    case 1: status = DisconnectTimerInterrupt(); break;
    default: status = STATUS_INVALID_PARAMETER; break;
  }
  g_driver.timer.mode = -1;
  TESSAL_LOG("timer terminated\n");
  FreeStreamRing();
  TESSAL_LOG("stream terminated\n");
  return status;
}

}  // namespace tessal
