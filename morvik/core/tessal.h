// tessal - the engine's access to the stream driver Tessal: its service, its
// device, the 24 device-control requests and the pulse-word write stream.
//
// One flat function per operation, each one synchronous request on the one
// device handle of the process, true on success. A failed request is logged
// with its code's name and the system error and reported as false; nothing
// is retried here, because the parallel-port back end (the only caller)
// decides what a failure means. When the device is missing, opening it
// installs and starts the driver's service from "Tessal.sys" next to the
// engine (else in the current directory), as the engine does on a machine
// where the driver was never installed.
//
// The timer-resolution request that the driver's hooked timer relies on is
// held by this module while a stream it started may run: raised before each
// START, dropped after a STOP or a START that failed, and never taken twice,
// so any sequence of starts and stops leaves the system as it found it.
#pragma once

#include <atomic>
#include <cstdint>

#include "lptsys/tessal_ioctl.h"

// Functions of ManageDriver.
constexpr int TESSAL_DRIVER_INSTALL = 1;  // create and start the service
constexpr int TESSAL_DRIVER_REMOVE = 2;   // stop and delete it

// Pulse-word bits 24..29 tell the driver not to count the step of axis
// 0..5; a general output there would make it misread every step.
constexpr std::uint32_t TESSAL_NOCOUNT_BITS = 0x3F000000u;

// ---- device and service -------------------------------------------------------

// True when the device is open. Installs and starts the service first when
// the device does not exist; a device already open by this process is kept.
bool TessalOpenDevice();
// Closes the handle if open; it is invalid afterwards.
void TessalCloseDevice();
// service_name and driver_path are the service's name (also its display
// name) and its image path; function TESSAL_DRIVER_INSTALL or _REMOVE.
// Removing always succeeds.
bool ManageDriver(const char* service_name, const char* driver_path, int function);

// ---- requests -------------------------------------------------------------------
// Out-arguments may be null; only the others are written.

bool TessalGetVersion(std::uint32_t* version);
std::uint32_t TessalDriverVersion();  // the version this engine requires: 1

// STOP (its failure only logged), then START with a ring of 1.25 s of words
// at rate_khz (rate_khz x 5000 bytes).
bool TessalStart(std::uint32_t rate_khz);
bool TessalStop();
bool TessalPause();
bool TessalResume();
bool TessalClear();     // empties the ring
bool TessalAlarmSet();  // latches the emergency input bit 30

bool TessalSetAlarmConf(std::uint32_t mask, std::uint32_t alarm_output);
// 32 input entries, 32 output entries (the SIGIN and SIGOUT values) and the
// mask of two-pulse axes, as one PortConf.
bool TessalSetPortConf(const std::uint32_t input_entries[32], const std::uint32_t output_entries[32],
                       std::uint32_t drive_mode);
bool TessalAlarmClear(std::uint32_t mask);  // latched flags &= mask

// Ring size and free bytes, timer mode (2 APIC, else 0), inputs now, latched
// inputs, alarm bits, ticks taken, status register bits 3..7 shifted down.
bool TessalGetStatus(std::uint32_t* buffer_size, std::uint32_t* buffer_free, std::uint32_t* timer_mode,
                     std::uint32_t* input_bits, std::uint32_t* latched_flags, std::uint32_t* alarm_bits,
                     std::uint32_t* tick_count, std::uint32_t* raw_status);

// Step counters of x, y, z, a, b, c.
bool TessalGetPosition(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a, std::int32_t* b,
                       std::int32_t* c);
bool TessalSetPosition(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a, std::int32_t b,
                       std::int32_t c);

bool TessalSetInputInvert(std::uint32_t mask);
bool TessalSetLimitDirInvert(std::uint8_t flag);  // non-zero swaps each axis' plus and minus limits
bool TessalEnableHome(std::uint32_t axis_mask);
bool TessalShareLimitSensor(std::uint32_t word);
bool TessalSetPwmConf(std::uint32_t period_ticks, std::uint32_t output_bit);
bool TessalPwmDuty(std::uint32_t duty_ticks);
bool TessalSetTouch(std::uint32_t bits);
// The touch latch: trigger bits (0 while not fired) and the step counters
// taken at that tick. Logs all eight fields of the record.
bool TessalGetTouch(std::uint32_t* trigger, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                    std::int32_t* b, std::int32_t* c);
// Direction of the last step of axis 0..3: -1, +1, or 0 before its first step.
bool TessalGetLastDir(std::uint32_t axis, std::int32_t* direction);

// ---- the pulse-word stream --------------------------------------------------------

// One write of bytes (pulse words in memory order). True when the write call
// succeeded, whatever it took; *taken gets the bytes the ring accepted.
bool TessalWrite(const void* buffer, std::uint32_t bytes, std::uint32_t* taken);

// Hands the whole buffer over, a write at a time, each with the part not yet
// taken. A full ring is waited for in 1 ms sleeps; while it stays full a set
// *stop (may be null) gives up. 0 when everything was taken, -1 after a
// failed write or a stop.
int TessalWriteAll(const void* buffer, std::uint32_t bytes, const std::atomic<bool>* stop);

// False for the logical outputs 24..29, which a pulse word cannot carry as
// general outputs (see TESSAL_NOCOUNT_BITS); true for the others (taken
// modulo 32, as the back ends take output numbers).
bool TessalOutputBitUsable(std::uint32_t bit);
