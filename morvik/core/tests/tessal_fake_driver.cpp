// tessal_fake_driver - a recording stand-in for the stream driver (see the
// header). Built twice: into the test program, where tests reach its state,
// and with TESSAL_FAKE_MODULE as a module file that exports DriverEntry.
#include "morvik/core/tests/tessal_fake_driver.h"

#include <algorithm>
#include <utility>

#include "lptsys/tessal_ioctl.h"
#include "platform/nt/control.h"

namespace tessal_fake {
namespace {

// Null until reset() first runs. The handlers use it unchecked, which holds because Entry sets it
// before it registers them.
State* g_state;
UNICODE_STRING g_device_name, g_link_name;
PDEVICE_OBJECT g_device;

// Returns its own copy of the status, since the IRP may be gone once IoCompleteRequest has been
// called. The information value is the byte count the caller gets back.
NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Only an open can be made to fail; a close succeeds whatever create_status says.
NTSTATUS CreateClose(PDEVICE_OBJECT, PIRP irp) {
  const bool create = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE;
  return complete(irp, create ? g_state->create_status : STATUS_SUCCESS, 0);
}

NTSTATUS DeviceControl(PDEVICE_OBJECT, PIRP irp) {
  auto* sp = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = sp->Parameters.DeviceIoControl.IoControlCode;
  const ULONG in = sp->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = sp->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buf = static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (!tessal_ioctl_name(code)) return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  // Known codes lie 4 apart, so base + 8 gives index 2 into status and reply.
  const ULONG n = (code - IOCTL_TESSAL_BASE) / 4;
  Request r{code, {}, out};
  // The input must be copied before the reply is written, because both use the same system buffer.
  if (buf && in) r.in.assign(buf, buf + in);
  // Recorded ahead of the status check, so a request the test makes fail still shows up in the
  // list.
  g_state->requests.push_back(std::move(r));
  if (!NT_SUCCESS(g_state->status[n])) return complete(irp, g_state->status[n], 0);
  const auto& reply = g_state->reply[n];
  // A reply longer than the caller's buffer is cut and still succeeds; an empty one completes with
  // 0 bytes.
  const ULONG bytes = std::min<ULONG>(out, static_cast<ULONG>(reply.size()));
  if (bytes) RtlCopyMemory(buf, reply.data(), bytes);
  return complete(irp, STATUS_SUCCESS, bytes);
}

// With room at 12, a 40-byte write takes 12 and the next one succeeds with 0. Refused writes count
// in write_calls but leave room and written alone.
NTSTATUS Write(PDEVICE_OBJECT, PIRP irp) {
  auto* sp = IoGetCurrentIrpStackLocation(irp);
  const auto* src = static_cast<const std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  ++g_state->write_calls;
  if (!NT_SUCCESS(g_state->write_status)) return complete(irp, g_state->write_status, 0);
  const ULONG taken = std::min<ULONG>(sp->Parameters.Write.Length, g_state->room);
  g_state->room -= taken;
  if (taken) g_state->written.insert(g_state->written.end(), src, src + taken);
  return complete(irp, STATUS_SUCCESS, taken);
}

void Unload(PDRIVER_OBJECT) {
  IoDeleteSymbolicLink(&g_link_name);
  if (g_device) IoDeleteDevice(g_device);
  // Cleared so that no pointer to the deleted device outlives the unload.
  g_device = nullptr;
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // Existing state is kept, so answers a test sets before load() still apply once the driver runs.
  if (!g_state) reset();
  RtlInitUnicodeString(&g_device_name, kTessalDeviceName);
  RtlInitUnicodeString(&g_link_name, kTessalLinkName);
  NTSTATUS st =
      IoCreateDevice(driver, 0, &g_device_name, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &g_device);
  if (!NT_SUCCESS(st)) return st;
  // Makes the I/O manager pass write data in SystemBuffer, where Write reads it.
  g_device->Flags |= DO_BUFFERED_IO;
  driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DeviceControl;
  driver->MajorFunction[IRP_MJ_WRITE] = Write;
  driver->DriverUnload = Unload;
  st = IoCreateSymbolicLink(&g_link_name, &g_device_name);
  // A driver whose entry fails gets no unload call, so the device has to be removed here.
  if (!NT_SUCCESS(st)) {
    IoDeleteDevice(g_device);
    g_device = nullptr;
  }
  return st;
}

}  // namespace

void reset() {
  static State state;  // static, not heap: the module copy is unloaded with it
  // Assigned in place, so a State reference obtained earlier stays valid and sees the fresh
  // values.
  state = State{};
  const std::uint32_t version = kTessalInterfaceVersion;
  state.reply[0].assign(reinterpret_cast<const std::uint8_t*>(&version),
                        reinterpret_cast<const std::uint8_t*>(&version) + sizeof version);
  g_state = &state;
}

State& state() {
  if (!g_state) reset();
  return *g_state;
}

#ifndef TESSAL_FAKE_MODULE
PDRIVER_OBJECT load() {
  NTSTATUS st = STATUS_SUCCESS;
  // Failure is reported by the null result alone; the status is dropped.
  return nt::load_driver(Entry, kTessalServiceName, &st);
}
#endif

}  // namespace tessal_fake

#ifdef TESSAL_FAKE_MODULE
// C linkage and default visibility keep the plain name DriverEntry findable in the built module.
extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING registry_path) {
  return tessal_fake::Entry(driver, registry_path);
}
#endif
