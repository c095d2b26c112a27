// kernel - the kernel services a stream driver is written against.
//
// A driver module keeps the shape it has on its first platform: an entry point
// that creates a named device and a symbolic link, dispatch routines that get
// request objects and complete them, memory descriptors for a caller's buffer,
// tagged pool, spin locks, an interrupt object on a mapped vector. Everything
// here runs in one process with the engine, so the "kernel" is a set of
// tables behind a lock, and a caller's buffer is plain memory that still has to
// be described, probed, locked and mapped in order, because the driver's error
// paths depend on each step being able to fail (see control.h for the faults).
//
// The machine is modelled as one processor: raising the IRQL or holding an
// interrupt's spin lock is a real lock against the tick, which in real time
// runs on a thread of its own.
#pragma once

#include "platform/nt/status.h"

#include <cstring>

// ---- Strings and names ----------------------------------------------------

struct UNICODE_STRING {
  USHORT Length;         // bytes, without a terminator
  USHORT MaximumLength;  // bytes
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

extern "C" void RtlInitUnicodeString(PUNICODE_STRING dest, PCWSTR source);

inline void RtlCopyMemory(void* d, const void* s, SIZE_T n) { std::memcpy(d, s, n); }
inline void RtlMoveMemory(void* d, const void* s, SIZE_T n) { std::memmove(d, s, n); }
inline void RtlZeroMemory(void* d, SIZE_T n) { std::memset(d, 0, n); }
inline void RtlFillMemory(void* d, SIZE_T n, UCHAR v) { std::memset(d, v, n); }

// ---- IRQL, processors, spin locks -----------------------------------------

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KAFFINITY = ULONG_PTR;
using PKAFFINITY = KAFFINITY*;
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
constexpr KIRQL PROFILE_LEVEL = 27;
constexpr KIRQL CLOCK2_LEVEL = 28;
constexpr KIRQL HIGH_LEVEL = 31;

enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };

extern "C" {
KIRQL KeGetCurrentIrql(void);
void KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql);
void KeLowerIrql(KIRQL new_irql);

void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

// The processors are the PC model's; a thread's affinity is its affinity there.
KAFFINITY KeQueryActiveProcessors(void);
ULONG KeGetCurrentProcessorNumber(void);
void KeSetSystemAffinityThread(KAFFINITY affinity);
void KeRevertToUserAffinityThread(void);
}

// ---- Fast mutexes -----------------------------------------------------------

// A sleeping lock for code at PASSIVE_LEVEL; holding it raises the IRQL to
// APC_LEVEL, as on the machine.
struct FAST_MUTEX {
  void* impl;
  KIRQL OldIrql;
};
using PFAST_MUTEX = FAST_MUTEX*;

extern "C" {
void ExInitializeFastMutex(PFAST_MUTEX mutex);
void ExAcquireFastMutex(PFAST_MUTEX mutex);
void ExReleaseFastMutex(PFAST_MUTEX mutex);
}

// ---- Pool -----------------------------------------------------------------

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

extern "C" {
// Uninitialised memory is filled with 0xA5, so code that relies on zeroed
// pool shows it. Null when the pool is exhausted or a fault is injected.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes);
void ExFreePoolWithTag(PVOID p, ULONG tag);  // a wrong tag stops the process
void ExFreePool(PVOID p);
}

// A kernel exception: what a failed probe raises. A driver catches it where
// its first platform had an exception handler, and reads the status from it.
struct NT_RAISED_STATUS {
  NTSTATUS Status;
};
[[noreturn]] void ExRaiseStatus(NTSTATUS status);

// ---- Memory descriptors ---------------------------------------------------

constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

struct MDL {
  MDL* Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PVOID MappedSystemVa;
  PVOID StartVa;
  ULONG ByteCount;
  ULONG ByteOffset;
};
using PMDL = MDL*;

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };

struct IRP;
using PIRP = IRP*;

extern "C" {
// With a request and secondary FALSE the descriptor becomes the request's
// MdlAddress. Null on a fault or a length of 2 GiB or more.
PMDL IoAllocateMdl(PVOID va, ULONG length, BOOLEAN secondary, BOOLEAN charge_quota, PIRP irp);
void IoFreeMdl(PMDL mdl);  // freeing a descriptor whose pages are locked stops the process
void MmBuildMdlForNonPagedPool(PMDL mdl);
}
// Raises NT_RAISED_STATUS (STATUS_ACCESS_VIOLATION for a null buffer, or the
// injected status); catch it as the driver's first platform did.
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION op);
extern "C" {
void MmUnlockPages(PMDL mdl);  // also drops a system mapping
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cache,
                                   PVOID requested, ULONG bug_check_on_failure,
                                   MM_PAGE_PRIORITY priority);
void MmUnmapLockedPages(PVOID base, PMDL mdl);
// The descriptor's own address when it is mapped or describes non-paged pool,
// else a new mapping of its locked pages; null when that fails.
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority);
}

// ---- Requests ---------------------------------------------------------------

constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0e;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1b;

constexpr CCHAR IO_NO_INCREMENT = 0;

struct IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;  // bytes transferred
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

struct DEVICE_OBJECT;
struct FILE_OBJECT {
  DEVICE_OBJECT* DeviceObject;
  PVOID FsContext;
};
using PFILE_OBJECT = FILE_OBJECT*;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      ULONG Options;
      USHORT FileAttributes;
      USHORT ShareAccess;
    } Create;
    struct {
      ULONG Length;  // bytes
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG Length;  // bytes
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Write;
    struct {
      ULONG OutputBufferLength;  // bytes
      ULONG InputBufferLength;   // bytes
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
  } Parameters;
  DEVICE_OBJECT* DeviceObject;
  PFILE_OBJECT FileObject;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IRP {
  PMDL MdlAddress;
  ULONG Flags;
  union {
    PVOID SystemBuffer;  // buffered requests: max(in, out) bytes
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN Cancel;
  PVOID UserBuffer;  // the caller's own address (neither buffered nor direct)
  IO_STACK_LOCATION Stack;
  BOOLEAN Completed;  // kept by IoCompleteRequest
};

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return &irp->Stack; }

extern "C" void IoCompleteRequest(PIRP irp, CCHAR priority_boost);  // twice stops the process

// ---- Devices, drivers, links ----------------------------------------------

constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;
constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x00000100;
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_EXCLUSIVE = 0x00000008;
constexpr ULONG DO_DIRECT_IO = 0x00000010;

constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_IN_DIRECT = 1;
constexpr ULONG METHOD_OUT_DIRECT = 2;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG FILE_READ_ACCESS = 1;
constexpr ULONG FILE_WRITE_ACCESS = 2;

constexpr ULONG CTL_CODE(ULONG device_type, ULONG function, ULONG method, ULONG access) {
  return (device_type << 16) | (access << 14) | (function << 2) | method;
}

struct DRIVER_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;

using DRIVER_DISPATCH = NTSTATUS(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
using DRIVER_UNLOAD = void(PDRIVER_OBJECT driver);
using PDRIVER_UNLOAD = DRIVER_UNLOAD*;
using DRIVER_INITIALIZE = NTSTATUS(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
using PDRIVER_INITIALIZE = DRIVER_INITIALIZE*;

struct DEVICE_OBJECT {
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT NextDevice;
  ULONG Flags;
  ULONG Characteristics;
  ULONG DeviceType;
  PVOID DeviceExtension;  // zeroed, of the size asked for
};

struct DRIVER_OBJECT {
  PDEVICE_OBJECT DeviceObject;  // the devices of this driver, newest first
  UNICODE_STRING DriverName;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];  // null: invalid request
};

extern "C" {
// Names are matched without case; "\DosDevices\" and "\??\" are one folder.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_bytes, PUNICODE_STRING name,
                        ULONG device_type, ULONG characteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* device);
void IoDeleteDevice(PDEVICE_OBJECT device);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING device_name);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link);
}

// ---- Interrupts -------------------------------------------------------------

enum INTERFACE_TYPE { Internal = 0, Isa = 1, Eisa = 2, MicroChannel = 3, TurboChannel = 4, PCIBus = 5 };
enum KINTERRUPT_MODE { LevelSensitive = 0, Latched = 1 };

struct KINTERRUPT;
using PKINTERRUPT = KINTERRUPT*;
using KSERVICE_ROUTINE = BOOLEAN(PKINTERRUPT interrupt, PVOID context);
using PKSERVICE_ROUTINE = KSERVICE_ROUTINE*;
using KSYNCHRONIZE_ROUTINE = BOOLEAN(PVOID context);
using PKSYNCHRONIZE_ROUTINE = KSYNCHRONIZE_ROUTINE*;

extern "C" {
// The vector the interrupt of an ISA level arrives at in the current
// interrupt-controller mode; 0 when there is none.
ULONG HalGetInterruptVector(INTERFACE_TYPE bus, ULONG bus_number, ULONG level, ULONG vector,
                            PKIRQL irql, PKAFFINITY affinity);
// The routine runs, holding the interrupt's spin lock (or the one given) at
// the synchronize IRQL, whenever the interrupt arrives at the vector.
NTSTATUS IoConnectInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, PVOID context,
                            PKSPIN_LOCK spin_lock, ULONG vector, KIRQL irql, KIRQL synchronize_irql,
                            KINTERRUPT_MODE mode, BOOLEAN share_vector, KAFFINITY affinity,
                            BOOLEAN floating_save);
void IoDisconnectInterrupt(PKINTERRUPT interrupt);  // waits for a running routine
BOOLEAN KeSynchronizeExecution(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE routine, PVOID context);
}

// ---- HAL port I/O and processor instructions ----------------------------------

// They act on the PC model (platform/pc): the parallel port and the timer
// are its ports, cli/sti its interrupt flag, MSR 0x1B its APIC setting.
extern "C" {
UCHAR READ_PORT_UCHAR(PUCHAR port);
void WRITE_PORT_UCHAR(PUCHAR port, UCHAR value);
void _disable(void);
void _enable(void);
ULONGLONG __readmsr(ULONG index);
void __sidt(void* idtr);  // stores the model's 10-byte register (pc::IdtRegister)
}

// ---- Debug print --------------------------------------------------------------

// Captured for tests (control.h), as a debugger would show it.
extern "C" ULONG DbgPrint(PCSTR format, ...) __attribute__((format(printf, 1, 2)));
