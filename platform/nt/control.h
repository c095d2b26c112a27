// control - what the kernel stand-in offers beyond the kernel: loading a driver
// linked into the program, shutting everything down, and the test hooks.
//
// Tests that link a driver's code directly load it with load_driver and reach
// its device through CreateFile as the engine does. Faults make one chosen
// call fail on its n-th use, so each error path of the driver and the engine
// can be walked without a real shortage; the debug output, the pool, the
// descriptors and the timer-period count are readable so tests can check what
// a run left behind.
#pragma once

#include "platform/nt/kernel.h"
#include "platform/nt/user.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nt {

// Creates a driver object named "\Driver\<name>" and calls entry on it. The
// driver stays loaded on success; on failure its devices are removed and null
// is returned, with the entry's status in *status.
PDRIVER_OBJECT load_driver(PDRIVER_INITIALIZE entry, const char* name, NTSTATUS* status);
// Closes the handles open on the driver's devices, calls its unload routine and
// removes whatever devices it left.
void unload_driver(PDRIVER_OBJECT driver);

// Closes every handle, stops every driver (in-process or from a service) and
// forgets every service. The engine calls it at exit so no driver's tick
// outlives the program.
void shutdown();

namespace test {

enum class Fault : int {
  // Kernel side: the call returns null or the status given (default
  // STATUS_INSUFFICIENT_RESOURCES), or the probe raises it (default
  // STATUS_ACCESS_VIOLATION).
  Pool,
  AllocateMdl,
  ProbeAndLock,
  MapMdl,
  CreateDevice,
  CreateSymbolicLink,
  InterruptVector,  // HalGetInterruptVector answers 0
  ConnectInterrupt,
  // Service control manager: the call fails with the Win32 error given
  // (default ERROR_ACCESS_DENIED) and changes nothing.
  OpenSCManager,
  CreateService,
  OpenService,
  StartService,
  ControlService,
  DeleteService,
  CloseServiceHandle,
  Count
};

// The call fails on its (after + 1)-th use from now, and on the `times` - 1
// uses that follow (times 0: from then on, for ever). code 0 takes the default.
void fail(Fault fault, std::uint32_t after = 0, std::uint32_t times = 1, std::uint32_t code = 0);
void clear_faults();
std::uint32_t fault_hits(Fault fault);  // failures injected since the last clear

// Everything DbgPrint printed, in order (the oldest half is dropped beyond 1 MiB).
std::string debug_output();
void clear_debug_output();

// Outstanding timeBeginPeriod calls: for one period, or in all.
int time_period_depth(UINT period_ms);
int time_period_depth();

std::size_t pool_blocks(ULONG tag);  // blocks allocated with the tag and not freed
std::size_t pool_bytes(ULONG tag);
std::size_t pool_blocks();          // with any tag
std::size_t mdls_outstanding();
std::size_t open_handles();
std::size_t connected_interrupts();
std::uint64_t incomplete_requests();  // requests a dispatch routine returned without completing

// GetModuleFileName answers this host path instead of the program's own ("" restores).
void set_module_file_name(const std::string& host_path);

// shutdown(), then faults, debug output, timer periods, the module file name
// and the counters back to their start.
void reset();

}  // namespace test
}  // namespace nt
