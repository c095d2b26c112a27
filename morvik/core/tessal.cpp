// tessal - the engine's access to the stream driver Tessal (see tessal.h).
//
// Every request goes through one helper that sends the record and logs a
// failure as "Error in DeviceIoControl(IOCTL_TESSAL_<name>) : <error>", so
// the 24 calls stay one line each and cannot drift apart. Records are
// zero-filled before they are sent or read back, so a word the driver leaves
// alone never reaches a caller as stack garbage.
//
// The driver file is found through the engine's own module path. Paths of
// this platform's narrow file calls are UTF-8, whose multi-byte characters
// never contain a backslash byte, so the last backslash byte of the path is
// its last separator even under a Japanese folder name.
#include "morvik/core/tessal.h"

#include <cstdio>
#include <cstring>

#include "morvik/core/debuglog.h"
#include "platform/nt/user.h"
#include "platform/threads/clock.h"

namespace {

std::atomic<HANDLE> g_device{INVALID_HANDLE_VALUE};
// This module holds one timeBeginPeriod(1) while a stream it started may run.
std::atomic<bool> g_period_held{false};

constexpr std::uint32_t kRingBytesPerKhz = 5000;  // 1.25 s of 4-byte words per kHz of tick rate

// expected: an error that is a normal answer here, logged as such instead
// of as a failure (0: none).
bool control(std::uint32_t code, void* in, std::uint32_t in_bytes, void* out, std::uint32_t out_bytes,
             DWORD expected = 0, const char* expected_note = nullptr) {
  DWORD returned = 0;
  if (DeviceIoControl(g_device.load(), code, in, in_bytes, out, out_bytes, &returned, nullptr)) return true;
  const DWORD error = GetLastError();
  if (expected != 0 && error == expected) {
    DebugPrint("%s", expected_note);
    return false;
  }
  const char* name = tessal_ioctl_name(code);
  DebugPrint("Error in DeviceIoControl(IOCTL_TESSAL_%s) : %d\n", name ? name : "?", static_cast<int>(error));
  return false;
}

bool send_word(std::uint32_t code, std::uint32_t word) { return control(code, &word, sizeof word, nullptr, 0); }

template <typename T>
void put(T* out, T value) {
  if (out) *out = value;
}

HANDLE open_device() {
  return CreateFile(kTessalDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
}

// Appends "\Tessal.sys" to dir (a folder without its trailing backslash) and
// tests whether the file opens. False when it does not, or does not fit.
bool driver_file_in(char (&path)[MAX_PATH], std::size_t dir_len) {
  static constexpr char kTail[] = "\\Tessal.sys";
  if (dir_len + sizeof kTail > MAX_PATH) return false;
  std::memcpy(path + dir_len, kTail, sizeof kTail);
  HANDLE file = CreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The driver file next to the engine, else in the current directory.
bool find_driver_file(char (&path)[MAX_PATH]) {
  DWORD n = GetModuleFileName(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {  // a cut name is no path to look beside
    DebugPrint("GetModuleFileName failed!  Error = %d \n", static_cast<int>(n ? ERROR_INSUFFICIENT_BUFFER : GetLastError()));
    return false;
  }
  if (const char* slash = std::strrchr(path, '\\'); slash && driver_file_in(path, slash - path)) return true;

  n = GetCurrentDirectory(MAX_PATH, path);
  if (n == 0 || n >= MAX_PATH) {  // too long: n is the size it would need
    DebugPrint("GetCurrentDirectory failed!  Error = %d \n", static_cast<int>(n ? ERROR_INSUFFICIENT_BUFFER : GetLastError()));
    return false;
  }
  if (driver_file_in(path, n)) return true;
  DebugPrint("Tessal.sys not found\n");
  return false;
}

void close_service(SC_HANDLE& service) {
  if (service) CloseServiceHandle(service);
  service = nullptr;
}

bool install_service(SC_HANDLE manager, const char* name, const char* path) {
  SC_HANDLE service = CreateService(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
  if (!service) {
    const DWORD error = GetLastError();
    if (error != ERROR_SERVICE_EXISTS) {
      DebugPrint("CreateService failed!  Error = %d \n", static_cast<int>(error));
      return false;
    }
  }
  close_service(service);

  service = OpenService(manager, name, SERVICE_ALL_ACCESS);
  if (!service) {
    DebugPrint("OpenService failed!  Error = %d \n", static_cast<int>(GetLastError()));
    return false;
  }
  bool ok = StartService(service, 0, nullptr);
  if (!ok) {
    const DWORD error = GetLastError();
    ok = error == ERROR_SERVICE_ALREADY_RUNNING;
    if (!ok) DebugPrint("StartService failure! Error = %d \n", static_cast<int>(error));
  }
  close_service(service);
  return ok;
}

// Each handle is closed at once: a deleted service lingers, refusing a new
// install, for as long as a handle to it stays open.
void remove_service(SC_HANDLE manager, const char* name) {
  SC_HANDLE service = OpenService(manager, name, SERVICE_ALL_ACCESS);
  if (!service) {
    const DWORD error = GetLastError();
    // The usual case before a first install: nothing to remove.
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
      DebugPrint("ManageDriver: no service %s to remove\n", name);
      return;
    }
    DebugPrint("OpenService failed!  Error = %d \n", static_cast<int>(error));
  } else {
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status))
      DebugPrint("ControlService failed!  Error = %d \n", static_cast<int>(GetLastError()));
    close_service(service);
  }
  service = OpenService(manager, name, SERVICE_ALL_ACCESS);
  if (!service) {
    DebugPrint("OpenService failed!  Error = %d \n", static_cast<int>(GetLastError()));
    return;
  }
  if (!DeleteService(service)) DebugPrint("DeleteService failed!  Error = %d \n", static_cast<int>(GetLastError()));
  close_service(service);
}

void release_period() {
  if (g_period_held.exchange(false)) timeEndPeriod(1);
}

}  // namespace

// ---- device and service -----------------------------------------------------------

bool ManageDriver(const char* service_name, const char* driver_path, int function) {
  if (!service_name || !driver_path) {
    DebugPrint("Invalid Driver or Service provided to ManageDriver() \n");
    return false;
  }
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    DebugPrint("Open SC Manager failed! Error = %d \n", static_cast<int>(GetLastError()));
    return false;
  }
  bool ok = true;
  switch (function) {
    case TESSAL_DRIVER_INSTALL:
      ok = install_service(manager, service_name, driver_path);
      break;
    case TESSAL_DRIVER_REMOVE:
      remove_service(manager, service_name);
      break;
    default:
      DebugPrint("Unknown ManageDriver() function. \n");
      ok = false;
      break;
  }
  CloseServiceHandle(manager);
  return ok;
}

bool TessalOpenDevice() {
  if (g_device.load() != INVALID_HANDLE_VALUE) return true;
  HANDLE device = open_device();
  if (device == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // No device yet is the first step of a normal start: install the driver.
    if (error != ERROR_FILE_NOT_FOUND) {
      DebugPrint("\\\\.\\Tessal CreateFile failed!\n");
      DebugPrint("CreateFile failed!  ERROR_FILE_NOT_FOUND = %d\n", static_cast<int>(error));
      return false;
    }
    DebugPrint("TessalOpenDevice: no device yet, installing the driver\n");
    char path[MAX_PATH];
    if (!find_driver_file(path)) return false;
    DebugPrint("DriverLocation = %s\n", path);

    ManageDriver(kTessalServiceName, path, TESSAL_DRIVER_REMOVE);  // an old service may name another file
    if (!ManageDriver(kTessalServiceName, path, TESSAL_DRIVER_INSTALL)) {
      DebugPrint("Unable to install driver. \n");
      ManageDriver(kTessalServiceName, path, TESSAL_DRIVER_REMOVE);
      return false;
    }
    device = open_device();
    if (device == INVALID_HANDLE_VALUE) {
      std::printf("Error: CreatFile Failed : %d\n", static_cast<int>(GetLastError()));
      ManageDriver(kTessalServiceName, path, TESSAL_DRIVER_REMOVE);
      return false;
    }
  }
  HANDLE expected = INVALID_HANDLE_VALUE;
  if (!g_device.compare_exchange_strong(expected, device)) CloseHandle(device);  // another thread was quicker
  return true;
}

void TessalCloseDevice() {
  HANDLE device = g_device.exchange(INVALID_HANDLE_VALUE);
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
}

// ---- requests -----------------------------------------------------------------------

bool TessalGetVersion(std::uint32_t* version) {
  std::uint32_t v = 0;
  if (!control(IOCTL_TESSAL_VERSION, nullptr, 0, &v, sizeof v)) return false;
  put(version, v);
  return true;
}

std::uint32_t TessalDriverVersion() { return kTessalInterfaceVersion; }

// The STOP first tears down a stream left by an earlier start; on a driver
// with no timer it fails, which is harmless here.
bool TessalStart(std::uint32_t rate_khz) {
  if (control(IOCTL_TESSAL_STOP, nullptr, 0, nullptr, 0, ERROR_INVALID_PARAMETER,
              "TessalStart: no earlier stream to stop\n"))
    release_period();
  timeBeginPeriod(1);
  StreamStartParams params{};
  params.Division = rate_khz;
  params.BufferSize = rate_khz * kRingBytesPerKhz;
  if (!control(IOCTL_TESSAL_START, &params, sizeof params, nullptr, 0)) {
    timeEndPeriod(1);
    return false;
  }
  // A START after a failed STOP may find the period still held from before.
  if (g_period_held.exchange(true)) timeEndPeriod(1);
  return true;
}

bool TessalStop() {
  if (!control(IOCTL_TESSAL_STOP, nullptr, 0, nullptr, 0)) return false;
  release_period();
  return true;
}

bool TessalPause() { return control(IOCTL_TESSAL_PAUSE, nullptr, 0, nullptr, 0); }
bool TessalResume() { return control(IOCTL_TESSAL_RESUME, nullptr, 0, nullptr, 0); }
bool TessalClear() { return control(IOCTL_TESSAL_CLEAR, nullptr, 0, nullptr, 0); }
bool TessalAlarmSet() { return control(IOCTL_TESSAL_ALARMSET, nullptr, 0, nullptr, 0); }

bool TessalSetAlarmConf(std::uint32_t mask, std::uint32_t alarm_output) {
  AlarmConf conf{};
  conf.AlarmMask = mask;
  conf.AlarmOutput = alarm_output;
  return control(IOCTL_TESSAL_SETALARMCONF, &conf, sizeof conf, nullptr, 0);
}

bool TessalSetPortConf(const std::uint32_t input_entries[32], const std::uint32_t output_entries[32],
                       std::uint32_t drive_mode) {
  PortConf conf{};
  std::memcpy(conf.InputEntry, input_entries, sizeof conf.InputEntry);
  std::memcpy(conf.OutputEntry, output_entries, sizeof conf.OutputEntry);
  conf.DriveMode = drive_mode;
  return control(IOCTL_TESSAL_SETPORTCONF, &conf, sizeof conf, nullptr, 0);
}

bool TessalAlarmClear(std::uint32_t mask) { return send_word(IOCTL_TESSAL_ALARMCLEAR, mask); }

bool TessalGetStatus(std::uint32_t* buffer_size, std::uint32_t* buffer_free, std::uint32_t* timer_mode,
                     std::uint32_t* input_bits, std::uint32_t* latched_flags, std::uint32_t* alarm_bits,
                     std::uint32_t* tick_count, std::uint32_t* raw_status) {
  StreamStatus s{};
  if (!control(IOCTL_TESSAL_STATUS, nullptr, 0, &s, sizeof s)) return false;
  put(buffer_size, s.BufferSize);
  put(buffer_free, s.BufferFree);
  put(timer_mode, s.TimerMode);
  put(input_bits, s.InputBits);
  put(latched_flags, s.LatchedFlags);
  put(alarm_bits, s.AlarmBits);
  put(tick_count, s.TickCount);
  put(raw_status, s.RawStatus);
  return true;
}

bool TessalGetPosition(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a, std::int32_t* b,
                       std::int32_t* c) {
  AxisPositions p{};
  if (!control(IOCTL_TESSAL_GETPOSITION, nullptr, 0, &p, sizeof p)) return false;
  put(x, p.x);
  put(y, p.y);
  put(z, p.z);
  put(a, p.a);
  put(b, p.b);
  put(c, p.c);
  return true;
}

bool TessalSetPosition(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a, std::int32_t b,
                       std::int32_t c) {
  AxisPositions p{x, y, z, a, b, c};
  return control(IOCTL_TESSAL_SETPOSITION, &p, sizeof p, nullptr, 0);
}

bool TessalSetInputInvert(std::uint32_t mask) { return send_word(IOCTL_TESSAL_SETINPUTINVERT, mask); }

bool TessalSetLimitDirInvert(std::uint8_t flag) {
  return control(IOCTL_TESSAL_SETLIMITDIRINVERT, &flag, sizeof flag, nullptr, 0);
}

bool TessalEnableHome(std::uint32_t axis_mask) { return send_word(IOCTL_TESSAL_ENABLEHOME, axis_mask); }
bool TessalShareLimitSensor(std::uint32_t word) { return send_word(IOCTL_TESSAL_SHARELIMITSENSOR, word); }

bool TessalSetPwmConf(std::uint32_t period_ticks, std::uint32_t output_bit) {
  PwmConf conf{};
  conf.Period = period_ticks;
  conf.OutputBit = output_bit;
  return control(IOCTL_TESSAL_SETPWMCONF, &conf, sizeof conf, nullptr, 0);
}

bool TessalPwmDuty(std::uint32_t duty_ticks) { return send_word(IOCTL_TESSAL_SETPWMDUTY, duty_ticks); }
bool TessalSetTouch(std::uint32_t bits) { return send_word(IOCTL_TESSAL_SETTOUCH, bits); }

bool TessalGetTouch(std::uint32_t* trigger, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                    std::int32_t* b, std::int32_t* c) {
  TouchLatch t{};
  if (!control(IOCTL_TESSAL_GETTOUCH, nullptr, 0, &t, sizeof t)) return false;
  DebugPrint("TessalGetTouch: dwTrigger = %d\n", static_cast<int>(t.dwTrigger));
  DebugPrint("TessalGetTouch: dwTouchBits = %d\n", static_cast<int>(t.dwTouchBits));
  DebugPrint("TessalGetTouch: x = %d\n", t.x);
  DebugPrint("TessalGetTouch: y = %d\n", t.y);
  DebugPrint("TessalGetTouch: z = %d\n", t.z);
  DebugPrint("TessalGetTouch: a = %d\n", t.a);
  DebugPrint("TessalGetTouch: b = %d\n", t.b);
  DebugPrint("TessalGetTouch: c = %d\n", t.c);
  put(trigger, t.dwTrigger);
  put(x, t.x);
  put(y, t.y);
  put(z, t.z);
  put(a, t.a);
  put(b, t.b);
  put(c, t.c);
  return true;
}

// Word 1 goes out as 0, so an axis the driver does not know reads "no step".
bool TessalGetLastDir(std::uint32_t axis, std::int32_t* direction) {
  LastDirQuery q{};
  q.Axis = axis;
  if (!control(IOCTL_TESSAL_GETLASTDIR, &q, sizeof q, &q, sizeof q)) return false;
  put(direction, q.Direction);
  return true;
}

// ---- the pulse-word stream ------------------------------------------------------------

bool TessalWrite(const void* buffer, std::uint32_t bytes, std::uint32_t* taken) {
  DWORD written = 0;
  const bool ok = WriteFile(g_device.load(), buffer, bytes, &written, nullptr);
  if (!ok) DebugPrint("TessalWrite: WriteFile failed : %d\n", static_cast<int>(GetLastError()));
  put(taken, static_cast<std::uint32_t>(written));
  return ok;
}

int TessalWriteAll(const void* buffer, std::uint32_t bytes, const std::atomic<bool>* stop) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t left = bytes;
  while (left > 0) {
    std::uint32_t taken = 0;
    if (!TessalWrite(p, left, &taken)) return -1;
    if (taken > left) taken = left;  // never step past the buffer, whatever the driver answers
    if (taken == 0) {
      // A ring that stays full (paused or stopped stream) must not hold the
      // drive thread once it is asked to end.
      if (stop && stop->load()) {
        DebugPrint("TessalWriteAll: stopped with %u of %u bytes not taken\n", left, bytes);
        return -1;
      }
      plat::the_clock().sleep_ms(1);
      continue;
    }
    p += taken;
    left -= taken;
  }
  return 0;
}

bool TessalOutputBitUsable(std::uint32_t bit) { return ((1u << (bit % 32)) & TESSAL_NOCOUNT_BITS) == 0; }
