// nt_fixture - what the kernel stand-in's tests share: a clean kernel and PC
// per test, and the test driver module installed and started as the engine
// does it.
#pragma once

#include "platform/nt/control.h"
#include "platform/nt/tests/test_driver.h"
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <string>

class NtFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::reset();
    nt::test::reset();
  }
  void TearDown() override {
    nt::test::reset();
    pc::reset();
  }

  static std::string win(std::string host) {
    for (auto& c : host)
      if (c == '/') c = '\\';
    return host;
  }

  // Creates and starts the service "NtTest" for the module file; false and
  // GetLastError's value in *error when a step fails.
  static bool install(const std::string& host_path, DWORD* error = nullptr) {
    SC_HANDLE scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) return note(error);
    SC_HANDLE svc = CreateService(scm, "NtTest", "NtTest", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, win(host_path).c_str(), nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
    bool ok = svc && StartService(svc, 0, nullptr);
    DWORD e = GetLastError();
    if (svc) CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    SetLastError(e);
    return ok || note(error);
  }

  static bool note(DWORD* error) {
    if (error) *error = GetLastError();
    return false;
  }

  static HANDLE open_device(const char* name = "\\\\.\\NtTest") {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  static ULONG read_word(HANDLE h, ULONG code) {
    ULONG v = 0xDEADBEEF;
    DWORD got = 0;
    EXPECT_TRUE(DeviceIoControl(h, code, nullptr, 0, &v, 4, &got, nullptr)) << GetLastError();
    EXPECT_EQ(got, 4u);
    return v;
  }

  static bool send(HANDLE h, ULONG code, const void* in, DWORD in_bytes) {
    DWORD got = 0;
    return DeviceIoControl(h, code, const_cast<void*>(in), in_bytes, nullptr, 0, &got, nullptr);
  }
};
