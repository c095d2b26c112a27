// tessal_ring - the ring of pulse words between the engine's writes and the
// timer tick, and the write request that fills it.
//
// Between START and STOP the driver owns one ring of BufferSize bytes in
// non-paged pool. A write copies as many of the caller's bytes as fit; every
// tick takes one 32-bit word out, and when the ring runs dry it outputs the
// last word again. The ring is single-producer, single-consumer: the writer
// owns the write offset and the free space, the tick the read offset and the
// queued bytes it reads. Only the queued count is shared, under the tick's
// spin lock; a write copies its bytes into the free space as one block
// outside the lock and then publishes them, so the tick never waits for a
// copy. Writers run one at a time (requests are serialised), which is what
// makes copying outside the lock safe against CLEAR and STOP.
#include "lptsys/tessal.h"

#include <algorithm>

namespace tessal {

int AllocStreamRing(ULONG size) {
  auto* base = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, kPoolTag));
  LockTick();
  g_driver.ring.base = base;
  g_driver.ring.size = base ? size : 0;
  g_driver.ring.queued = 0;
  g_driver.ring.read_offset = 0;
  g_driver.ring.write_offset = 0;
  g_driver.ring.paused = FALSE;
  g_driver.ring.last_word = 0;
  UnlockTick();
  return base ? 0 : -1;
}

void FreeStreamRing() {
  LockTick();
  UCHAR* base = g_driver.ring.base;
  g_driver.ring.base = nullptr;
  g_driver.ring.size = 0;
  g_driver.ring.queued = 0;
  g_driver.ring.read_offset = 0;
  g_driver.ring.write_offset = 0;
  UnlockTick();
  if (base) ExFreePoolWithTag(base, kPoolTag);
}

void PauseStream() {
  LockTick();
  g_driver.ring.paused = TRUE;
  UnlockTick();
}

void ResumeStream() {
  LockTick();
  g_driver.ring.paused = FALSE;
  UnlockTick();
}

void ClearStreamRing() {
  LockTick();
  g_driver.ring.queued = 0;
  g_driver.ring.read_offset = 0;
  g_driver.ring.write_offset = 0;
  UnlockTick();
}

void GetRingStatus(ULONG* size, ULONG* free_bytes) {
  *size = g_driver.ring.size;
  *free_bytes = g_driver.ring.size - g_driver.ring.queued;
}

// Bytes taken, 0 when the ring is full, -1 without a ring.
LONG WriteStreamRing(const UCHAR* bytes, ULONG count) {
  LockTick();
  UCHAR* const base = g_driver.ring.base;
  const ULONG size = g_driver.ring.size;
  const ULONG room = size - g_driver.ring.queued;
  const ULONG at = g_driver.ring.write_offset;
  UnlockTick();
  if (!base) return -1;
  const ULONG n = std::min(count, room);
  if (n == 0) return 0;

  // The free space starts at the write offset and may wrap once.
  const ULONG first = std::min(n, size - at);
  RtlCopyMemory(base + at, bytes, first);
  if (n > first) RtlCopyMemory(base, bytes + first, n - first);

  LockTick();
  g_driver.ring.queued += n;
  g_driver.ring.write_offset = at + n >= size ? at + n - size : at + n;
  UnlockTick();
  return static_cast<LONG>(n);
}

// One tick. The ring's size is a multiple of 4, so a word never straddles
// its end. Measured with every map loaded, port I/O through the PC model
// included: about 57 ns (bench/tessal_bench.cpp); the budget at 100 kHz is
// 10 us.
void StreamStep() {
  RingState& r = g_driver.ring;
  if (r.paused) return;
  if (r.queued >= 4) {
    ULONG w;
    RtlCopyMemory(&w, r.base + r.read_offset, 4);
    r.last_word = w;
    r.queued -= 4;
    r.read_offset += 4;
    if (r.read_offset >= r.size) r.read_offset = 0;
  }
  WritePorts(r.last_word, true);
}

// Writes arrive with the caller's own address (the device asks for neither
// buffered nor direct I/O): describe, probe, lock and map it, then copy.
NTSTATUS DispatchWrite(PDEVICE_OBJECT, PIRP irp) {
  auto* sp = IoGetCurrentIrpStackLocation(irp);
  const ULONG length = sp->Parameters.Write.Length;
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR written = 0;

  ExAcquireFastMutex(&g_request_mutex);
  PMDL mdl = IoAllocateMdl(irp->UserBuffer, length, FALSE, TRUE, nullptr);
  if (!mdl) {
    status = STATUS_INSUFFICIENT_RESOURCES;
  } else {
    bool locked = false;
    try {
      // The driver only reads the caller's bytes.
      MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
      locked = true;
    } catch (const NT_RAISED_STATUS& e) {
      TESSAL_LOG("Exception while locking outBuf 0X%08X in METHOD_NEITHER\n", static_cast<unsigned>(e.Status));
      status = e.Status;
    }
    if (locked) {
      auto* src = static_cast<const UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
      if (!src) {
        status = STATUS_INSUFFICIENT_RESOURCES;
      } else {
        LONG taken = WriteStreamRing(src, length);
        if (taken < 0) status = STATUS_INSUFFICIENT_RESOURCES;
        else written = static_cast<ULONG_PTR>(taken);
      }
      MmUnlockPages(mdl);
    }
    IoFreeMdl(mdl);
  }
  ExReleaseFastMutex(&g_request_mutex);

  irp->IoStatus.Status = status;
  irp->IoStatus.Information = written;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace tessal
