// ftd2xx - the FTDI D2XX calls that the USB back end makes, over attached
// devices that a provider puts in (the simulated motor controller, or a test's
// own byte device).
//
// The engine loads the library by name and binds its functions by name, as
// it would load a DLL; load_library() stands for that and can be made to
// fail. Every call can be made to fail on demand, FT_Write can be made to
// take only part of its buffer (or nothing), and a device can be unplugged
// while handles to it are open: those handles then fail every call but
// FT_Close, as a real unplugged device does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using FT_STATUS = std::uint32_t;
using FT_HANDLE = void*;

constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;

constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr std::uint32_t FT_OPEN_BY_DESCRIPTION = 2;
constexpr std::uint32_t FT_OPEN_BY_LOCATION = 4;
constexpr std::uint32_t FT_LIST_BY_INDEX = 0x40000000u;
constexpr std::uint32_t FT_PURGE_RX = 1;
constexpr std::uint32_t FT_PURGE_TX = 2;

extern "C" {
FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count);
// Flags FT_LIST_BY_INDEX | FT_OPEN_BY_*: arg1 is the index (as a pointer-sized
// integer), arg2 a std::uint32_t* for the location or a 64-byte buffer for
// the serial number or description.
FT_STATUS FT_ListDevices(void* arg1, void* arg2, std::uint32_t flags);
// Only FT_OPEN_BY_LOCATION: arg is the location as a pointer-sized integer.
FT_STATUS FT_OpenEx(void* arg, std::uint32_t flags, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t bytes, std::uint32_t* returned);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytes, std::uint32_t* written);
FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask);
FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rx_bytes, std::uint32_t* tx_bytes,
                       std::uint32_t* event_status);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms);
FT_STATUS FT_SetBitMode(FT_HANDLE handle, std::uint8_t mask, std::uint8_t mode);
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
}

namespace ftd2xx {

// What hangs on the USB cable. The calls come from the host's side; a device
// keeps its own lock (they may come from any thread).
class Device {
 public:
  virtual ~Device() = default;
  // The host sends bytes; the number the device took.
  virtual std::size_t host_write(const std::uint8_t* data, std::size_t n) = 0;
  // Bytes the host can read now.
  virtual std::size_t host_readable() = 0;
  virtual std::size_t host_read(std::uint8_t* out, std::size_t n) = 0;
  virtual void purge(bool rx, bool tx) = 0;
  virtual void reset() {}
  virtual void set_latency_ms(std::uint8_t) {}
};

// Puts a device on the list (the end of it); the caller keeps it alive until
// unplug() or clear().
void plug(Device* device, std::uint32_t location, const std::string& serial, const std::string& description);
// Takes it off; open handles to it fail from now on.
void unplug(std::uint32_t location);
// No devices, no failures, no limits, the library loadable again.
void clear();

// ---- failures on demand -----------------------------------------------------

enum class Call {
  CreateDeviceInfoList, ListLocation, ListSerial, ListDescription, OpenEx, Close, Read, Write, Purge,
  GetStatus, SetLatencyTimer, SetBitMode, ResetDevice, Count
};
// The next `times` calls of this kind fail with status (after `skip` more
// that succeed).
void fail(Call call, int times = 1, FT_STATUS status = FT_IO_ERROR, int skip = 0);
// How many calls of the kind were made since clear().
std::uint64_t calls(Call call);
// FT_Write takes at most this many bytes per call (0: no limit).
void set_write_chunk(std::uint32_t bytes);
// The next n FT_Write calls succeed taking no byte.
void set_zero_writes(int n);

// ---- the library as the engine loads it ----------------------------------------

// The library by name: a handle, or nullptr when it cannot be loaded (see
// set_load_fails). Loading twice gives the same handle.
void* load_library(const char* name);
// A function of the library by its D2XX name, nullptr when it has none (or
// when a test took it away with set_missing).
void* get_proc(void* library, const char* name);
void free_library(void* library);
void set_load_fails(bool fails);
void set_missing(const char* name);  // nullptr: every function present

}  // namespace ftd2xx
