// The driver module file Tessal.sys as the engine meets it: installed and
// started as a kernel service from bin/, found by its exported entry point,
// streaming, and gone again when its service stops.
#include "lptsys/tests/tessal_fixture.h"

namespace tessal_test {
namespace {

std::string WindowsPath(std::string host) {
  for (auto& c : host)
    if (c == '/') c = '\\';
  return host;
}

TEST(Module, ServiceLoadsTheDriverFile) {
  pc::reset();
  nt::test::reset();
  PortRecorder port;
  pc::attach_lpt(&port);

  SC_HANDLE scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(scm, nullptr);
  SC_HANDLE svc = CreateService(scm, kTessalServiceName, kTessalServiceName, SERVICE_ALL_ACCESS,
                                SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                WindowsPath(TESSAL_MODULE).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(svc, nullptr) << GetLastError();
  ASSERT_TRUE(StartService(svc, 0, nullptr)) << GetLastError();

  HANDLE h = CreateFile(kTessalDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  std::uint32_t version = 0;
  DWORD got = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_TESSAL_VERSION, nullptr, 0, &version, 4, &got, nullptr));
  EXPECT_EQ(version, kTessalInterfaceVersion);

  PortConf conf{};
  conf.OutputEntry[0] = kOn | kInv | 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_TESSAL_SETPORTCONF, &conf, sizeof conf, nullptr, 0, &got, nullptr));
  StreamStartParams p{10, 400};
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_TESSAL_START, &p, sizeof p, nullptr, 0, &got, nullptr));
  const std::uint32_t words[2] = {1, 0};
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, words, 8, &written, nullptr));
  EXPECT_EQ(written, 8u);
  port.take();
  pc::run_timer_edges(2);
  auto outs = port.take();
  ASSERT_EQ(outs.size(), 4u);
  EXPECT_EQ(outs[1].data, 0x00);  // word 1 on an inverted line
  EXPECT_EQ(outs[3].data, 0x01);
  EXPECT_TRUE(nt::test::debug_output().find("TESSAL.SYS: Called IOCTL_TESSAL_START\n") != std::string::npos);
  CloseHandle(h);

  // Stopping the service unloads the driver, which stops its stream.
  const pc::IdtGate system_gate_copy = pc::read_gate(0xFE);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(pc::gate_offset(pc::read_gate(0x30)), pc::gate_offset(system_gate_copy));
  EXPECT_EQ(pc::pit().divisor, pc::kSystemClockRateDivisor);
  EXPECT_EQ(nt::test::pool_blocks(), 0u);
  EXPECT_TRUE(DeleteService(svc));
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);

  pc::attach_lpt(nullptr);
  nt::test::reset();
  pc::reset();
}

}  // namespace
}  // namespace tessal_test
