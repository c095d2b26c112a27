// Kernel services on the PC model: interrupt objects at the mapped timer
// vector, their exclusion against KeSynchronizeExecution, spin locks across
// threads, affinity, a driver linked into the program, pool and debug print.
#include "platform/nt/tests/nt_fixture.h"

#include <string>
#include <thread>

namespace {

// The fixture resets the PC to its defaults, so a test that needs another machine calls
// pc::reset(cfg) itself, before it installs a driver or asks for a vector.
class Kernel : public NtFixture {
 protected:
  // The control byte goes first and announces a low byte followed by a high byte for counter 0;
  // the two data writes must keep that order. A divisor of 119 sends 119, then 0.
  static void program_timer(std::uint16_t divisor) {
    pc::outb(0x43, 0x34);
    pc::outb(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outb(0x40, static_cast<std::uint8_t>(divisor >> 8));
  }
};

TEST_F(Kernel, TimerInterruptReachesTheConnectedRoutineInApicMode) {
  pc::Config cfg;
  cfg.apic_enabled = true;
  pc::reset(cfg);
  ASSERT_TRUE(install(NT_TEST_DRIVER));
  HANDLE h = open_device();
  ASSERT_TRUE(send(h, ntt::kConnect, nullptr, 0)) << GetLastError();
  EXPECT_EQ(nt::test::connected_interrupts(), 1u);
  // The driver prints the vector it was given, which must agree with the PC model's own vector for
  // IRQ 0.
  EXPECT_NE(nt::test::debug_output().find("Mapped Vector = " + std::to_string(pc::isa_irq_vector(0)) + "\n"),
            std::string::npos);
  program_timer(119);
  pc::run_timer_edges(10);
  // One tick for each edge: none lost, none doubled.
  EXPECT_EQ(read_word(h, ntt::kTicks), 10u);
  ASSERT_TRUE(send(h, ntt::kDisconnect, nullptr, 0));
  EXPECT_EQ(nt::test::connected_interrupts(), 0u);
  pc::run_timer_edges(5);
  // Five edges while disconnected leave the count at 10. The driver keeps its count across
  // connections, so one more edge after reconnecting makes 11.
  EXPECT_EQ(read_word(h, ntt::kTicks), 10u);
  // The vector is free again for the next connection.
  ASSERT_TRUE(send(h, ntt::kConnect, nullptr, 0));
  pc::run_timer_edges(1);
  EXPECT_EQ(read_word(h, ntt::kTicks), 11u);
  CloseHandle(h);
}

TEST_F(Kernel, InterruptLeftConnectedByAnUnloadedDriverIsDisconnected) {
  pc::Config cfg;
  cfg.apic_enabled = true;
  pc::reset(cfg);
  ASSERT_TRUE(install(NT_TEST_DRIVER));
  HANDLE h = open_device();
  const UCHAR leave = 1;
  ASSERT_TRUE(send(h, ntt::kConnect, &leave, 1));
  CloseHandle(h);
  nt::shutdown();
  EXPECT_EQ(nt::test::connected_interrupts(), 0u);
  program_timer(119);
  pc::run_timer_edges(3);  // would call into the unloaded module otherwise
  // All three edges found no routine, which shows the vector was really released and not just
  // dropped from the count.
  EXPECT_EQ(pc::stats().irq0_unclaimed, 3u);
}

TEST_F(Kernel, VectorAndConnectionFaults) {
  pc::Config cfg;
  cfg.apic_enabled = true;
  pc::reset(cfg);
  ASSERT_TRUE(install(NT_TEST_DRIVER));
  HANDLE h = open_device();
  // Used up by the first connect, so the second attempt below gets as far as its own fault.
  nt::test::fail(nt::test::Fault::ConnectInterrupt);
  EXPECT_FALSE(send(h, ntt::kConnect, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
  // Forgets the first attempt's output, because the check below compares the whole text.
  nt::test::clear_debug_output();
  nt::test::fail(nt::test::Fault::InterruptVector);
  EXPECT_FALSE(send(h, ntt::kConnect, nullptr, 0));  // vector 0 cannot be connected
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(nt::test::debug_output(), "Mapped Vector = 0\n");
  EXPECT_EQ(nt::test::connected_interrupts(), 0u);
  CloseHandle(h);
}

// A routine linked into the test, for what needs the interrupt object itself.
struct Counter {
  int inside_isr = 0;
  KIRQL isr_irql = 0;
};
// Global because the routine is connected with a null context and has no other way to reach its
// counts.
Counter g_counter;

BOOLEAN count_isr(PKINTERRUPT, PVOID) {
  ++g_counter.inside_isr;
  // Records the level the routine runs at, to be compared later with the one HalGetInterruptVector
  // gave.
  g_counter.isr_irql = KeGetCurrentIrql();
  return TRUE;
}

TEST_F(Kernel, SynchronizeExecutionHoldsATickBackUntilItReturns) {
  pc::Config cfg;
  cfg.apic_enabled = true;
  pc::reset(cfg);
  g_counter = {};
  KIRQL irql;
  KAFFINITY affinity;
  ULONG vector = HalGetInterruptVector(Isa, 0, 0, 0, &irql, &affinity);
  ASSERT_NE(vector, 0u);
  // A mask with bit 0 set: processor 0 alone.
  EXPECT_EQ(affinity, 1u);
  PKINTERRUPT intr = nullptr;
  ASSERT_EQ(IoConnectInterrupt(&intr, count_isr, nullptr, nullptr, vector, irql, irql, Latched, FALSE, affinity,
                               FALSE),
            STATUS_SUCCESS);
  PKINTERRUPT second = nullptr;
  // The first connection did not share the vector, so a second one on it is refused.
  EXPECT_EQ(IoConnectInterrupt(&second, count_isr, nullptr, nullptr, vector, irql, irql, Latched, FALSE, affinity,
                               FALSE),
            STATUS_INVALID_PARAMETER);
  program_timer(119);
  // Carries the routine's findings out through the context pointer, since a lambda that captures
  // nothing is needed to serve as a plain function pointer.
  struct Seen {
    int before, after_tick;
    KIRQL irql;
  } seen{};
  auto routine = [](PVOID p) -> BOOLEAN {
    auto* s = static_cast<Seen*>(p);
    s->before = g_counter.inside_isr;
    pc::run_timer_edges(1);  // the tick falls due inside, and must wait
    s->after_tick = g_counter.inside_isr;
    s->irql = KeGetCurrentIrql();
    return TRUE;
  };
  EXPECT_TRUE(KeSynchronizeExecution(intr, routine, &seen));
  // Equal counts mean the tick did not interrupt the routine. With before at 0, after_tick is 0
  // too, and the count reaches 1 once the call returns.
  EXPECT_EQ(seen.after_tick, seen.before);
  EXPECT_EQ(seen.irql, irql);
  EXPECT_EQ(g_counter.inside_isr, seen.before + 1);  // delivered once the routine was done
  EXPECT_EQ(g_counter.isr_irql, irql);
  // Neither the synchronised call nor the interrupt delivered after it may leave the thread at a
  // raised level.
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  IoDisconnectInterrupt(intr);
}

TEST_F(Kernel, SpinLockIsARealLockAndRaisesTheIrql) {
  // Static, so that the lambda can use the lock and the counter without capturing them.
  static KSPIN_LOCK lock;
  static long counter;
  KeInitializeSpinLock(&lock);
  counter = 0;
  auto work = [] {
    for (int i = 0; i < 20000; ++i) {
      KIRQL old;
      KeAcquireSpinLock(&lock, &old);
      // Aborts instead of using a gtest check, so a wrong level stops the run at once inside the
      // worker loop.
      if (KeGetCurrentIrql() != DISPATCH_LEVEL) std::abort();
      long v = counter;  // a torn update shows as a lost count
      counter = v + 1;
      KeReleaseSpinLock(&lock, old);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads of 20000 rounds each; without exclusion, overlapping read and write pairs would
  // lose some.
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(Kernel, AffinityIsThePcModelsProcessorChoice) {
  pc::Config cfg;
  cfg.processors = 2;
  pc::reset(cfg);
  // Two processors give the mask binary 11.
  EXPECT_EQ(KeQueryActiveProcessors(), 3u);
  // Runs on a thread of its own, so the affinity changes do not touch the test's main thread.
  std::thread([] {
    EXPECT_EQ(KeGetCurrentProcessorNumber(), 1u);
    // The argument is a mask, not a number: 1 selects processor 0.
    KeSetSystemAffinityThread(1);
    EXPECT_EQ(pc::thread_affinity(), 1u);
    EXPECT_EQ(KeGetCurrentProcessorNumber(), 0u);
    KeRevertToUserAffinityThread();
    // Zero means that no affinity is set any more.
    EXPECT_EQ(pc::thread_affinity(), 0u);
  }).join();
}

// A driver linked into the program, loaded without a module file.
PDEVICE_OBJECT g_linked_device;
int g_linked_closes;

// Serves create and close alike and counts just the closes. The stack location is read before
// IoCompleteRequest, after which the request no longer belongs to the driver.
NTSTATUS linked_close(PDEVICE_OBJECT, PIRP irp) {
  if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CLOSE) ++g_linked_closes;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

void linked_unload(PDRIVER_OBJECT) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, L"\\??\\Linked");
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(g_linked_device);
}

NTSTATUS linked_entry(PDRIVER_OBJECT driver, PUNICODE_STRING registry) {
  EXPECT_EQ(std::wstring(registry->Buffer, registry->Length / sizeof(WCHAR)),
            L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Linked");
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, L"\\Device\\Linked");
  RtlInitUnicodeString(&link, L"\\DosDevices\\Linked");
  NTSTATUS st = IoCreateDevice(driver, 16, &name, FILE_DEVICE_UNKNOWN, 0, TRUE, &g_linked_device);
  if (!NT_SUCCESS(st)) return st;
  EXPECT_EQ(driver->DeviceObject, g_linked_device);
  // Byte 15 is the last of the 16 extension bytes asked for, and must arrive zeroed.
  EXPECT_EQ(static_cast<UCHAR*>(g_linked_device->DeviceExtension)[15], 0);
  driver->MajorFunction[IRP_MJ_CREATE] = linked_close;
  driver->MajorFunction[IRP_MJ_CLOSE] = linked_close;
  driver->DriverUnload = linked_unload;
  // A second device or link of the same name collides.
  PDEVICE_OBJECT twin = nullptr;
  EXPECT_EQ(IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &twin), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_OBJECT_NAME_COLLISION);
  return STATUS_SUCCESS;
}

TEST_F(Kernel, DriverLinkedIntoTheProgramServesItsDevice) {
  g_linked_closes = 0;
  // Starts as a failure, so the success checked below must have been written by load_driver.
  NTSTATUS st = STATUS_UNSUCCESSFUL;
  PDRIVER_OBJECT driver = nt::load_driver(linked_entry, "Linked", &st);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(st, STATUS_SUCCESS);
  HANDLE h = open_device("\\\\.\\Linked");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_device("\\\\.\\Linked"), INVALID_HANDLE_VALUE);  // created exclusive
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  DWORD written = 1;
  EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));  // no write routine
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // The handle is still open here on purpose: unloading must send the driver its close, hence one
  // close without any CloseHandle.
  nt::unload_driver(driver);  // closes the handle first
  EXPECT_EQ(g_linked_closes, 1);
  EXPECT_EQ(nt::test::open_handles(), 0u);
  EXPECT_EQ(open_device("\\\\.\\Linked"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Kernel, DebugPrintIsCapturedAndBoundedPerCall) {
  DbgPrint("TESSAL.SYS: ");
  DbgPrint("Mapped Vector = %d\n", 61);
  // The two calls join into one line; nothing is added between them.
  EXPECT_EQ(nt::test::debug_output(), "TESSAL.SYS: Mapped Vector = 61\n");
  nt::test::clear_debug_output();
  std::string longer(2000, 'x');
  DbgPrint("%s", longer.c_str());
  EXPECT_EQ(nt::test::debug_output(), std::string(511, 'x'));
}

TEST_F(Kernel, PoolIsFilledAndKnowsItsTags) {
  auto* p = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 8, 0x4C415354));
  ASSERT_NE(p, nullptr);
  // Fresh pool is filled with 0xA5, so code that counts on zeroed memory shows itself.
  EXPECT_EQ(p[0], 0xA5);
  EXPECT_EQ(p[7], 0xA5);
  EXPECT_EQ(nt::test::pool_blocks(0x4C415354), 1u);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, std::size_t{200} << 20, 1), nullptr);
  // The death test runs in a child process, so this process still owns the block and frees it
  // below with the right tag.
  EXPECT_DEATH(ExFreePoolWithTag(p, 0x12345678), "tag does not match");
  ExFreePoolWithTag(p, 0x4C415354);
  EXPECT_EQ(nt::test::pool_blocks(), 0u);
}

}  // namespace
