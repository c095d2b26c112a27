// test_driver - a small driver module for the kernel stand-in's tests.
//
// Built the way a driver module is built (an ELF shared object exporting only
// DriverEntry) and loaded through the service manager. It creates
// "\Device\NTTEST" with the link "\DosDevices\NtTest", answers a few control
// codes that expose what a request looked like on the driver's side, and
// writes through the caller's buffer with descriptors the way a
// neither-buffered-nor-direct device does.
#include "platform/nt/tests/test_driver.h"

#include <algorithm>

namespace {

// DriverEntry creates the device, fills the dispatch table and publishes the link; from then on
// requests arrive at the dispatch routines until UnloadDriver takes everything down. Writes append
// to a small store that the read-back code empties, while other codes hold a pool block or connect
// an interrupt across requests. That state lives in these statics, so it is shared by all handles
// to the device. Apart from kForget, each path through a dispatch routine ends in complete,
// exactly once.
UNICODE_STRING g_device_name, g_link_name;
PDEVICE_OBJECT g_device;
ULONG g_loads;  // zero at load: each start must see fresh statics
// At most one block is held, from one kAlloc to the next or to the unload; null means none.
PVOID g_pool;
UCHAR g_store[ntt::kStoreBytes];
// Bytes in use at the front of g_store. It stays between 0 and kStoreBytes, which DispatchWrite
// relies on when it subtracts.
ULONG g_stored;
PKINTERRUPT g_interrupt;
bool g_leave_interrupt;
// Volatile because the service routine changes it outside the normal flow of the dispatch code
// that reads it.
volatile ULONG g_ticks;

// The status block is filled before IoCompleteRequest, since the request no longer belongs to the
// driver afterwards. Callers must be finished with irp and its buffers, and return the result so
// that both statuses agree.
NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS CreateClose(PDEVICE_OBJECT, PIRP irp) {
  DbgPrint("CreateClose called\n");
  return complete(irp, STATUS_SUCCESS, 0);
}

BOOLEAN Isr(PKINTERRUPT, PVOID) {
  g_ticks = g_ticks + 1;
  // TRUE tells the kernel that the interrupt was this device's.
  return TRUE;
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  auto* sp = IoGetCurrentIrpStackLocation(irp);
  const ULONG in = sp->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = sp->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buf = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  switch (sp->Parameters.DeviceIoControl.IoControlCode) {
    case ntt::kEcho: {
      if (!buf || in < sizeof(ntt::EchoHeader)) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      // The header is copied out first because the loop below overwrites the buffer it sits in.
      ntt::EchoHeader h;
      RtlCopyMemory(&h, buf, sizeof h);
      // Input and output share one buffer as long as the larger of the two. With 8 bytes in and 12
      // out, the last 4 were zero and become 0xFF.
      for (ULONG i = 0, n = std::max(in, out); i < n; ++i) buf[i] = static_cast<UCHAR>(~buf[i]);
      return complete(irp, h.status, h.information);
    }
    case ntt::kLoads:
      if (!buf || out < 4) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      RtlCopyMemory(buf, &g_loads, 4);
      return complete(irp, STATUS_SUCCESS, 4);
    case ntt::kAlloc: {
      if (!buf || in < 4) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      ULONG bytes;
      RtlCopyMemory(&bytes, buf, 4);
      // The old block goes before the new one is requested. If that request fails, g_pool becomes
      // null, so the old block can't be freed again later.
      if (g_pool) ExFreePoolWithTag(g_pool, ntt::kTag);
      g_pool = ExAllocatePoolWithTag(NonPagedPool, bytes, ntt::kTag);
      return complete(irp, g_pool ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    case ntt::kReadBack: {
      ULONG n = std::min(out, g_stored);
      // With no output or an empty store nothing is copied, so a null buf is never touched.
      if (n) RtlCopyMemory(buf, g_store, n);
      // The store is emptied even after a short read: with 10 bytes stored and room for 4, the
      // other 6 are dropped.
      g_stored = 0;
      return complete(irp, STATUS_SUCCESS, n);
    }
    case ntt::kForget:
      return STATUS_SUCCESS;
    case ntt::kConnect: {
      KIRQL irql;
      KAFFINITY affinity;
      ULONG vector = HalGetInterruptVector(Isa, 0, 0, 0, &irql, &affinity);
      DbgPrint("Mapped Vector = %u\n", static_cast<unsigned>(vector));
      // Set anew by each connect; empty input or any byte but 1 lets the unload disconnect.
      g_leave_interrupt = buf && in >= 1 && buf[0] == 1;
      NTSTATUS st = IoConnectInterrupt(&g_interrupt, Isr, nullptr, nullptr, vector, irql, irql, Latched, FALSE,
                                       affinity, FALSE);
      return complete(irp, st, 0);
    }
    case ntt::kTicks: {
      if (!buf || out < 4) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      ULONG t = g_ticks;
      RtlCopyMemory(buf, &t, 4);
      return complete(irp, STATUS_SUCCESS, 4);
    }
    case ntt::kDisconnect:
      if (!g_interrupt) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      IoDisconnectInterrupt(g_interrupt);
      // Cleared so that neither a second disconnect nor the unload uses the released interrupt
      // object.
      g_interrupt = nullptr;
      return complete(irp, STATUS_SUCCESS, 0);
    case ntt::kEchoNeither: {
      // Direct output: the input in the system buffer, the output through the
      // request's descriptor; the first input byte is written to every output byte.
      auto* dst = irp->MdlAddress ? static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority))
                                  : nullptr;
      if (!buf || !dst) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      // For example, a first input byte of 7 and an output of 3 bytes gives 7, 7, 7 and an
      // information value of 3.
      for (ULONG i = 0; i < out; ++i) dst[i] = buf[0];
      return complete(irp, STATUS_SUCCESS, out);
    }
    default:
      DbgPrint("ERROR: unrecognized IOCTL %x\n", sp->Parameters.DeviceIoControl.IoControlCode);
      return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

// Describes the caller's buffer with an MDL, locks and maps it, then appends to the store. Each
// exit undoes just the steps already taken, in reverse order, before completing the request.
NTSTATUS DispatchWrite(PDEVICE_OBJECT, PIRP irp) {
  auto* sp = IoGetCurrentIrpStackLocation(irp);
  const ULONG length = sp->Parameters.Write.Length;
  PMDL mdl = IoAllocateMdl(irp->UserBuffer, length, FALSE, TRUE, nullptr);
  if (!mdl) return complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  try {
    // Raises a status for an address that can't be read, instead of returning one. Nothing is
    // locked in that case, so the handler frees the MDL without unlocking it.
    MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
  } catch (const NT_RAISED_STATUS& e) {
    DbgPrint("Exception while locking outBuf 0X%08X in METHOD_NEITHER\n", static_cast<unsigned>(e.Status));
    IoFreeMdl(mdl);
    return complete(irp, e.Status, 0);
  }
  auto* src = static_cast<const UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  if (!src) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    return complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  // Takes what still fits: with 12 of 16 bytes used, a write of 10 stores 4 and reports 4. A full
  // store takes 0 and still succeeds.
  ULONG taken = std::min(length, ntt::kStoreBytes - g_stored);
  RtlCopyMemory(g_store + g_stored, src, taken);
  g_stored += taken;
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
  return complete(irp, STATUS_SUCCESS, taken);
}

void UnloadDriver(PDRIVER_OBJECT) {
  DbgPrint("UnloadDriver called\n");
  if (g_interrupt && !g_leave_interrupt) IoDisconnectInterrupt(g_interrupt);
  if (g_pool) ExFreePoolWithTag(g_pool, ntt::kTag);
  // The link goes before the device, so the name never leads to a deleted device.
  IoDeleteSymbolicLink(&g_link_name);
  if (g_device) IoDeleteDevice(g_device);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  ++g_loads;
  RtlInitUnicodeString(&g_device_name, L"\\Device\\NTTEST");
  RtlInitUnicodeString(&g_link_name, L"\\DosDevices\\NtTest");
  NTSTATUS st = IoCreateDevice(driver, 0, &g_device_name, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE,
                               &g_device);
  if (!NT_SUCCESS(st)) {
    DbgPrint("Couldn't create the device object\n");
    return st;
  }
  // The handlers are in place before the link is made, so an open through the link finds them.
  driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->DriverUnload = UnloadDriver;
  st = IoCreateSymbolicLink(&g_link_name, &g_device_name);
  if (!NT_SUCCESS(st)) {
    DbgPrint("Couldn't create symbolic link\n");
    // A driver whose DriverEntry fails gets no unload call, so the device has to be deleted here.
    IoDeleteDevice(g_device);
  }
  return st;
}
