// internal - what the parts of the kernel stand-in share among themselves.
#pragma once

#include "platform/nt/control.h"

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace nt::detail {

// A kernel stop: the process ends with the reason, as a bug check would.
[[noreturn]] void bugcheck(const std::string& reason);

// The injected failure code of the fault for this call, or 0 for none.
std::uint32_t take_fault(test::Fault fault, std::uint32_t default_code);

// Object names are compared without case; "\DosDevices\" and "\GLOBAL??\" are "\??\".
std::wstring name_key(std::wstring_view name);
std::wstring to_wide(std::string_view s);
std::string to_narrow(std::wstring_view s);
std::wstring from_unicode(PCUNICODE_STRING s);

std::string host_path(std::string_view windows_path);   // '\' -> '/'
std::string windows_path(std::string_view host_path);   // '/' -> '\'

struct DriverRec {
  DRIVER_OBJECT obj{};
  std::wstring name;             // "\Driver\Name"
  std::wstring registry_path;
  void* module = nullptr;        // dlopen handle of the module file, if any
  const void* module_base = nullptr;
  std::shared_mutex busy;        // requests hold it shared, unload exclusive
  int open_handles = 0;          // over all its devices; under the kernel lock
  bool unload_pending = false;   // under the kernel lock
  bool unloaded = false;
  std::function<void()> on_unloaded;  // the service manager's notice
};

// Loads a driver from its entry point (module may be null); on failure the
// driver is gone and status says why.
std::shared_ptr<DriverRec> load(PDRIVER_INITIALIZE entry, const std::string& name, void* module,
                                const void* module_base, NTSTATUS* status);
// Unloads now, or once the last handle on its devices closes (returns false then).
bool request_unload(const std::shared_ptr<DriverRec>& d);
void unload_now(const std::shared_ptr<DriverRec>& d);

// Called by unload for interrupt objects whose routine lies in a module
// being unloaded.
void disconnect_interrupts_of(const void* module_base);

void reset_services();   // forgets every service; drivers are gone already
void reset_counters();

}  // namespace nt::detail

namespace nt::detail {
// The I/O manager's own descriptors for direct I/O: never faulted, locked at once.
PMDL make_locked_mdl(void* va, ULONG length);
void free_locked_mdl(PMDL mdl);

// The IRQL of the calling thread, for the interrupt trampolines.
KIRQL& thread_irql();
void acquire_raw(PKSPIN_LOCK lock);
void release_raw(PKSPIN_LOCK lock);
}  // namespace nt::detail
