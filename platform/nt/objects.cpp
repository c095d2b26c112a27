// objects - drivers, devices, symbolic links, handles and the requests between them.
//
// One lock guards the tables; it is never held while driver code runs,
// because a driver calls back in (IoCreateDevice from DriverEntry,
// IoDeleteDevice from its unload). Each request holds its driver's busy lock
// shared, and unloading takes it exclusively, so a module is never unloaded
// under a request still running in it. As on the machine, a driver whose
// devices still have open handles is unloaded when the last one closes.
//
// Requests are built the way the I/O manager builds them. Buffered device
// control gets one system buffer of max(in, out) bytes, the input copied in
// and the rest zeroed (so no stale memory reaches the caller), and the first
// Information bytes, never more than the caller's output length, are copied
// back unless the status is an error. A device that asks for neither
// buffered nor direct writes gets the caller's own address.
#include "platform/nt/internal.h"

#include "platform/paths/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

namespace nt::detail {
namespace {

// Turns Win32 file calls into requests to driver dispatch routines, or into POSIX calls when the
// name is not a device. CreateFileA resolves the name and stores a FileRec under a new handle.
// DeviceIoControl and WriteFile look that record up, build a request on their own stack and pass
// it through call_driver, while CloseHandle sends the closing pair and drops the open counts.
// Those counts decide whether a driver unloads at once or at its last close. The tables sit in one
// Kernel object, and shared pointers keep a device or driver record alive after it has left them.
struct DeviceRec {
  DEVICE_OBJECT obj{};
  std::vector<unsigned char> extension;
  std::wstring key;  // name key, empty when unnamed
  std::shared_ptr<DriverRec> driver;
  bool exclusive = false;
  int opens = 0;
};

// One successful or attempted open. For a device, fo lives as long as this record, so the driver
// sees the same file object address from create to close; for a host file only fd is used.
struct FileRec {
  std::shared_ptr<DeviceRec> device;  // null for a host file
  FILE_OBJECT fo{};
  int fd = -1;
};

// The device and driver maps are keyed by the address of the obj inside the record, so a pointer
// passed in by a driver can be looked up before it is followed. The records are held by shared
// pointer and never move, which keeps those addresses valid.
struct Kernel {
  std::mutex mu;
  std::map<std::wstring, std::shared_ptr<DeviceRec>> by_name;
  std::map<PDEVICE_OBJECT, std::shared_ptr<DeviceRec>> devices;
  std::map<std::wstring, std::wstring> links;  // link key -> target key
  std::map<PDRIVER_OBJECT, std::shared_ptr<DriverRec>> drivers;
  std::vector<std::shared_ptr<DriverRec>> load_order;
  std::map<ULONG_PTR, std::shared_ptr<FileRec>> handles;
  ULONG_PTR next_handle = 0x100;
  std::uint64_t incomplete = 0;
  std::string module_file_name;
};

Kernel& k() {
  static Kernel* kernel = new Kernel;  // never destroyed: drivers may outlive static destruction
  return *kernel;
}

thread_local DWORD tl_last_error = 0;

// Returns FALSE so a caller can set the error and leave in one statement. Functions that return a
// DWORD use it too, and there it reads as 0.
BOOL fail(DWORD error) {
  tl_last_error = error;
  return FALSE;
}

// 134,217,728 bytes. Besides system buffers, IoCreateDevice applies this limit to the device
// extension.
constexpr std::size_t kMaxSystemBuffer = std::size_t{128} << 20;

// Removes the device from the tables, with the links that name it. Under k().mu.
void forget_device_locked(const std::shared_ptr<DeviceRec>& d) {
  auto& K = k();
  K.devices.erase(&d->obj);
  if (!d->key.empty()) {
    K.by_name.erase(d->key);
    // Only links whose target is this very key go. A link that reached the device through another
    // link stays in the table and simply stops resolving.
    for (auto it = K.links.begin(); it != K.links.end();) {
      if (it->second == d->key) it = K.links.erase(it);
      else ++it;
    }
  }
  // Unlink from the driver's list of devices.
  PDEVICE_OBJECT* p = &d->driver->obj.DeviceObject;
  while (*p && *p != &d->obj) p = &(*p)->NextDevice;
  // p is the address of the pointer that leads to the device, so removing the head and removing a
  // later entry are the same assignment. If the walk ended on null, the list is left as it was.
  if (*p) *p = d->obj.NextDevice;
  d->obj.NextDevice = nullptr;
}

// Drops whatever devices a driver has not deleted itself, with a line on stderr for each. The
// matches are gathered first because forget_device_locked erases from the map being walked. It
// takes k().mu, so callers must not hold it.
void remove_driver_devices(const std::shared_ptr<DriverRec>& drv, const char* when) {
  std::lock_guard lock(k().mu);
  std::vector<std::shared_ptr<DeviceRec>> left;
  for (auto& [p, d] : k().devices)
    if (d->driver == drv) left.push_back(d);
  for (auto& d : left) {
    std::fprintf(stderr, "nt: %s left device %s behind %s; removed\n", to_narrow(drv->name).c_str(),
                 to_narrow(d->key).c_str(), when);
    forget_device_locked(d);
  }
}

std::shared_ptr<DeviceRec> resolve_locked(std::wstring key) {
  auto& K = k();
  for (int hops = 0; hops < 8; ++hops) {
    auto d = K.by_name.find(key);
    if (d != K.by_name.end()) return d->second;
    auto l = K.links.find(key);
    if (l == K.links.end()) return nullptr;
    key = l->second;
  }
  return nullptr;
}

// Hands back shared ownership, so the record outlives a CloseHandle on another thread while a
// request still uses it. Null means the handle is not in the table.
std::shared_ptr<FileRec> file_of(HANDLE h) {
  std::lock_guard lock(k().mu);
  auto it = k().handles.find(reinterpret_cast<ULONG_PTR>(h));
  return it == k().handles.end() ? nullptr : it->second;
}

// Sends a request to the device's driver and returns the status the call
// reports: the dispatch routine's result, as the I/O manager does.
NTSTATUS call_driver(FileRec& f, IRP& irp) {
  // f must belong to a device: host files have a null device here, and callers branch on that
  // first.
  auto& dev = *f.device;
  // Held until return, so unload_now, which wants this lock exclusively, waits for the dispatch
  // routine to finish. Callers must have returned from here before they call drop_open, which may
  // start that unload on the same thread.
  std::shared_lock busy(dev.driver->busy);
  irp.Stack.DeviceObject = &dev.obj;
  irp.Stack.FileObject = &f.fo;
  irp.RequestorMode = UserMode;
  // The unloaded flag is read under the busy lock. A handle can outlast its driver, and from then
  // on its requests are refused here without touching the driver's code.
  PDRIVER_DISPATCH fn = dev.driver->unloaded ? nullptr : dev.driver->obj.MajorFunction[irp.Stack.MajorFunction];
  if (!fn) {
    irp.IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp.IoStatus.Information = 0;
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  // A reference, not a copy, so the second check sees the level as the dispatch routine left it.
  KIRQL& irql = thread_irql();
  if (irql != PASSIVE_LEVEL) bugcheck("a request was sent above PASSIVE_LEVEL");
  NTSTATUS r = fn(&dev.obj, &irp);
  if (irql != PASSIVE_LEVEL) bugcheck("a dispatch routine returned above PASSIVE_LEVEL");
  if (!irp.Completed) {
    // On the machine the caller would wait for ever; here the call fails.
    std::lock_guard lock(k().mu);
    // IoStatus keeps whatever the driver wrote, so a caller must also look at the returned status
    // before it trusts Information.
    ++k().incomplete;
    return STATUS_UNSUCCESSFUL;
  }
  return r;
}

// Undoes the two counts taken in open_device. The decision to unload is made under the lock, but
// the unload runs after it is released, because unload_now takes k().mu itself.
void drop_open(const std::shared_ptr<DeviceRec>& dev) {
  std::shared_ptr<DriverRec> unload;
  {
    std::lock_guard lock(k().mu);
    --dev->opens;
    if (--dev->driver->open_handles == 0 && dev->driver->unload_pending) unload = dev->driver;
  }
  if (unload) unload_now(unload);
}

void close_file(FileRec& f) {
  if (!f.device) {
    ::close(f.fd);
    return;
  }
  // Cleanup goes before close, each in a fresh request. Their results are ignored: a driver cannot
  // refuse a close, and the open is dropped either way.
  for (UCHAR major : {IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
    IRP irp{};
    irp.Stack.MajorFunction = major;
    call_driver(f, irp);
  }
  drop_open(f.device);
}

DWORD errno_error(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    default: return ERROR_GEN_FAILURE;
  }
}

// Handles count up in fours, 0x100, 0x104, 0x108, and are not given out again after a close, so a
// stale handle is reported as invalid instead of reaching a newer file.
HANDLE add_handle(std::shared_ptr<FileRec> f) {
  std::lock_guard lock(k().mu);
  ULONG_PTR h = k().next_handle;
  k().next_handle += 4;
  k().handles.emplace(h, std::move(f));
  return reinterpret_cast<HANDLE>(h);
}

HANDLE open_device(const std::string& rest, DWORD disposition) {
  std::shared_ptr<DeviceRec> dev;
  {
    std::lock_guard lock(k().mu);
    dev = resolve_locked(name_key(L"\\??\\" + to_wide(rest)));
    if (!dev) {
      tl_last_error = ERROR_FILE_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
    // A driver waiting to unload takes no new opens; otherwise its handle count might never reach
    // zero.
    if ((dev->exclusive && dev->opens > 0) || dev->driver->unload_pending) {
      tl_last_error = ERROR_ACCESS_DENIED;
      return INVALID_HANDLE_VALUE;
    }
    // Counted before the lock is released and before the driver sees the create request, so a
    // request_unload arriving meanwhile finds an open handle and waits, and a second open of an
    // exclusive device is refused.
    ++dev->opens;
    ++dev->driver->open_handles;
  }
  auto f = std::make_shared<FileRec>();
  f->device = dev;
  f->fo.DeviceObject = &dev->obj;
  IRP irp{};
  irp.Stack.MajorFunction = IRP_MJ_CREATE;
  irp.Stack.Parameters.Create.Options = disposition << 24;
  NTSTATUS st = call_driver(*f, irp);
  // A refused create gets no cleanup or close request; only the counts are put back. That may be
  // the last count an unload was waiting for, in which case drop_open runs it.
  if (!NT_SUCCESS(st)) {
    drop_open(dev);
    tl_last_error = RtlNtStatusToDosError(st);
    return INVALID_HANDLE_VALUE;
  }
  return add_handle(std::move(f));
}

HANDLE open_host_file(const std::string& path, DWORD access, DWORD disposition) {
  int flags = O_CLOEXEC;
  bool rd = access & GENERIC_READ, wr = access & GENERIC_WRITE;
  // Asking for neither read nor write still opens the file for reading, since POSIX has no mode
  // for no access.
  flags |= rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: tl_last_error = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  struct stat st{};
  // Checked before the open, because afterwards a file just created by O_CREAT could not be told
  // from one that was there. It also catches directories, which a read-only open would accept.
  bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    tl_last_error = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    tl_last_error = errno_error(errno);
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<FileRec>();
  f->fd = fd;
  // An error code on a successful open: CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS
  // with a valid handle when the file was there before. Other successful opens clear the code.
  tl_last_error = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : 0;
  return add_handle(std::move(f));
}

}  // namespace

// Runs a driver's entry routine and returns its record, or null if the routine failed, with the
// routine's own status stored through status when that is given. module_base may be null for a
// driver that is not in a module of its own, and then no interrupts are looked up by address.
std::shared_ptr<DriverRec> load(PDRIVER_INITIALIZE entry, const std::string& name, void* module,
                                const void* module_base, NTSTATUS* status) {
  auto d = std::make_shared<DriverRec>();
  d->name = L"\\Driver\\" + to_wide(name);
  d->registry_path = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + to_wide(name);
  d->module = module;
  d->module_base = module_base;
  // The driver object points into d->name, so the string must not change while the record lives.
  // Lengths are in bytes: \Driver\abc has 11 characters and gives 11 * sizeof(WCHAR).
  d->obj.DriverName.Buffer = d->name.data();
  d->obj.DriverName.Length = static_cast<USHORT>(d->name.size() * sizeof(WCHAR));
  d->obj.DriverName.MaximumLength = d->obj.DriverName.Length;
  {
    // Registered before the entry routine runs, because IoCreateDevice looks the driver up here
    // and refuses one it does not find.
    std::lock_guard lock(k().mu);
    k().drivers.emplace(&d->obj, d);
  }
  UNICODE_STRING reg{static_cast<USHORT>(d->registry_path.size() * sizeof(WCHAR)),
                     static_cast<USHORT>(d->registry_path.size() * sizeof(WCHAR)), d->registry_path.data()};
  NTSTATUS st;
  {
    // Requests to a device the entry routine has already created wait here until it returns.
    std::unique_lock busy(d->busy);
    st = entry(&d->obj, &reg);
  }
  if (status) *status = st;
  if (NT_SUCCESS(st)) {
    std::lock_guard lock(k().mu);
    k().load_order.push_back(d);
    return d;
  }
  // The machine would leak what a failed entry left; here its code is about
  // to go, so nothing may point into it.
  remove_driver_devices(d, "after a failed DriverEntry");
  if (module_base) disconnect_interrupts_of(module_base);
  {
    std::lock_guard lock(k().mu);
    k().drivers.erase(&d->obj);
  }
  d->unloaded = true;
  return nullptr;
}

// True means the driver is already unloaded on return. False means the unload is pending, and the
// drop_open that brings open_handles to zero will run it, perhaps on another thread.
bool request_unload(const std::shared_ptr<DriverRec>& d) {
  {
    std::lock_guard lock(k().mu);
    if (d->open_handles > 0) {
      d->unload_pending = true;
      return false;
    }
  }
  unload_now(d);
  return true;
}

// Safe to call twice: the second call finds unloaded set and returns. The caller must hold neither
// k().mu nor the driver's busy lock, since both are taken here.
void unload_now(const std::shared_ptr<DriverRec>& d) {
  {
    std::unique_lock busy(d->busy);
    if (d->unloaded) return;
    // k().mu is free at this point, so the routine can delete its own devices and links. A driver
    // without an unload routine goes straight on to the removal below.
    if (d->obj.DriverUnload) d->obj.DriverUnload(&d->obj);
    d->unloaded = true;
  }
  remove_driver_devices(d, "at unload");
  if (d->module_base) disconnect_interrupts_of(d->module_base);
  // Moved out under the lock and called last, after devices, interrupts and table entries are
  // gone. For a service this callback closes the module, so nothing may need the driver's code
  // after it.
  std::function<void()> notice;
  {
    std::lock_guard lock(k().mu);
    k().drivers.erase(&d->obj);
    auto& lo = k().load_order;
    lo.erase(std::remove(lo.begin(), lo.end(), d), lo.end());
    d->unload_pending = false;
    notice = std::move(d->on_unloaded);
  }
  if (notice) notice();
}

}  // namespace nt::detail

using namespace nt::detail;

// ---- kernel side ----------------------------------------------------------------

extern "C" NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_bytes, PUNICODE_STRING name,
                                   ULONG device_type, ULONG characteristics, BOOLEAN exclusive,
                                   PDEVICE_OBJECT* device) {
  if (auto code = take_fault(nt::test::Fault::CreateDevice, static_cast<std::uint32_t>(STATUS_INSUFFICIENT_RESOURCES)))
    return static_cast<NTSTATUS>(code);
  if (!device) return STATUS_INVALID_PARAMETER;
  *device = nullptr;
  // Refused before anything is allocated or entered in a table.
  if (extension_bytes > kMaxSystemBuffer) return STATUS_INSUFFICIENT_RESOURCES;
  std::wstring key;
  // A null or empty name makes an unnamed device. It is reached through its pointer and cannot be
  // opened by name unless it has a key.
  if (name && name->Length) {
    key = name_key(from_unicode(name));
    if (key[0] != L'\\') return STATUS_OBJECT_NAME_INVALID;
  }
  auto d = std::make_shared<DeviceRec>();
  std::lock_guard lock(k().mu);
  auto drv = k().drivers.find(driver);
  if (drv == k().drivers.end()) return STATUS_INVALID_PARAMETER;
  // Device names and links share one namespace, so a name used by either is taken.
  if (!key.empty() && (k().by_name.count(key) || k().links.count(key))) return STATUS_OBJECT_NAME_COLLISION;
  d->key = key;
  d->driver = drv->second;
  d->exclusive = exclusive;
  // Sized once and never again: DeviceExtension points into this vector, and a resize would leave
  // the driver with a dangling pointer.
  d->extension.assign(extension_bytes, 0);
  d->obj.DriverObject = driver;
  d->obj.DeviceType = device_type;
  d->obj.Characteristics = characteristics;
  d->obj.Flags = exclusive ? DO_EXCLUSIVE : 0;
  d->obj.DeviceExtension = extension_bytes ? d->extension.data() : nullptr;
  // New devices go to the front, so after creating A and then B the driver's list reads B, A.
  d->obj.NextDevice = driver->DeviceObject;
  driver->DeviceObject = &d->obj;
  k().devices.emplace(&d->obj, d);
  if (!key.empty()) k().by_name.emplace(key, d);
  *device = &d->obj;
  return STATUS_SUCCESS;
}

extern "C" void IoDeleteDevice(PDEVICE_OBJECT device) {
  std::lock_guard lock(k().mu);
  auto it = k().devices.find(device);
  if (it == k().devices.end()) bugcheck("IoDeleteDevice: not a device object (or deleted twice)");
  auto d = it->second;  // open handles keep the object alive until they close
  forget_device_locked(d);
}

// The target is only required to be non-empty, not to exist. A link may be made before its device,
// and resolve_locked finds out at open time.
extern "C" NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING device_name) {
  if (auto code = take_fault(nt::test::Fault::CreateSymbolicLink, static_cast<std::uint32_t>(STATUS_INSUFFICIENT_RESOURCES)))
    return static_cast<NTSTATUS>(code);
  std::wstring lk = name_key(from_unicode(link));
  std::wstring target = name_key(from_unicode(device_name));
  if (lk.empty() || lk[0] != L'\\' || target.empty()) return STATUS_OBJECT_NAME_INVALID;
  std::lock_guard lock(k().mu);
  if (k().links.count(lk) || k().by_name.count(lk)) return STATUS_OBJECT_NAME_COLLISION;
  k().links.emplace(lk, target);
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link) {
  std::lock_guard lock(k().mu);
  return k().links.erase(name_key(from_unicode(link))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Only sets the flag that call_driver checks after the dispatch routine returns. Copying results
// to the caller is left to the function that built the request, so the buffers stay valid after
// this call.
extern "C" void IoCompleteRequest(PIRP irp, CCHAR) {
  if (irp->Completed) bugcheck("IoCompleteRequest: request completed twice");
  irp->Completed = TRUE;
}

// ---- user side ------------------------------------------------------------------

extern "C" DWORD GetLastError(void) { return tl_last_error; }
// The value belongs to the calling thread, so an error on one thread does not disturb another.
extern "C" void SetLastError(DWORD error) { tl_last_error = error; }

extern "C" HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                              HANDLE) {
  // A null name is an invalid parameter; an empty one is a path not found.
  if (!name || !*name) {
    tl_last_error = name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  std::string_view n(name);
  if (n.starts_with("\\\\.\\")) return open_device(std::string(n.substr(4)), disposition);
  return open_host_file(host_path(n), access, disposition);
}

extern "C" BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<FileRec> f;
  {
    std::lock_guard lock(k().mu);
    auto it = k().handles.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it == k().handles.end()) return fail(ERROR_INVALID_HANDLE);
    // The entry leaves the table before the driver is told, so a second close of the same handle
    // fails cleanly. close_file then runs without the lock, as it calls driver code.
    f = std::move(it->second);
    k().handles.erase(it);
  }
  close_file(*f);
  return TRUE;
}

extern "C" BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_bytes, LPVOID out, DWORD out_bytes,
                                LPDWORD bytes_returned, LPOVERLAPPED overlapped) {
  // Every request here finishes before the call returns, so overlapped use is refused and the byte
  // count is required.
  if (overlapped || !bytes_returned) return fail(ERROR_INVALID_PARAMETER);
  *bytes_returned = 0;
  auto f = file_of(device);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (!f->device) return fail(ERROR_INVALID_FUNCTION);
  if ((in_bytes && !in) || (out_bytes && !out)) return fail(ERROR_NOACCESS);

  IRP irp{};
  auto& sp = irp.Stack;
  sp.MajorFunction = IRP_MJ_DEVICE_CONTROL;
  sp.Parameters.DeviceIoControl.IoControlCode = code;
  sp.Parameters.DeviceIoControl.InputBufferLength = in_bytes;
  sp.Parameters.DeviceIoControl.OutputBufferLength = out_bytes;
  // The two low bits of the code select how buffers are passed.
  const ULONG method = code & 3;
  std::unique_ptr<unsigned char[]> system;
  PMDL mdl = nullptr;
  if (method == METHOD_NEITHER) {
    sp.Parameters.DeviceIoControl.Type3InputBuffer = in;
    irp.UserBuffer = out;
  } else {
    // Buffered with 8 bytes in and 32 out gives one buffer of 32: 8 copied, 24 zeroed. The direct
    // methods put only the input here and describe the output by a memory descriptor. With a
    // length of zero the driver gets a null SystemBuffer.
    std::size_t len = method == METHOD_BUFFERED ? std::max(in_bytes, out_bytes) : in_bytes;
    if (len > kMaxSystemBuffer) return fail(ERROR_NO_SYSTEM_RESOURCES);
    if (len) {
      system.reset(new unsigned char[len]);
      if (in_bytes) std::memcpy(system.get(), in, in_bytes);
      std::memset(system.get() + in_bytes, 0, len - in_bytes);
      irp.AssociatedIrp.SystemBuffer = system.get();
    }
    if (method != METHOD_BUFFERED && out_bytes) irp.MdlAddress = mdl = make_locked_mdl(out, out_bytes);
  }

  NTSTATUS st = call_driver(*f, irp);
  // The descriptor is the caller's, not the driver's, and goes as soon as the dispatch routine has
  // returned; the driver must not free it or keep it.
  if (mdl) free_locked_mdl(mdl);
  // If the driver reports 40 bytes and the caller gave room for 32, this is 32, which also keeps
  // the copy inside the system buffer.
  const DWORD returned = static_cast<DWORD>(std::min<ULONG_PTR>(irp.IoStatus.Information, out_bytes));
  // Both statuses are checked because they can differ, for instance when the request was never
  // completed. A warning such as STATUS_BUFFER_OVERFLOW is not an error here, so its data is
  // copied, yet the call still returns FALSE below.
  if (!NT_ERROR(irp.IoStatus.Status) && !NT_ERROR(st)) {
    if (method == METHOD_BUFFERED && returned) std::memcpy(out, system.get(), returned);
    *bytes_returned = returned;
  }
  if (!NT_SUCCESS(st)) return fail(RtlNtStatusToDosError(st));
  return TRUE;
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytes_written, LPOVERLAPPED overlapped) {
  if (overlapped || !bytes_written) return fail(ERROR_INVALID_PARAMETER);
  *bytes_written = 0;
  auto f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (bytes && !buffer) return fail(ERROR_NOACCESS);
  if (!f->device) {
    const char* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    // write may take fewer bytes than asked, so the loop carries on from done. An interrupted call
    // is retried, and a real failure still reports the bytes already written.
    while (done < bytes) {
      ssize_t n = ::write(f->fd, p + done, bytes - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        *bytes_written = done;
        return fail(errno_error(errno));
      }
      done += static_cast<DWORD>(n);
    }
    *bytes_written = done;
    return TRUE;
  }

  IRP irp{};
  irp.Stack.MajorFunction = IRP_MJ_WRITE;
  irp.Stack.Parameters.Write.Length = bytes;
  std::unique_ptr<unsigned char[]> system;
  PMDL mdl = nullptr;
  const ULONG flags = f->device->obj.Flags;
  // Buffered is tested first, so a device with both flags set gets a system buffer. A write of
  // zero bytes still reaches the driver, with no buffer or descriptor in these two modes.
  if (flags & DO_BUFFERED_IO) {
    if (bytes > kMaxSystemBuffer) return fail(ERROR_NO_SYSTEM_RESOURCES);
    if (bytes) {
      system.reset(new unsigned char[bytes]);
      std::memcpy(system.get(), buffer, bytes);
      irp.AssociatedIrp.SystemBuffer = system.get();
    }
  } else if (flags & DO_DIRECT_IO) {
    if (bytes) irp.MdlAddress = mdl = make_locked_mdl(const_cast<void*>(buffer), bytes);
  } else {
    irp.UserBuffer = const_cast<void*>(buffer);
  }
  NTSTATUS st = call_driver(*f, irp);
  if (mdl) free_locked_mdl(mdl);
  if (!NT_ERROR(st)) *bytes_written = static_cast<DWORD>(std::min<ULONG_PTR>(irp.IoStatus.Information, bytes));
  if (!NT_SUCCESS(st)) return fail(RtlNtStatusToDosError(st));
  return TRUE;
}

namespace {
// Returns the length without the terminator when the text fits. Otherwise it cuts the text,
// terminates it and returns size: four characters into a buffer of 4 store three and a null, and
// return 4.
DWORD copy_out(const std::string& s, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return fail(ERROR_INSUFFICIENT_BUFFER);
  if (s.size() >= size) {
    std::memcpy(buffer, s.data(), size - 1);
    buffer[size - 1] = '\0';
    tl_last_error = ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}
}  // namespace

extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module) return fail(126);  // ERROR_MOD_NOT_FOUND: only the program's own name is known
  std::string path;
  {
    std::lock_guard lock(k().mu);
    path = k().module_file_name;
  }
  if (path.empty()) path = plat::exe_path();
  return copy_out(windows_path(path), buffer, size);
}

extern "C" DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return fail(errno_error(errno));
  std::string w = windows_path(cwd);
  // When the buffer is missing or too small, the result is the size needed with the terminator; on
  // success it is the length without it. A four-character path thus returns 5 for a buffer of 4,
  // and 4 for a buffer of 5.
  if (!buffer || w.size() + 1 > size) return static_cast<DWORD>(w.size() + 1);
  std::memcpy(buffer, w.c_str(), w.size() + 1);
  return static_cast<DWORD>(w.size());
}

// ---- control ----------------------------------------------------------------------

namespace nt {

// For a driver linked into the program: there is no module to close and no base address by which
// to find its interrupts.
PDRIVER_OBJECT load_driver(PDRIVER_INITIALIZE entry, const char* name, NTSTATUS* status) {
  auto d = detail::load(entry, name ? name : "", nullptr, nullptr, status);
  return d ? &d->obj : nullptr;
}

void unload_driver(PDRIVER_OBJECT driver) {
  std::shared_ptr<DriverRec> d;
  std::vector<ULONG_PTR> mine;
  {
    std::lock_guard lock(k().mu);
    auto it = k().drivers.find(driver);
    if (it == k().drivers.end()) return;
    d = it->second;
    for (auto& [h, f] : k().handles)
      if (f->device && f->device->driver == d) mine.push_back(h);
  }
  // Done outside the lock, since CloseHandle takes it and calls the driver. If an unload was
  // pending, the last of these closes already runs it, and the unload_now below returns at once.
  for (auto h : mine) CloseHandle(reinterpret_cast<HANDLE>(h));
  unload_now(d);
}

void shutdown() {
  std::vector<ULONG_PTR> all;
  {
    std::lock_guard lock(k().mu);
    for (auto& [h, f] : k().handles) all.push_back(h);
  }
  for (auto h : all) CloseHandle(reinterpret_cast<HANDLE>(h));
  for (;;) {
    std::shared_ptr<DriverRec> last;
    {
      // Drivers go in reverse order of loading. unload_now takes each one off load_order, which is
      // what brings the loop to its end.
      std::lock_guard lock(k().mu);
      if (!k().load_order.empty()) last = k().load_order.back();
    }
    if (!last) break;
    unload_now(last);
  }
  detail::reset_services();
}

namespace test {

std::size_t open_handles() {
  std::lock_guard lock(k().mu);
  return k().handles.size();
}

std::uint64_t incomplete_requests() {
  std::lock_guard lock(k().mu);
  return k().incomplete;
}

void set_module_file_name(const std::string& host_path) {
  std::lock_guard lock(k().mu);
  k().module_file_name = host_path;
}

void reset() {
  // Must come before the lock, which shutdown takes itself and which is not recursive. Handle
  // numbers are not restarted.
  shutdown();
  detail::reset_counters();
  std::lock_guard lock(k().mu);
  k().incomplete = 0;
  k().module_file_name.clear();
}

}  // namespace test
}  // namespace nt
