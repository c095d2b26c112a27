// ftd2xx - the device list, handles and injected failures behind the D2XX
// calls.
//
// One lock guards the list, the handles and the failure plan. Device calls
// are made with it released (a device has its own lock), so a slow device
// never holds up another thread's list or status call; a handle keeps its
// device until unplug clears it under the lock, and an unplug waits for a
// call in progress on that device before it returns, so a test may destroy
// the device once unplug() is back.
#include "platform/ftd2xx/ftd2xx.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ftd2xx {
namespace {

// Plays the D2XX library inside the process, with Device objects in place of hardware. A test
// plugs devices into the shared State and sets failures there; the program finds them through the
// list calls and gets a Handle from FT_OpenEx. Calls that act on an open device go through a Use,
// which checks the handle, applies any planned failure and marks the device busy while the call
// runs. load_library and get_proc imitate loading the library at run time and hand out the same
// functions by name.
struct Entry {
  // Not owned: nothing here deletes it, so it must stay alive until unplug() or clear() has
  // returned.
  Device* device;
  std::uint32_t location;
  std::string serial, description;
};

// What an FT_HANDLE points to. It outlives the device's Entry and lives until FT_Close, so it
// carries its own location for unplug to match.
struct Handle {
  Device* device;  // nullptr once unplugged
  std::uint32_t location;
};

// The next skip calls pass, the times calls after them return status, and later ones pass again.
// With skip 2 and times 1, only the third call fails.
struct Plan {
  int skip = 0, times = 0;
  FT_STATUS status = FT_IO_ERROR;
};

struct State {
  std::mutex m;
  // Notified whenever a Use that held a device ends; unplug and clear wait on it for in_use to
  // reach 0.
  std::condition_variable idle;
  std::vector<Entry> devices;
  std::set<Handle*> handles;
  // Both arrays are indexed by the Call value, so every Call that is used must lie below
  // Call::Count.
  std::array<Plan, static_cast<int>(Call::Count)> plan{};
  std::array<std::uint64_t, static_cast<int>(Call::Count)> count{};
  // The most bytes one FT_Write passes on; 0 means no limit.
  std::uint32_t write_chunk = 0;
  int zero_writes = 0;
  bool load_fails = false;
  std::string missing;
  int in_use = 0;  // device calls in progress
};

State& st() {
  // A local static is built on first use, under the language's own guard, so it is ready even for
  // a call made during static initialisation.
  static State s;
  return s;
}

// Counts the call and tells whether it is to fail (with which status).
FT_STATUS planned(State& s, Call c) {
  const int i = static_cast<int>(c);
  // Counted before the plan is looked at, so calls() includes the calls that were made to fail.
  // The caller must hold s.m.
  ++s.count[i];
  Plan& p = s.plan[i];
  if (p.skip > 0) {
    --p.skip;
    return FT_OK;
  }
  if (p.times > 0) {
    --p.times;
    return p.status;
  }
  return FT_OK;
}

// The device behind a handle, held in use until the guard ends.
class Use {
 public:
  Use(FT_HANDLE h, Call c) : s_(st()) {
    std::lock_guard<std::mutex> lk(s_.m);
    Handle* handle = static_cast<Handle*>(h);
    // The pointer is looked up in the set before it is followed, so a closed handle is refused
    // without touching its freed memory. Such a call is not counted and uses up no planned
    // failure.
    if (!handle || !s_.handles.count(handle)) {
      status_ = FT_INVALID_HANDLE;
      return;
    }
    status_ = planned(s_, c);
    if (status_ != FT_OK) return;
    // Comes after the plan, so a planned status wins over FT_DEVICE_NOT_FOUND on an unplugged
    // device.
    if (!handle->device) {
      status_ = FT_DEVICE_NOT_FOUND;
      return;
    }
    // Taken in the same locked section as the count below, so an unplug either clears the device
    // first or sees this call and waits for it.
    device_ = handle->device;
    ++s_.in_use;
  }
  ~Use() {
    // No device means the constructor never raised in_use, so there is nothing to lower.
    if (!device_) return;
    std::lock_guard<std::mutex> lk(s_.m);
    --s_.in_use;
    s_.idle.notify_all();
  }
  // A copy would lower in_use a second time for one call.
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  FT_STATUS status() const { return status_; }
  Device* device() const { return device_; }

 private:
  State& s_;
  FT_STATUS status_ = FT_OK;
  Device* device_ = nullptr;
};

void copy_text(void* out, const std::string& text) {
  char* dst = static_cast<char*>(out);
  // The caller's buffer must hold 64 bytes: up to 63 of text and the closing zero. A longer text
  // is cut there.
  const std::size_t n = std::min<std::size_t>(text.size(), 63);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// The one library there is: its handle is this address.
int g_library_tag;

struct Proc {
  const char* name;
  void* fn;
};
// The names that get_proc can find; the match is exact, and a caller must cast the pointer back to
// the function's real type.
const Proc kProcs[] = {
    {"FT_OpenEx", reinterpret_cast<void*>(&FT_OpenEx)},
    {"FT_Close", reinterpret_cast<void*>(&FT_Close)},
    {"FT_Read", reinterpret_cast<void*>(&FT_Read)},
    {"FT_Write", reinterpret_cast<void*>(&FT_Write)},
    {"FT_Purge", reinterpret_cast<void*>(&FT_Purge)},
    {"FT_GetStatus", reinterpret_cast<void*>(&FT_GetStatus)},
    {"FT_CreateDeviceInfoList", reinterpret_cast<void*>(&FT_CreateDeviceInfoList)},
    {"FT_ListDevices", reinterpret_cast<void*>(&FT_ListDevices)},
    {"FT_SetLatencyTimer", reinterpret_cast<void*>(&FT_SetLatencyTimer)},
    {"FT_SetBitMode", reinterpret_cast<void*>(&FT_SetBitMode)},
    {"FT_ResetDevice", reinterpret_cast<void*>(&FT_ResetDevice)},
};

}  // namespace

void plug(Device* device, std::uint32_t location, const std::string& serial, const std::string& description) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // The order of plugging is the index order that FT_ListDevices shows. Locations are not checked
  // for duplicates: FT_OpenEx takes the first match, while unplug removes them all.
  s.devices.push_back(Entry{device, location, serial, description});
}

void unplug(std::uint32_t location) {
  State& s = st();
  // A unique_lock, because the wait below must release the mutex for running calls to finish their
  // Use.
  std::unique_lock<std::mutex> lk(s.m);
  for (auto it = s.devices.begin(); it != s.devices.end();) {
    if (it->location == location) it = s.devices.erase(it);
    else ++it;
  }
  // The handles stay in the set, so the program can still close them; until then device calls on
  // them give FT_DEVICE_NOT_FOUND.
  for (Handle* h : s.handles)
    if (h->location == location) h->device = nullptr;
  // in_use counts calls on all devices, so this waits for every one of them. Calling it from
  // within a device's own method would wait for itself forever.
  s.idle.wait(lk, [&] { return s.in_use == 0; });
}

void clear() {
  State& s = st();
  std::unique_lock<std::mutex> lk(s.m);
  s.devices.clear();
  // Open handles are cut off but not deleted; their owners still have to call FT_Close.
  for (Handle* h : s.handles) h->device = nullptr;
  s.idle.wait(lk, [&] { return s.in_use == 0; });
  // Reset only after the wait, which gives up the lock, so calls that came in meanwhile leave no
  // counts behind.
  s.plan = {};
  s.count = {};
  s.write_chunk = 0;
  s.zero_writes = 0;
  s.load_fails = false;
  s.missing.clear();
}

void fail(Call call, int times, FT_STATUS status, int skip) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // Replaces whatever was left of an earlier plan for this call; times 0 therefore cancels it.
  s.plan[static_cast<int>(call)] = Plan{skip, times, status};
}

std::uint64_t calls(Call call) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  return s.count[static_cast<int>(call)];
}

void set_write_chunk(std::uint32_t bytes) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.write_chunk = bytes;
}

void set_zero_writes(int n) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.zero_writes = n;
}

void* load_library(const char*) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // The name asked for is ignored. The tag's address serves only as a non-null value that get_proc
  // can recognise.
  return s.load_fails ? nullptr : &g_library_tag;
}

void* get_proc(void* library, const char* name) {
  if (library != &g_library_tag || !name) return nullptr;
  {
    // The lock covers the comparison only, as kProcs is constant and can be searched without it.
    State& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.missing == name) return nullptr;
  }
  for (const Proc& p : kProcs)
    if (std::strcmp(p.name, name) == 0) return p.fn;
  return nullptr;
}

void free_library(void*) {}

void set_load_fails(bool fails) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.load_fails = fails;
}

void set_missing(const char* name) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // Holds a single name, so a second call replaces the first.
  s.missing = name ? name : "";
}

}  // namespace ftd2xx

using namespace ftd2xx;

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // FT_OK is zero, so the branch is taken only for a planned failure.
  if (FT_STATUS f = planned(s, Call::CreateDeviceInfoList)) return f;
  if (!count) return FT_INVALID_PARAMETER;
  *count = static_cast<std::uint32_t>(s.devices.size());
  return FT_OK;
}

FT_STATUS FT_ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // Checked before planned(), so a call refused here is neither counted nor uses up a failure.
  if (!(flags & FT_LIST_BY_INDEX) || !arg2) return FT_INVALID_PARAMETER;
  // The index travels in the pointer argument itself; arg1 is never followed.
  const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(arg1);
  const std::uint32_t what = flags & ~FT_LIST_BY_INDEX;
  // Any other kind is booked as ListDescription here and refused at the end of the chain below.
  const Call call = what == FT_OPEN_BY_LOCATION    ? Call::ListLocation
                    : what == FT_OPEN_BY_SERIAL_NUMBER ? Call::ListSerial
                                                       : Call::ListDescription;
  if (FT_STATUS f = planned(s, call)) return f;
  if (index >= s.devices.size()) return FT_DEVICE_NOT_FOUND;
  const Entry& e = s.devices[index];
  if (what == FT_OPEN_BY_LOCATION) *static_cast<std::uint32_t*>(arg2) = e.location;
  else if (what == FT_OPEN_BY_SERIAL_NUMBER) copy_text(arg2, e.serial);
  else if (what == FT_OPEN_BY_DESCRIPTION) copy_text(arg2, e.description);
  else return FT_INVALID_PARAMETER;
  return FT_OK;
}

FT_STATUS FT_OpenEx(void* arg, std::uint32_t flags, FT_HANDLE* handle) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (FT_STATUS f = planned(s, Call::OpenEx)) return f;
  if (flags != FT_OPEN_BY_LOCATION || !handle) return FT_INVALID_PARAMETER;
  // As with the index above, the location is the pointer's value, cut to 32 bits.
  const auto location = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg));
  for (const Entry& e : s.devices) {
    if (e.location != location) continue;
    // Nothing stops a location from being opened twice; each call makes a handle of its own, to be
    // closed separately.
    Handle* h = new Handle{e.device, location};
    s.handles.insert(h);
    *handle = h;
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_Close(FT_HANDLE handle) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // A planned failure returns before the handle is touched, so it stays open and needs another
  // FT_Close.
  if (FT_STATUS f = planned(s, Call::Close)) return f;
  Handle* h = static_cast<Handle*>(handle);
  // Erasing by pointer value comes before the delete, so a second close gets FT_INVALID_HANDLE. A
  // call still running is not disturbed, because its Use holds the device and not the handle.
  if (!s.handles.erase(h)) return FT_INVALID_HANDLE;
  delete h;
  return FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t bytes, std::uint32_t* returned) {
  Use use(handle, Call::Read);
  // Set before any return, so a failed read never leaves an old count with the caller.
  if (returned) *returned = 0;
  if (use.status() != FT_OK) return use.status();
  if (!buffer || !returned) return FT_INVALID_PARAMETER;
  *returned = static_cast<std::uint32_t>(use.device()->host_read(static_cast<std::uint8_t*>(buffer), bytes));
  return FT_OK;
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytes, std::uint32_t* written) {
  Use use(handle, Call::Write);
  if (written) *written = 0;
  if (use.status() != FT_OK) return use.status();
  if (!buffer || !written) return FT_INVALID_PARAMETER;
  std::uint32_t n = bytes;
  {
    // The constructor of Use has already released this mutex, so it can be locked again here.
    State& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.zero_writes > 0) {
      --s.zero_writes;
      // The call still returns FT_OK, with 0 bytes written, so a caller has to look at the count
      // and not just the status.
      n = 0;
    }
    // With a chunk of 64, a write of 100 bytes passes on 64 at most, and the caller must send the
    // rest again.
    if (s.write_chunk && n > s.write_chunk) n = s.write_chunk;
  }
  *written = n ? static_cast<std::uint32_t>(use.device()->host_write(static_cast<const std::uint8_t*>(buffer), n))
               : 0;
  return FT_OK;
}

FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
  Use use(handle, Call::Purge);
  if (use.status() != FT_OK) return use.status();
  // The two bits are independent: a mask may clear either direction, both or neither.
  use.device()->purge((mask & FT_PURGE_RX) != 0, (mask & FT_PURGE_TX) != 0);
  return FT_OK;
}

FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rx_bytes, std::uint32_t* tx_bytes,
                       std::uint32_t* event_status) {
  Use use(handle, Call::GetStatus);
  if (use.status() != FT_OK) return use.status();
  if (rx_bytes) *rx_bytes = static_cast<std::uint32_t>(use.device()->host_readable());
  // FT_Write hands its bytes to the device before it returns, so none are ever reported as waiting
  // to be sent.
  if (tx_bytes) *tx_bytes = 0;
  if (event_status) *event_status = 0;
  return FT_OK;
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) {
  Use use(handle, Call::SetLatencyTimer);
  if (use.status() != FT_OK) return use.status();
  use.device()->set_latency_ms(ms);
  return FT_OK;
}

FT_STATUS FT_SetBitMode(FT_HANDLE handle, std::uint8_t, std::uint8_t) {
  Use use(handle, Call::SetBitMode);
  // Mask and mode are ignored, but a bad handle, an unplugged device or a planned failure is still
  // reported.
  return use.status();
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
  Use use(handle, Call::ResetDevice);
  if (use.status() != FT_OK) return use.status();
  use.device()->reset();
  return FT_OK;
}

}  // extern "C"
