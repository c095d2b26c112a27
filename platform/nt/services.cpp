// services - the service control manager, for kernel-driver services.
//
// Services live in memory for the life of the process. Starting one loads its
// module file and calls DriverEntry; stopping calls the driver's unload
// routine. The rules the engine depends on are the system's: a name that
// exists cannot be created again (1073), a missing one cannot be opened
// (1060), a running one cannot be started (1056), and a deleted one lingers,
// refusing a new create (1072), until it is stopped and its last handle is
// closed.
//
// The module is loaded from a private copy of the file, so every start gets
// fresh static storage, as a driver does on the machine (its state is "all
// zero at load"), even if the host loader keeps an earlier copy resident.
#include "platform/nt/internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

namespace nt::detail {
namespace {

// Keeps a table of driver services and moves each between stopped, running and the pending states
// as drivers load and unload. StartServiceA loads the module, passes its entry routine to load and
// leaves a callback on the driver record; ControlService asks for the unload, and that callback,
// run at once or when the last device handle closes, marks the service stopped. Service handles
// are counted, and forget_if_gone removes a deleted service once nothing holds it. One recursive
// mutex guards it all, because the callback can run on a thread that already holds it inside
// ControlService.
struct Service {
  std::string name;
  std::string binary;  // as given, with backslashes
  DWORD start_type = SERVICE_DEMAND_START;
  DWORD state = SERVICE_STOPPED;
  bool marked = false;  // for delete
  int handles = 0;
  std::shared_ptr<DriverRec> driver;
};

// A manager handle has a null service; a service handle always has one and shares its ownership,
// so the record stays usable even after it leaves the table.
struct ScHandleRec {
  bool manager;
  std::shared_ptr<Service> service;
};

struct Manager {
  std::recursive_mutex mu;  // one operation at a time; DriverEntry may call back in
  std::map<std::string, std::shared_ptr<Service>> services;  // by upper-case name
  // Owns the records: they are deleted in CloseServiceHandle or reset_services.
  std::set<ScHandleRec*> handles;
};

Manager& m() {
  static Manager* mgr = new Manager;
  return *mgr;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

SC_HANDLE fail_handle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Changes only a to z, whatever the locale, so MyDrv and MYDRV are one service while other bytes
// must match exactly.
std::string upper(std::string_view s) {
  std::string u(s);
  for (auto& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// The handle is a pointer, but it is compared with the known ones before it is followed, so null
// or a made-up value gives null. Call it with the mutex held.
ScHandleRec* rec_of(SC_HANDLE h) {
  auto* r = reinterpret_cast<ScHandleRec*>(h);
  return m().handles.count(r) ? r : nullptr;
}

SC_HANDLE new_handle(bool manager, std::shared_ptr<Service> s) {
  auto* r = new ScHandleRec{manager, std::move(s)};
  if (r->service) ++r->service->handles;
  m().handles.insert(r);
  return reinterpret_cast<SC_HANDLE>(r);
}

// Called wherever one of the three conditions may have become true: on delete, on closing a handle
// and when the driver has unloaded. The pointer comparison spares a different service that now has
// the same name.
void forget_if_gone(const std::shared_ptr<Service>& s) {
  if (s->marked && s->handles == 0 && s->state == SERVICE_STOPPED) {
    auto it = m().services.find(upper(s->name));
    if (it != m().services.end() && it->second == s) m().services.erase(it);
  }
}

void fill(const Service& s, LPSERVICE_STATUS st) {
  *st = SERVICE_STATUS{};
  st->dwServiceType = SERVICE_KERNEL_DRIVER;
  st->dwCurrentState = s.state;
  st->dwControlsAccepted = s.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
}

// Copies the module file to a private file and loads that. 0 or a Win32 error.
DWORD load_module(const std::string& path, void** handle) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
  // The size limit is 268,435,456 bytes; directories and devices are refused with the same error.
  if (!S_ISREG(st.st_mode) || st.st_size > (std::int64_t{256} << 20)) return ERROR_BAD_EXE_FORMAT;
  const char* tmp = std::getenv("TMPDIR");
  std::string copy = std::string(tmp && *tmp ? tmp : "/tmp") + "/nt-driver-XXXXXX";
  // Replaces the X characters in copy itself, so copy then holds the real name of the file.
  int out = ::mkstemp(copy.data());
  if (out < 0) return ERROR_NO_SYSTEM_RESOURCES;
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = in >= 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read leaves ok true and is tried again; any other error ends the loop with
      // ok false.
      ok = errno == EINTR;
      continue;
    }
    // A short write counts as failure, so a truncated module is never handed to the loader.
    ok = ::write(out, buf, static_cast<std::size_t>(n)) == n;
  }
  if (in >= 0) ::close(in);
  ::close(out);
  *handle = ok ? ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  ::unlink(copy.c_str());
  // The private file's name is already removed here; a module that did load keeps its mapping
  // without it. A failed copy and a file the loader rejects give different errors.
  if (!ok) return ERROR_ACCESS_DENIED;
  return *handle ? 0 : ERROR_BAD_EXE_FORMAT;
}

}  // namespace

// Invalidates every service handle still open. shutdown calls it after the drivers are unloaded,
// so their callbacks have already run.
void reset_services() {
  std::lock_guard lock(m().mu);
  for (auto* r : m().handles) delete r;
  m().handles.clear();
  m().services.clear();
}

}  // namespace nt::detail

using namespace nt::detail;
using nt::test::Fault;

extern "C" SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD) {
  if (auto e = take_fault(Fault::OpenSCManager, ERROR_ACCESS_DENIED)) return fail_handle(e);
  // A null or empty machine name means this one; no other can be reached.
  if (machine && *machine) return fail_handle(RPC_S_SERVER_UNAVAILABLE);
  if (database && upper(database) != "SERVICESACTIVE") return fail_handle(ERROR_DATABASE_DOES_NOT_EXIST);
  std::lock_guard lock(m().mu);
  return new_handle(true, nullptr);
}

extern "C" SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR, DWORD, DWORD service_type,
                                    DWORD start_type, DWORD, LPCSTR binary_path, LPCSTR, LPDWORD, LPCSTR, LPCSTR,
                                    LPCSTR) {
  if (auto e = take_fault(Fault::CreateService, ERROR_ACCESS_DENIED)) return fail_handle(e);
  std::lock_guard lock(m().mu);
  auto* r = rec_of(manager);
  if (!r || !r->manager) return fail_handle(ERROR_INVALID_HANDLE);
  // A name of 256 bytes is accepted, 257 is not.
  if (!name || !*name || std::string_view(name).find_first_of("/\\") != std::string_view::npos ||
      std::string_view(name).size() > 256)
    return fail_handle(ERROR_INVALID_NAME);
  if (!binary_path || !*binary_path || service_type != SERVICE_KERNEL_DRIVER || start_type > SERVICE_DISABLED)
    return fail_handle(ERROR_INVALID_PARAMETER);
  auto key = upper(name);
  // A deleted service that is still in the table blocks its name too, under its own error code.
  // The binary path is only stored here; whether the file exists is found out at start.
  auto it = m().services.find(key);
  if (it != m().services.end())
    return fail_handle(it->second->marked ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
  auto s = std::make_shared<Service>();
  s->name = name;
  s->binary = binary_path;
  s->start_type = start_type;
  m().services.emplace(key, s);
  return new_handle(false, s);
}

// A service marked for delete can still be opened while its record remains, and the new handle
// then delays its removal.
extern "C" SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD) {
  if (auto e = take_fault(Fault::OpenService, ERROR_ACCESS_DENIED)) return fail_handle(e);
  std::lock_guard lock(m().mu);
  auto* r = rec_of(manager);
  if (!r || !r->manager) return fail_handle(ERROR_INVALID_HANDLE);
  if (!name || !*name) return fail_handle(ERROR_INVALID_NAME);
  auto it = m().services.find(upper(name));
  if (it == m().services.end()) return fail_handle(ERROR_SERVICE_DOES_NOT_EXIST);
  return new_handle(false, it->second);
}

extern "C" BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*) {
  if (auto e = take_fault(Fault::StartService, ERROR_ACCESS_DENIED)) return fail(e);
  std::lock_guard lock(m().mu);
  auto* r = rec_of(service);
  if (!r || r->manager) return fail(ERROR_INVALID_HANDLE);
  auto s = r->service;
  if (s->marked) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (s->state == SERVICE_RUNNING) return fail(ERROR_SERVICE_ALREADY_RUNNING);
  // Refuses both pending states. A service whose stop waits for open device handles cannot be
  // restarted until they close.
  if (s->state != SERVICE_STOPPED) return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  if (s->start_type == SERVICE_DISABLED) return fail(1058);  // ERROR_SERVICE_DISABLED

  void* module = nullptr;
  if (DWORD e = load_module(host_path(s->binary), &module)) return fail(e);
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(::dlsym(module, "DriverEntry"));
  Dl_info info{};
  // dladdr supplies the base address under which load and unload_now disconnect the driver's
  // interrupts, so a start without it is given up.
  if (!entry || !::dladdr(reinterpret_cast<void*>(entry), &info)) {
    ::dlclose(module);
    return fail(ERROR_BAD_EXE_FORMAT);
  }
  // Set before the entry routine runs: the mutex is recursive, so a nested start of the same
  // service from there gets in and must be refused by its state.
  s->state = SERVICE_START_PENDING;
  NTSTATUS st = STATUS_SUCCESS;
  auto d = load(entry, s->name, module, info.dli_fbase, &st);
  // load has already removed the driver's devices and interrupts, so the module can be closed.
  if (!d) {
    ::dlclose(module);
    s->state = SERVICE_STOPPED;
    return fail(RtlNtStatusToDosError(st));
  }
  s->driver = d;
  s->state = SERVICE_RUNNING;
  // Weak, because the service owns the driver record and the record owns the callback; a shared
  // pointer here would keep all three alive for ever. It also lets the callback find the service
  // gone.
  std::weak_ptr<Service> ws = s;
  // Closes the module first, so a service that reads as stopped no longer has its code in use by
  // this start.
  d->on_unloaded = [ws, module] {
    ::dlclose(module);
    std::lock_guard lock(m().mu);
    if (auto s = ws.lock()) {
      s->driver.reset();
      s->state = SERVICE_STOPPED;
      forget_if_gone(s);
    }
  };
  return TRUE;
}

extern "C" BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  if (auto e = take_fault(Fault::ControlService, ERROR_ACCESS_DENIED)) return fail(e);
  std::lock_guard lock(m().mu);
  auto* r = rec_of(service);
  if (!r || r->manager) return fail(ERROR_INVALID_HANDLE);
  if (!status) return fail(ERROR_INVALID_PARAMETER);
  auto s = r->service;
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE)
    return fail(ERROR_INVALID_SERVICE_CONTROL);
  // Applies to interrogate as well: a stopped service gives an error and no status.
  if (s->state == SERVICE_STOPPED) return fail(ERROR_SERVICE_NOT_ACTIVE);
  // A second stop while the first is pending fails, but the status is still filled in.
  if (control == SERVICE_CONTROL_INTERROGATE || s->state == SERVICE_STOP_PENDING) {
    fill(*s, status);
    return control == SERVICE_CONTROL_INTERROGATE ? TRUE : fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  }
  // Without an unload routine the driver cannot be stopped, and the service stays as it is.
  if (!s->driver->obj.DriverUnload) {
    fill(*s, status);
    return fail(ERROR_INVALID_SERVICE_CONTROL);
  }
  // A copy, because an immediate unload runs the callback, which clears s->driver during the call.
  auto d = s->driver;
  // After an immediate unload the callback has already set the stopped state. Otherwise the mutex
  // held here makes a last close on another thread wait, so its stopped state cannot be
  // overwritten by the pending one.
  if (!request_unload(d)) s->state = SERVICE_STOP_PENDING;
  fill(*s, status);
  return TRUE;
}

extern "C" BOOL DeleteService(SC_HANDLE service) {
  if (auto e = take_fault(Fault::DeleteService, ERROR_ACCESS_DENIED)) return fail(e);
  std::lock_guard lock(m().mu);
  auto* r = rec_of(service);
  if (!r || r->manager) return fail(ERROR_INVALID_HANDLE);
  if (r->service->marked) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  // The handle passed in still counts, so the record outlives this call and goes at a later close
  // or stop.
  r->service->marked = true;
  forget_if_gone(r->service);
  return TRUE;
}

extern "C" BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (auto e = take_fault(Fault::CloseServiceHandle, ERROR_INVALID_HANDLE)) return fail(e);
  std::lock_guard lock(m().mu);
  auto* r = rec_of(handle);
  if (!r) return fail(ERROR_INVALID_HANDLE);
  m().handles.erase(r);
  if (auto s = r->service) {
    // The count falls before the check, so closing the last handle of a deleted, stopped service
    // removes it. A running service keeps running without handles.
    --s->handles;
    forget_if_gone(s);
  }
  delete r;
  return TRUE;
}
