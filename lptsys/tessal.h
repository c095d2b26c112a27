// tessal - the stream driver's state and the calls its four parts make on
// each other: entry and request dispatch (tessal_entry), the tick timer
// (tessal_timer), the ring and write path (tessal_ring), and the per-tick
// port output with its pin maps (tessal_port).
//
// A kernel driver keeps its state in static storage: there is one device and
// no per-open state, so every handle sees the same stream. Everything the
// tick reads or writes is guarded by one spin lock, `g_lock`, which request
// handlers take with interrupts masked and the tick takes from interrupt
// level; the requests themselves run one at a time under `g_request_mutex`,
// so a STOP can never free the ring under a write that is copying into it.
// Functions marked "lock held" expect the caller to hold `g_lock`.
#pragma once

#include "lptsys/tessal_ioctl.h"
#include "platform/nt/kernel.h"
#include "platform/pc/pc.h"

namespace tessal {

// Every message is two prints, the driver's prefix and then the text, so the
// debugger shows whose line it is.
#define TESSAL_LOG(...)             \
  do {                              \
    DbgPrint("TESSAL.SYS: ");       \
    DbgPrint(__VA_ARGS__);          \
  } while (0)

inline constexpr ULONG kPoolTag = 0x4C415354u;  // "TSAL" in memory order
inline constexpr int kAxisCount = 6;            // x, y, z, a, b, c

// ---- timer (tessal_timer) --------------------------------------------------

inline constexpr ULONG kPitClockHz = 1193180;
inline constexpr UCHAR kClockVector = 0x30;       // IRQ0 under the legacy controllers
inline constexpr UCHAR kSystemClockCopy = 0xFE;   // where the system's gate is kept
inline constexpr USHORT kGateAttribute = 0x8E00;  // present, DPL 0, 32-bit interrupt gate
inline constexpr ULONG kSystemDivisor = 1193;     // the system's 1 ms programming

struct TimerState {
  LONG mode;             // -1 stopped, 0 vector hook, 1 interrupt object
  ULONG division;        // N: tick rate in kHz
  ULONG divisor;         // 8254 channel 0 count
  LONG chain_count;      // ticks since the system clock handler last ran
  volatile LONG streaming;  // tested by the stub
  ULONG tick_count;      // ticks taken while streaming (lock held)
  ULONG tick_rate_hz;    // of the last hooked start
  ULONG mode_word;       // StreamStatus.TimerMode: 2 with the local APIC, else 0
  PKINTERRUPT interrupt;
  pc::IdtGate saved_gate;  // the system's gate 0x30
  pc::IdtGate new_gate;
  USHORT stub_ds, stub_es, stub_fs;  // the selectors the stub loads
  ULONG stub_address;    // the stub's code address as a gate holds it
};

// ---- ring (tessal_ring) ----------------------------------------------------

struct RingState {
  UCHAR* base;        // null without a ring
  ULONG size;         // bytes, a multiple of 4
  ULONG queued;       // bytes
  ULONG read_offset;  // bytes, owned by the tick
  ULONG write_offset; // bytes, owned by the writer
  ULONG last_word;    // the word output last, repeated while the ring is dry
  BOOLEAN paused;
};

// ---- port and signals (tessal_port) ----------------------------------------

// The pin maps and everything derived from the stored PortConf; built aside
// and swapped in whole, so a tick never sees half a table.
struct PortMaps {
  PortConf conf;             // as last set; DriveMode is word 64
  ULONG input_map[256];      // raw status value -> logical inputs
  ULONG input_invert;        // enabled and inverted input entries
  ULONG output_invert;       // enabled and inverted output entries
  ULONG output_table[4][256];  // byte k of the logical outputs -> pin word
  ULONG shared_limits;       // bit n: both limit entries of axis n are the same switch
};

struct SignalState {
  ULONG input_invert2;   // SETINPUTINVERT
  UCHAR limit_swap;      // SETLIMITDIRINVERT
  ULONG home_enable;     // bit n = axis n
  ULONG alarm_mask;
  ULONG alarm_output;    // pulse word written while the alarm holds
  ULONG latched;         // inputs seen since last cleared
  ULONG raw_status;      // status bits 3-7 of the last read, shifted down
  ULONG previous;        // last pulse word after alarm substitution
  LONG limit_side[kAxisCount];  // -1, 0, +1
  LONG count[kAxisCount];       // step counters
  LONG last_dir[kAxisCount];    // -1, 0, +1
};

struct PwmState {
  ULONG period;   // ticks
  ULONG duty;     // ticks
  ULONG mask;     // one logical output bit; 0 = off
  ULONG counter;  // ticks
};

struct TouchState {
  UCHAR armed;
  ULONG bits;     // dwBits
  ULONG trigger;
  LONG latched[kAxisCount];
};

// All the driver's state, zero at load but for the timer mode.
struct DriverState {
  PDEVICE_OBJECT device;
  TimerState timer;
  RingState ring;
  PortMaps port;
  SignalState sig;
  PwmState pwm;
  TouchState touch;
};

extern DriverState g_driver;
extern KSPIN_LOCK g_lock;
extern FAST_MUTEX g_request_mutex;

// Request handlers take the tick's lock with interrupts masked on their own
// processor, so a tick there cannot spin on a lock its processor holds.
inline void LockTick() {
  _disable();
  KeAcquireSpinLockAtDpcLevel(&g_lock);
}
inline void UnlockTick() {
  KeReleaseSpinLockFromDpcLevel(&g_lock);
  _enable();
}

// ---- entry and dispatch ----------------------------------------------------

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
NTSTATUS CreateClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
void UnloadDriver(PDRIVER_OBJECT driver);

// ---- timer -----------------------------------------------------------------

NTSTATUS StartStream(const void* record, ULONG length);
NTSTATUS StopStream();
bool IsApicEnabled();
ULONG TimerDivisor(ULONG division_khz);
void RegisterStub();
void UnregisterStub();

// ---- ring ------------------------------------------------------------------

int AllocStreamRing(ULONG size);
void FreeStreamRing();
void PauseStream();
void ResumeStream();
void ClearStreamRing();
void GetRingStatus(ULONG* size, ULONG* free_bytes);  // lock held
LONG WriteStreamRing(const UCHAR* bytes, ULONG count);
void StreamStep();  // lock held
NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp);

// ---- port ------------------------------------------------------------------

void WritePorts(ULONG word, bool pwm_step);  // lock held
ULONG ReadInputs();                          // lock held
ULONG GetInputs(ULONG* raw_status);          // lock held; latches
void LatchInputs(ULONG bits);                // lock held
ULONG GetAlarmBits();                        // lock held
void SetPortConf(const PortConf& conf);
void ResetPortState();
void SetPwmConf(const PwmConf* conf);
void BuildInputMap(const ULONG entries[32], PortMaps& maps);
void BuildOutputMap(const ULONG entries[32], PortMaps& maps);

}  // namespace tessal
