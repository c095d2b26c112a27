// The service control manager's rules, loading of the driver module file and
// what happens to a service whose driver still has open handles; the
// timer-resolution count.
#include "platform/nt/tests/nt_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

namespace {

// Drives the in-memory service manager with real driver modules and checks return values, last
// errors and the driver's debug log. SetUp opens the manager handle that the tests pass to create,
// while stop and device_exists turn the two recurring questions, what state a stop left and
// whether the device can be opened, into single values. A typical test creates a service, starts
// it, opens the device, then closes that handle before stopping, because an open handle delays the
// unload. GetLastError must be read straight after the call it belongs to, since later calls can
// change it.
class Services : public NtFixture {
 protected:
  void SetUp() override {
    NtFixture::SetUp();
    scm_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr);
  }
  SC_HANDLE create(const std::string& host_path, const char* name = "NtTest") {
    return CreateService(scm_, name, name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                         SERVICE_ERROR_NORMAL, win(host_path).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Folds three outcomes into one number: 0 for stopped, the Win32 error when the control is
  // refused, or the reported state plus 10000. The offset keeps a state apart from the error codes
  // expected here: a pending stop gives 3 + 10000 = 10003, which is kStopPending.
  static DWORD stop(SC_HANDLE svc) {
    SERVICE_STATUS st{};
    if (!ControlService(svc, SERVICE_CONTROL_STOP, &st)) return GetLastError();
    return st.dwCurrentState == SERVICE_STOPPED ? 0 : st.dwCurrentState + 10000;
  }
  static bool device_exists() {
    HANDLE h = open_device();
    if (h == INVALID_HANDLE_VALUE) return false;
    // The probe must close its handle, otherwise a later stop would report pending instead of
    // stopped.
    CloseHandle(h);
    return true;
  }
  SC_HANDLE scm_ = nullptr;
};

constexpr DWORD kStopPending = SERVICE_STOP_PENDING + 10000;

TEST_F(Services, InstallStartStopDeleteAndTheirRefusals) {
  SC_HANDLE svc = create(NT_TEST_DRIVER);
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(create(NT_TEST_DRIVER), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(create(NT_TEST_DRIVER, "nttest"), nullptr);  // names match without case
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(OpenService(scm_, "Tessal", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(stop(svc), ERROR_SERVICE_NOT_ACTIVE);

  EXPECT_FALSE(device_exists());
  ASSERT_TRUE(StartService(svc, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(device_exists());
  EXPECT_FALSE(StartService(svc, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  // A second handle to the same service, found by a differently cased name. Stopping through it
  // shows that state belongs to the service and not to the handle.
  SC_HANDLE again = OpenService(scm_, "NTTEST", SERVICE_ALL_ACCESS);
  ASSERT_NE(again, nullptr);
  // The probe above also made the driver log its create and close, so the log is emptied to leave
  // just the unload line for the comparison.
  nt::test::clear_debug_output();
  EXPECT_EQ(stop(again), 0u);
  EXPECT_EQ(nt::test::debug_output(), "UnloadDriver called\n");
  EXPECT_FALSE(device_exists());
  // Reads the error left by the failed open inside device_exists, which returns without making
  // another call.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // Deleted while a handle is open: it lingers and blocks a new create.
  EXPECT_TRUE(DeleteService(again));
  // The mark is on the service, so the other handle sees it too: a second delete, a start and a
  // create under the name all get the same error.
  EXPECT_FALSE(DeleteService(svc));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(StartService(svc, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(create(NT_TEST_DRIVER), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_TRUE(CloseServiceHandle(again));
  // This is the last of the two handles and the service is already stopped, so the marked service
  // goes here and its name becomes free for the create below.
  EXPECT_TRUE(CloseServiceHandle(svc));
  EXPECT_FALSE(CloseServiceHandle(svc));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenService(scm_, "NtTest", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  SC_HANDLE fresh = create(NT_TEST_DRIVER);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(CloseServiceHandle(fresh));
}

TEST_F(Services, StartRefusesAMissingOrInvalidModuleFile) {
  // The process id in the name keeps test runs in parallel from sharing or removing each other's
  // directory.
  auto dir = std::filesystem::temp_directory_path() / ("nt_svc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the text is on disk before any
  // start reads it. Beginning with MZ does not make it loadable, as a module has to be an ELF
  // shared object.
  std::ofstream(dir / "text.sys") << "MZ this is not a driver\r\n";
  struct Case {
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      {(dir / "Tessal.sys").string(), ERROR_FILE_NOT_FOUND},
      {(dir / "text.sys").string(), ERROR_BAD_EXE_FORMAT},
      {NT_NOT_A_DRIVER, ERROR_BAD_EXE_FORMAT},
      {dir.string(), ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Creating succeeds even for a bad path, since the file is first looked at by StartService.
    SC_HANDLE svc = create(c.path);
    ASSERT_NE(svc, nullptr);
    EXPECT_FALSE(StartService(svc, 0, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(stop(svc), ERROR_SERVICE_NOT_ACTIVE);  // still stopped
    // Each round removes its service because the next one creates under the same default name and
    // would otherwise be refused.
    EXPECT_TRUE(DeleteService(svc));
    EXPECT_TRUE(CloseServiceHandle(svc));
  }
  std::filesystem::remove_all(dir);
}

TEST_F(Services, FailedDriverEntryLeavesNoDeviceAndTheServiceStopped) {
  using nt::test::Fault;
  struct Case {
    Fault fault;
    std::uint32_t status;
    DWORD error;
    const char* log;
  };
  // The two faults stop DriverEntry at different depths: the first before anything exists, the
  // second when the device is already created and has to be deleted again. A status of 0 leaves
  // the choice of failure to the fault itself.
  const Case cases[] = {
      {Fault::CreateDevice, 0, ERROR_NO_SYSTEM_RESOURCES, "Couldn't create the device object\n"},
      {Fault::CreateSymbolicLink, static_cast<std::uint32_t>(STATUS_OBJECT_NAME_COLLISION), ERROR_ALREADY_EXISTS,
       "Couldn't create symbolic link\n"},
  };
  SC_HANDLE svc = create(NT_TEST_DRIVER);
  ASSERT_NE(svc, nullptr);
  for (const auto& c : cases) {
    nt::test::clear_debug_output();
    // Skip no calls, then fail one. The fault is used up by the start below, so it can't leak into
    // the next round.
    nt::test::fail(c.fault, 0, 1, c.status);
    EXPECT_FALSE(StartService(svc, 0, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(nt::test::debug_output(), c.log);
    EXPECT_FALSE(device_exists());
    EXPECT_EQ(stop(svc), ERROR_SERVICE_NOT_ACTIVE);
  }
  // The same service starts once the faults are spent, which shows that the failed attempts left
  // no device or link name taken.
  ASSERT_TRUE(StartService(svc, 0, nullptr));
  EXPECT_TRUE(device_exists());
  CloseServiceHandle(svc);
}

TEST_F(Services, EveryStartGetsAFreshDriver) {
  SC_HANDLE svc = create(NT_TEST_DRIVER);
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(StartService(svc, 0, nullptr));
    HANDLE h = open_device();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The driver increments this count in DriverEntry. If the module stayed loaded between runs,
    // its statics would survive and the second run would read 2.
    EXPECT_EQ(read_word(h, ntt::kLoads), 1u) << "run " << run;
    CloseHandle(h);
    EXPECT_EQ(stop(svc), 0u);
  }
  CloseServiceHandle(svc);
}

TEST_F(Services, StopWithAnOpenHandleUnloadsAtTheLastClose) {
  SC_HANDLE svc = create(NT_TEST_DRIVER);
  ASSERT_TRUE(StartService(svc, 0, nullptr));
  HANDLE h = open_device();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  nt::test::clear_debug_output();
  EXPECT_EQ(stop(svc), kStopPending);
  // A pending stop is not accepted twice; the first one stays in force.
  EXPECT_EQ(stop(svc), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_EQ(read_word(h, ntt::kLoads), 1u);  // the open handle still works
  EXPECT_EQ(open_device(), INVALID_HANDLE_VALUE);  // but no new one opens
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The unload routine has not run yet, and the word read above logs nothing in the driver.
  EXPECT_EQ(nt::test::debug_output(), "");
  EXPECT_TRUE(CloseHandle(h));
  // The close request reaches the driver first, then the unload runs, both before CloseHandle
  // returns.
  EXPECT_EQ(nt::test::debug_output(), "CreateClose called\nUnloadDriver called\n");
  EXPECT_EQ(stop(svc), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_TRUE(StartService(svc, 0, nullptr));
  CloseServiceHandle(svc);
}

TEST_F(Services, EachCallCanBeMadeToFail) {
  using nt::test::Fault;
  SC_HANDLE svc = create(NT_TEST_DRIVER);
  ASSERT_NE(svc, nullptr);
  SERVICE_STATUS st{};
  struct Case {
    Fault fault;
    std::uint32_t code;
    std::function<BOOL()> call;
  };
  const Case cases[] = {
      {Fault::OpenSCManager, 0, [] { return OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS) != nullptr; }},
      {Fault::CreateService, 0, [&] { return create(NT_TEST_DRIVER, "Other") != nullptr; }},
      {Fault::OpenService, 0, [&] { return OpenService(scm_, "NtTest", SERVICE_ALL_ACCESS) != nullptr; }},
      {Fault::StartService, 1053, [&] { return StartService(svc, 0, nullptr); }},
      {Fault::ControlService, 0, [&] { return ControlService(svc, SERVICE_CONTROL_STOP, &st); }},
      {Fault::DeleteService, 0, [&] { return DeleteService(svc); }},
      {Fault::CloseServiceHandle, 0, [&] { return CloseServiceHandle(svc); }},
  };
  // The order is free of side effects because each call fails before acting: svc survives the
  // failed delete and the failed close, and is used again after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    nt::test::fail(c.fault, 0, 1, c.code);
    // Clears any earlier error, so a call that fails without setting one can't pass on a leftover
    // value.
    SetLastError(0);
    EXPECT_FALSE(c.call());
    // A nonzero code comes back unchanged, as 1053 does for StartService. With 0 the default
    // applies: invalid handle for closing a service handle, access denied for the rest.
    EXPECT_EQ(GetLastError(), c.code ? c.code : c.fault == Fault::CloseServiceHandle ? ERROR_INVALID_HANDLE
                                                                                     : ERROR_ACCESS_DENIED);
    // One hit proves that the injected fault caused the failure. Stopping this service would fail
    // anyway, as it isn't running.
    EXPECT_EQ(nt::test::fault_hits(c.fault), 1u);
  }
  // Nothing changed: no "Other" service, the service still there and stopped.
  EXPECT_EQ(OpenService(scm_, "Other", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_FALSE(device_exists());
  // A fault can wait for its turn and last.
  nt::test::fail(Fault::StartService, 1, 0);
  ASSERT_TRUE(StartService(svc, 0, nullptr));
  EXPECT_EQ(stop(svc), 0u);
  EXPECT_FALSE(StartService(svc, 0, nullptr));
  EXPECT_FALSE(StartService(svc, 0, nullptr));
  nt::test::clear_faults();
  EXPECT_TRUE(StartService(svc, 0, nullptr));
  EXPECT_TRUE(CloseServiceHandle(svc));
}

TEST_F(Services, OnlyTheLocalManagerOpens) {
  EXPECT_EQ(OpenSCManager("\\\\other", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(OpenSCManager(nullptr, "Other", SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
  SC_HANDLE svc = create(NT_TEST_DRIVER);
  // A valid handle of the wrong kind: a service handle is refused where the manager's is needed.
  EXPECT_EQ(CreateService(svc, "X", "X", 0, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x",
                          nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The manager handle is right this time, but the service type is not SERVICE_KERNEL_DRIVER, the
  // one kind accepted.
  EXPECT_EQ(CreateService(scm_, "X", "X", 0, 0x10, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x", nullptr,
                          nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(TimerPeriod, BeginAndEndAreCountedInPairs) {
  // This test does not use the fixture, so it clears the shared state itself before counting.
  nt::test::reset();
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
  EXPECT_EQ(nt::test::time_period_depth(1), 2);
  // Without an argument the depth is the sum over all periods: two begins at 1 ms plus one at 5
  // ms.
  EXPECT_EQ(nt::test::time_period_depth(), 3);
  EXPECT_EQ(timeEndPeriod(5), TIMERR_NOERROR);
  // Periods are counted apart, so the two begins still open at 1 ms don't pay for this end.
  EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO);  // no begin left for it
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
  // Zero is below the smallest period and is refused without being counted, so the total below is
  // back at 0.
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(nt::test::time_period_depth(), 0);
}

}  // namespace
