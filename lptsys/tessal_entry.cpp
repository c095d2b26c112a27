// tessal_entry - the stream driver's entry and unload, its create/close
// handling and the dispatch of the 24 device-control codes.
//
// Requests are served synchronously on the caller's thread, one at a time
// under a fast mutex, so two engine threads can never interleave a STOP with
// a write or two STARTs with each other. Every handler that touches state
// the tick reads does so under the tick's spin lock with interrupts masked.
// A failed request reports no bytes; a successful one reports its output
// record's size.
#include "lptsys/tessal.h"

#include <cstring>

namespace tessal {

// The one copy of the driver's state, shared by the request handlers below and the tick.
// DriverEntry resets it on each load before it creates the device, so no request can see values
// from an earlier load.
DriverState g_driver;
KSPIN_LOCK g_lock;
FAST_MUTEX g_request_mutex;

namespace {

// RtlInitUnicodeString only points these at the name constants. They are static because
// UnloadDriver needs the link name again, long after DriverEntry has returned.
UNICODE_STRING g_device_name;
UNICODE_STRING g_link_name;

using Handler = NTSTATUS (*)(UCHAR* buffer, ULONG length);

// The buffer rule every record-taking handler starts with.
bool Fits(const UCHAR* buffer, ULONG length, ULONG record) { return buffer && length >= record; }

// The caller must have checked with Fits that bytes 4*index to 4*index+3 exist. The memcpy avoids
// assuming anything about the buffer's alignment.
ULONG Word(const UCHAR* buffer, ULONG index) {
  ULONG w;
  std::memcpy(&w, buffer + 4 * index, 4);
  return w;
}

NTSTATUS Version(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, 4)) return STATUS_INVALID_PARAMETER;
  std::memcpy(buf, &kTessalInterfaceVersion, 4);
  return STATUS_SUCCESS;
}

NTSTATUS Status(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(StreamStatus))) return STATUS_INVALID_PARAMETER;
  StreamStatus s{};
  s.TimerMode = g_driver.timer.mode_word;
  s.TickRate = g_driver.timer.tick_rate_hz;
  // One lock hold makes the ring figures, inputs, flags and tick count belong to the same moment.
  // GetInputs also latches what it reads, so it has to run before the latched flags and alarm bits
  // are taken, or an input first seen by this read would be missing from them.
  LockTick();
  GetRingStatus(&s.BufferSize, &s.BufferFree);
  s.InputBits = GetInputs(&s.RawStatus);
  s.LatchedFlags = g_driver.sig.latched;
  s.AlarmBits = GetAlarmBits();
  s.TickCount = g_driver.timer.tick_count;
  UnlockTick();
  std::memcpy(buf, &s, sizeof s);
  return STATUS_SUCCESS;
}

// No Fits check here: the record may be absent, so a null buffer or short length is passed on for
// StartStream to judge.
NTSTATUS Start(UCHAR* buf, ULONG len) { return StartStream(buf, len); }
NTSTATUS Stop(UCHAR*, ULONG) { return StopStream(); }

NTSTATUS Pause(UCHAR*, ULONG) {
  // Mode -1 means no stream was started. PAUSE, RESUME and CLEAR are refused then, while STOP goes
  // straight to StopStream in any mode.
  if (g_driver.timer.mode == -1) return STATUS_INVALID_PARAMETER;
  PauseStream();
  return STATUS_SUCCESS;
}

NTSTATUS Resume(UCHAR*, ULONG) {
  if (g_driver.timer.mode == -1) return STATUS_INVALID_PARAMETER;
  ResumeStream();
  return STATUS_SUCCESS;
}

NTSTATUS GetAlarmConf(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(AlarmConf))) return STATUS_INVALID_PARAMETER;
  LockTick();
  const AlarmConf a{g_driver.sig.alarm_mask, g_driver.sig.alarm_output};
  UnlockTick();
  std::memcpy(buf, &a, sizeof a);
  return STATUS_SUCCESS;
}

NTSTATUS SetAlarmConf(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(AlarmConf))) return STATUS_INVALID_PARAMETER;
  AlarmConf a;
  std::memcpy(&a, buf, sizeof a);
  // The mask and the output word change under one hold, so the tick cannot pair a new mask with
  // the old output word.
  LockTick();
  g_driver.sig.alarm_mask = a.AlarmMask;
  g_driver.sig.alarm_output = a.AlarmOutput;
  UnlockTick();
  return STATUS_SUCCESS;
}

NTSTATUS GetPortConf(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(PortConf))) return STATUS_INVALID_PARAMETER;
  std::memcpy(buf, &g_driver.port.conf, sizeof(PortConf));  // only SETPORTCONF writes it, and requests are serialised
  return STATUS_SUCCESS;
}

NTSTATUS SetPortConfHandler(UCHAR* buf, ULONG len) {
  // The two checks of Fits are written out here so that the log tells a missing buffer from a
  // short one.
  if (!buf) {
    TESSAL_LOG("pointer is NULL!!\n");
    return STATUS_INVALID_PARAMETER;
  }
  if (len < sizeof(PortConf)) {
    TESSAL_LOG("%d < %d\n", static_cast<int>(len), static_cast<int>(sizeof(PortConf)));
    return STATUS_INVALID_PARAMETER;
  }
  PortConf conf;
  std::memcpy(&conf, buf, sizeof conf);
  // SetPortConf is not marked "lock held", so it is called without g_lock, as SetPwmConf is
  // further down.
  SetPortConf(conf);
  return STATUS_SUCCESS;
}

NTSTATUS GetPosition(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(AxisPositions))) return STATUS_INVALID_PARAMETER;
  AxisPositions p;
  LockTick();
  // The six step counters lie in the order of the record's x, y, z, a, b, c, so one 24-byte copy
  // moves them all. Taking them under the lock keeps a tick from stepping some axes halfway
  // through.
  std::memcpy(&p, g_driver.sig.count, sizeof p);
  UnlockTick();
  std::memcpy(buf, &p, sizeof p);
  return STATUS_SUCCESS;
}

NTSTATUS SetPosition(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(AxisPositions))) return STATUS_INVALID_PARAMETER;
  AxisPositions p;
  std::memcpy(&p, buf, sizeof p);
  LockTick();
  std::memcpy(g_driver.sig.count, &p, sizeof p);
  UnlockTick();
  return STATUS_SUCCESS;
}

NTSTATUS Clear(UCHAR*, ULONG) {
  if (g_driver.timer.mode == -1) return STATUS_INVALID_PARAMETER;
  ClearStreamRing();
  return STATUS_SUCCESS;
}

NTSTATUS AlarmClear(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, 4)) return STATUS_INVALID_PARAMETER;
  const ULONG mask = Word(buf, 0);
  LockTick();
  // The mask names the flags to keep, not those to clear: latched 0x40000003 with mask 0x00000003
  // leaves 0x00000003, and mask 0 clears everything.
  g_driver.sig.latched &= mask;
  UnlockTick();
  return STATUS_SUCCESS;
}

NTSTATUS SetPwmConfHandler(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(PwmConf))) return STATUS_INVALID_PARAMETER;
  PwmConf p;
  std::memcpy(&p, buf, sizeof p);
  SetPwmConf(&p);
  return STATUS_SUCCESS;
}

// A request whose record is one word that goes as it is into a field the
// tick reads.
NTSTATUS StoreWord(const UCHAR* buf, ULONG len, ULONG& field) {
  // A short or missing record returns before the field is touched, so the old setting stays in
  // force.
  if (!Fits(buf, len, 4)) return STATUS_INVALID_PARAMETER;
  const ULONG word = Word(buf, 0);
  LockTick();
  field = word;
  UnlockTick();
  return STATUS_SUCCESS;
}

// Only the duty changes; period, output mask and running counter keep their values, so a new duty
// does not restart the PWM period.
NTSTATUS SetPwmDuty(UCHAR* buf, ULONG len) { return StoreWord(buf, len, g_driver.pwm.duty); }
NTSTATUS EnableHome(UCHAR* buf, ULONG len) { return StoreWord(buf, len, g_driver.sig.home_enable); }
NTSTATUS SetInputInvert(UCHAR* buf, ULONG len) { return StoreWord(buf, len, g_driver.sig.input_invert2); }

NTSTATUS AlarmSet(UCHAR*, ULONG) {
  LockTick();
  // This only latches the bit, as if an input had been seen. It counts as an alarm when alarm_mask
  // includes it, and it stays until an ALARMCLEAR whose mask has that bit zero.
  g_driver.sig.latched |= kTessalEmergencyBit;
  UnlockTick();
  return STATUS_SUCCESS;
}

NTSTATUS SetLimitDirInvert(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, 1)) return STATUS_INVALID_PARAMETER;
  const UCHAR flag = buf[0];
  LockTick();
  g_driver.sig.limit_swap = flag;
  UnlockTick();
  return STATUS_SUCCESS;
}

NTSTATUS ShareLimitSensor(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, 4)) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;  // sharing follows from the port configuration
}

NTSTATUS SetTouch(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, 4)) return STATUS_INVALID_PARAMETER;
  const ULONG bits = Word(buf, 0);
  TESSAL_LOG("lpt_set_touch: dwBits = %08X\n", static_cast<unsigned>(bits));
  LockTick();
  g_driver.touch.armed = 0;
  g_driver.touch.bits = bits;
  // A zero trigger tells GETTOUCH that the newly armed touch has not fired. The latched positions
  // are not reset here, so until it fires they may still be those of an earlier touch.
  g_driver.touch.trigger = 0;
  g_driver.touch.armed = 1;
  UnlockTick();
  return STATUS_SUCCESS;
}

NTSTATUS GetTouch(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(TouchLatch))) return STATUS_INVALID_PARAMETER;
  TouchLatch t;
  LockTick();
  t.dwTrigger = g_driver.touch.trigger;
  t.dwTouchBits = g_driver.touch.bits;
  // Copies all six positions, starting at x and running to the end of the record; this relies on
  // the packed layout that the static_asserts pin.
  std::memcpy(&t.x, g_driver.touch.latched, sizeof g_driver.touch.latched);
  UnlockTick();
  std::memcpy(buf, &t, sizeof t);
  return STATUS_SUCCESS;
}

NTSTATUS GetLastDir(UCHAR* buf, ULONG len) {
  if (!Fits(buf, len, sizeof(LastDirQuery))) return STATUS_INVALID_PARAMETER;
  LastDirQuery q;
  std::memcpy(&q, buf, sizeof q);
  // Axis is unsigned, so a caller's -1 arrives as 0xFFFFFFFF and fails this test too, which keeps
  // the index inside last_dir.
  if (q.Axis <= 3) {  // other axes leave word 1 as it came
    LockTick();
    q.Direction = g_driver.sig.last_dir[q.Axis];
    UnlockTick();
  }
  std::memcpy(buf, &q, sizeof q);
  return STATUS_SUCCESS;
}

// One row per control code. output_bytes does double duty: it selects which caller length the
// handler checks and is the byte count reported on success.
struct Entry {
  Handler fn;
  ULONG output_bytes;  // record returned; 0 for codes without output
  bool logged;         // STATUS and GETPOSITION are polled and not logged
};

// Indexed by n of code 0x9C402440 + 4n.
constexpr Entry kHandlers[kTessalIoctlCount] = {
    {Version, 4, true},
    {Status, sizeof(StreamStatus), false},
    {Start, 0, true},
    {Stop, 0, true},
    {Pause, 0, true},
    {Resume, 0, true},
    {GetAlarmConf, sizeof(AlarmConf), true},
    {SetAlarmConf, 0, true},
    {GetPortConf, sizeof(PortConf), true},
    {SetPortConfHandler, 0, true},
    {GetPosition, sizeof(AxisPositions), false},
    {SetPosition, 0, true},
    {Clear, 0, true},
    {AlarmClear, 0, true},
    {SetPwmConfHandler, 0, true},
    {SetPwmDuty, 0, true},
    {EnableHome, 0, true},
    {SetInputInvert, 0, true},
    {AlarmSet, 0, true},
    {SetLimitDirInvert, 0, true},
    {ShareLimitSensor, 0, true},
    {SetTouch, 0, true},
    {GetTouch, sizeof(TouchLatch), true},
    {GetLastDir, sizeof(LastDirQuery), true},
};

// The request may be freed as soon as IoCompleteRequest is called, so the status is returned from
// the parameter and never read back from irp.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR bytes) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = bytes;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace

NTSTATUS CreateClose(PDEVICE_OBJECT, PIRP irp) {
  // Opening and closing keep no record of handles, so closing even the last one leaves a running
  // stream alone.
  TESSAL_LOG("CreateClose called\n");
  return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  auto* sp = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = sp->Parameters.DeviceIoControl.IoControlCode;
  const char* name = tessal_ioctl_name(code);
  // A non-null name also proves that the code is aligned and in range, so the table index below
  // needs no check of its own.
  if (!name) {
    TESSAL_LOG("ERROR: unrecognized IOCTL %x\n", static_cast<unsigned>(code));
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  // For START, (0x9C402448 - 0x9C402440) / 4 = 2, the third row. The rows must stay in the order
  // of the codes and of the names in tessal_ioctl_name.
  const Entry& e = kHandlers[(code - IOCTL_TESSAL_BASE) / 4];
  if (e.logged) TESSAL_LOG("Called IOCTL_TESSAL_%s\n", name);
  const ULONG length = e.output_bytes ? sp->Parameters.DeviceIoControl.OutputBufferLength
                                      : sp->Parameters.DeviceIoControl.InputBufferLength;
  // These codes use buffered transfer, so input and output share this one system buffer, whatever
  // the device flags say about writes. A handler must therefore read its input before it writes
  // its answer.
  auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);

  ExAcquireFastMutex(&g_request_mutex);
  const NTSTATUS status = e.fn(buffer, length);
  ExReleaseFastMutex(&g_request_mutex);
  // The system copies this many bytes back to the caller, so it is the record's size and not the
  // caller's length: STATUS with a 100-byte buffer returns 36.
  return Complete(irp, status, NT_SUCCESS(status) ? e.output_bytes : 0);
}

void UnloadDriver(PDRIVER_OBJECT driver) {
  TESSAL_LOG("UnloadDriver called\n");
  ExAcquireFastMutex(&g_request_mutex);
  // The stream is stopped first, under the mutex like any STOP, because the stub serves the timer
  // and must not be unregistered while ticks still arrive.
  StopStream();
  ExReleaseFastMutex(&g_request_mutex);
  UnregisterStub();
  TESSAL_LOG("SymbolicLink Delete\n");
  // The link goes before the device, so the public name never points at a deleted device.
  IoDeleteSymbolicLink(&g_link_name);
  if (driver->DeviceObject) {
    TESSAL_LOG("Device Delete\n");
    IoDeleteDevice(driver->DeviceObject);
  }
  g_driver.device = nullptr;
  TESSAL_LOG("Unload Driver complete\n");
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // A load starts from zeroed statics; a driver linked into a test program
  // is loaded more than once in one process.
  g_driver = DriverState{};
  // Zero would mean the vector hook, and PAUSE, RESUME and CLEAR would then be accepted before any
  // START.
  g_driver.timer.mode = -1;
  KeInitializeSpinLock(&g_lock);
  ExInitializeFastMutex(&g_request_mutex);
  RtlInitUnicodeString(&g_device_name, kTessalDeviceName);
  RtlInitUnicodeString(&g_link_name, kTessalLinkName);

  PDEVICE_OBJECT device = nullptr;
  // The extension size is 0 because all state lives in g_driver, and FALSE lets several handles be
  // open at once.
  NTSTATUS status = IoCreateDevice(driver, 0, &g_device_name, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE,
                                   &device);
  if (!NT_SUCCESS(status)) {
    TESSAL_LOG("Couldn't create the device object\n");
    return status;
  }
  g_driver.device = device;

  driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->DriverUnload = UnloadDriver;
  // Writes carry the caller's own address: neither buffered nor direct.
  device->Flags &= ~(DO_BUFFERED_IO | DO_DIRECT_IO);

  status = IoCreateSymbolicLink(&g_link_name, &g_device_name);
  if (!NT_SUCCESS(status)) {
    TESSAL_LOG("Couldn't create symbolic link\n");
    // The system does not call DriverUnload after a failed DriverEntry, so the device must be
    // deleted here. The stub is registered only on the success path for the same reason:
    // UnloadDriver is where it is undone.
    IoDeleteDevice(device);
    g_driver.device = nullptr;
  } else {
    RegisterStub();
  }

  g_driver.timer.mode_word = IsApicEnabled() ? 2 : 0;
  return status;
}

}  // namespace tessal
