// tessal_fixture - the driver loaded into a clean kernel and PC, its device
// open as the engine opens it, and a recorder on the parallel port.
//
// Requests go through DeviceIoControl and WriteFile, so the tests see what
// the engine sees; the few checks that need the driver's own view of a
// request (bytes returned on failure) build the request by hand. Time is
// the PC model's virtual time: a test runs timer edges and every tick runs
// on the test's thread.
#pragma once

#include "lptsys/tessal.h"
#include "platform/nt/control.h"
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tessal_test {

// What hangs on the port: records every register state written, answers
// the status lines a test sets.
class PortRecorder : public pc::LptDevice {
 public:
  struct Out {
    std::uint8_t data, control;
  };
  void output(std::uint8_t data, std::uint8_t control, std::uint64_t) override {
    std::lock_guard lock(mu_);
    outs_.push_back({data, control});
  }
  std::uint8_t status(std::uint64_t) override {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Status register lines, bits 3 to 7 (input pins 0 to 4).
  void set_lines(std::uint8_t lines) {
    std::lock_guard lock(mu_);
    lines_ = lines;
  }
  void set_pin(int pin, bool high) {
    std::lock_guard lock(mu_);
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (3 + pin));
    lines_ = high ? (lines_ | bit) : (lines_ & ~bit);
  }
  std::vector<Out> take() {
    std::lock_guard lock(mu_);
    std::vector<Out> r;
    r.swap(outs_);
    return r;
  }

 private:
  std::mutex mu_;
  std::vector<Out> outs_;
  std::uint8_t lines_ = 0;
};

inline constexpr std::uint32_t kOn = kTessalSignalEnabled;
inline constexpr std::uint32_t kInv = kTessalSignalInverted;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(pc::Config{}); }

  void TearDown() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    if (driver_) nt::unload_driver(driver_);
    driver_ = nullptr;
    pc::attach_lpt(nullptr);
    nt::test::reset();
    pc::reset();
  }

  // A fresh PC with this configuration, the driver loaded, the device open.
  void Boot(const pc::Config& config) {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    if (driver_) nt::unload_driver(driver_);
    driver_ = nullptr;
    pc::reset(config);
    nt::test::reset();
    pc::attach_lpt(&port_);
    NTSTATUS status = 0;
    driver_ = nt::load_driver(tessal::DriverEntry, "Tessal", &status);
    ASSERT_NE(driver_, nullptr) << std::hex << status;
    h_ = CreateFile(kTessalDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h_, INVALID_HANDLE_VALUE) << GetLastError();
    port_.take();
  }

  // One device-control call; the Win32 error in *error (0 on success).
  bool Ioctl(std::uint32_t code, const void* in, DWORD in_bytes, void* out = nullptr, DWORD out_bytes = 0,
             DWORD* returned = nullptr, DWORD* error = nullptr) {
    DWORD got = 0xFFFF;
    SetLastError(0);
    BOOL ok = DeviceIoControl(h_, code, const_cast<void*>(in), in_bytes, out, out_bytes, &got, nullptr);
    if (returned) *returned = got;
    if (error) *error = ok ? 0 : GetLastError();
    return ok != FALSE;
  }
  template <class T>
  bool Set(std::uint32_t code, const T& record) {
    return Ioctl(code, &record, sizeof record);
  }
  bool Send(std::uint32_t code) { return Ioctl(code, nullptr, 0); }
  template <class T>
  T Get(std::uint32_t code) {
    T r{};
    DWORD got = 0;
    EXPECT_TRUE(Ioctl(code, nullptr, 0, &r, sizeof r, &got)) << GetLastError();
    EXPECT_EQ(got, sizeof r);
    return r;
  }

  // The driver's own view: its dispatch routine on a hand-built buffered
  // request, with the status and bytes returned it completes it with.
  struct Raw {
    NTSTATUS status;
    ULONG_PTR information;
  };
  Raw RawIoctl(std::uint32_t code, std::vector<UCHAR>* buffer, ULONG in_bytes, ULONG out_bytes) {
    IRP irp{};
    irp.Stack.MajorFunction = IRP_MJ_DEVICE_CONTROL;
    irp.Stack.Parameters.DeviceIoControl.IoControlCode = code;
    irp.Stack.Parameters.DeviceIoControl.InputBufferLength = in_bytes;
    irp.Stack.Parameters.DeviceIoControl.OutputBufferLength = out_bytes;
    irp.AssociatedIrp.SystemBuffer = buffer && !buffer->empty() ? buffer->data() : nullptr;
    irp.IoStatus.Information = 0xBAD;
    irp.Stack.DeviceObject = tessal::g_driver.device;
    tessal::DispatchDeviceControl(tessal::g_driver.device, &irp);
    EXPECT_TRUE(irp.Completed);
    return {irp.IoStatus.Status, irp.IoStatus.Information};
  }

  bool Start(std::uint32_t division_khz = 10, std::uint32_t buffer_bytes = 4000) {
    return Set(IOCTL_TESSAL_START, StreamStartParams{division_khz, buffer_bytes});
  }

  // Bytes the driver took, or -1 with the error in *error.
  long Write(const void* bytes, DWORD count, DWORD* error = nullptr) {
    DWORD written = 0;
    SetLastError(0);
    BOOL ok = WriteFile(h_, bytes, count, &written, nullptr);
    if (error) *error = ok ? 0 : GetLastError();
    return ok ? static_cast<long>(written) : -1;
  }
  long WriteWords(const std::vector<std::uint32_t>& words) {
    return Write(words.data(), static_cast<DWORD>(words.size() * 4));
  }

  // Identity map: output bit j on pin j for j = 0..11, so data = bits 0-7
  // and control bits 0-3 = bits 8-11; no inputs.
  static PortConf IdentityConf() {
    PortConf c{};
    for (std::uint32_t j = 0; j < 12; ++j) c.OutputEntry[j] = kOn | j;
    return c;
  }

  void Ticks(std::uint64_t n) { pc::run_timer_edges(n); }

  // The words the port showed, one per tick, under the identity map.
  std::vector<std::uint32_t> Shown() {
    std::vector<std::uint32_t> r;
    auto outs = port_.take();
    for (std::size_t i = 1; i < outs.size(); i += 2)
      r.push_back(outs[i].data | (std::uint32_t{outs[i].control} & 0xF) << 8);
    return r;
  }

  StreamStatus Status() { return Get<StreamStatus>(IOCTL_TESSAL_STATUS); }
  AxisPositions Positions() { return Get<AxisPositions>(IOCTL_TESSAL_GETPOSITION); }

  static std::string Log() { return nt::test::debug_output(); }
  static bool Logged(const std::string& line) { return Log().find(line) != std::string::npos; }

  PortRecorder port_;
  PDRIVER_OBJECT driver_ = nullptr;
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace tessal_test
