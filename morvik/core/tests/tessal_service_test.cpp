// Tests of opening the driver's device: a device that exists, installing the
// service from the driver file next to the engine or in the current folder,
// the failures on the way and the service left behind, and ManageDriver's
// own cases. The module file installed is the fake driver built as
// "Tessal.sys".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "morvik/core/tests/tessal_fixture.h"

namespace {

namespace fs = std::filesystem;

// TessalOpenDevice() is led through its whole path: try the device, and if it is not found, look
// for Tessal.sys beside the engine and then in the current folder, remove an old service, install
// and start a new one, and open again. Each test prepares files, the module path and injected
// faults, then compares the exact log, which shows the steps taken and their order, and finally
// the state of the service. Paths are built in host form, and win() gives them the backslashes
// that the log and the service manager use.
std::string win(std::string host) {
  for (auto& c : host)
    if (c == '/') c = '\\';
  return host;
}

// Gives each test separate engine and current folders, so the logged DriverLocation tells which
// copy of the driver was picked.
class TessalService : public TessalFixture {
 protected:
  void SetUp() override {
    TessalFixture::SetUp();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Saved before the chdir below, because the current folder belongs to the whole process and
    // must be restored for later tests.
    old_cwd_ = cwd;
    engine_dir_ = dir_ / "engine";
    cwd_dir_ = dir_ / "cwd";
    fs::create_directories(engine_dir_);
    fs::create_directories(cwd_dir_);
    ASSERT_EQ(::chdir(cwd_dir_.c_str()), 0);
    // Only the folder part of this path matters to the search; no file named morvik is created.
    nt::test::set_module_file_name((engine_dir_ / "morvik").string());
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
    TessalFixture::TearDown();
  }

  static void put_driver(const fs::path& dir) {
    fs::copy_file(TESSAL_FAKE_MODULE_FILE, dir / "Tessal.sys", fs::copy_options::overwrite_existing);
  }

  // The service's state, or 0 when there is no service "Tessal".
  static DWORD service_state() {
    // Both handles are closed again before returning. The service manager keeps a deleted service
    // until its last handle is closed, so a leaked one would disturb the tests that remove and
    // reinstall.
    SC_HANDLE scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE svc = OpenService(scm, "Tessal", SERVICE_ALL_ACCESS);
    // Windows service states start at 1 (SERVICE_STOPPED), so 0 is free to mean that the service
    // does not exist.
    DWORD state = 0;
    if (svc) {
      SERVICE_STATUS st{};
      ControlService(svc, SERVICE_CONTROL_INTERROGATE, &st);
      state = st.dwCurrentState;
      CloseServiceHandle(svc);
    }
    CloseServiceHandle(scm);
    return state;
  }

  // Registers the service without starting it, so the path does not have to name an existing file.
  static bool create_service(const std::string& path) {
    SC_HANDLE scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE svc = CreateService(scm, "Tessal", "Tessal", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
    if (svc) CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    return svc != nullptr;
  }

  std::string old_cwd_;
  fs::path engine_dir_, cwd_dir_;
};

// A normal first start: no device and no old service are expected steps,
// logged as such and not as failures.
constexpr char kNoDeviceYet[] = "TessalOpenDevice: no device yet, installing the driver\n";
constexpr char kNoOldService[] = "ManageDriver: no service Tessal to remove\n";
// Logged when the open fails for a reason other than a missing device; a missing device gives
// kNoDeviceYet instead.
constexpr char kOpenFailed[] = "\\\\.\\Tessal CreateFile failed!\n";

TEST_F(TessalService, ADeviceThatExistsOpensWithoutTouchingServices) {
  ASSERT_NE(tessal_fake::load(), nullptr);
  // If the engine turned to the service manager at all, this fault would be hit, and the count
  // below must stay 0.
  nt::test::fail(nt::test::Fault::OpenSCManager, 0, 0);
  ASSERT_TRUE(TessalOpenDevice());
  EXPECT_TRUE(TessalOpenDevice());  // already open: kept, not opened twice
  EXPECT_EQ(nt::test::fault_hits(nt::test::Fault::OpenSCManager), 0u);
  // Two opens leave one handle, so a single close is enough to release the device.
  EXPECT_EQ(nt::test::open_handles(), 1u);
  EXPECT_EQ(take_log(), "");
  TessalCloseDevice();
  EXPECT_EQ(nt::test::open_handles(), 0u);
}

TEST_F(TessalService, InstallsTheDriverFileNextToTheEngine) {
  put_driver(engine_dir_);
  put_driver(cwd_dir_);  // the engine's own folder comes first
  ASSERT_TRUE(TessalOpenDevice());
  // The order of the lines is the order of the steps: the driver file is located first, and only
  // then is an old service looked for.
  EXPECT_EQ(take_log(), std::string(kNoDeviceYet) + "DriverLocation = " + win((engine_dir_ / "Tessal.sys").string()) +
                            "\n" + kNoOldService);
  EXPECT_EQ(service_state(), SERVICE_RUNNING);
  std::uint32_t version = 0;
  ASSERT_TRUE(TessalGetVersion(&version));
  EXPECT_EQ(version, 1u);

  // The service stays; the next open finds the device at once.
  TessalCloseDevice();
  // Closing releases only the handle. With the service still running, the next open succeeds
  // directly and logs nothing.
  EXPECT_EQ(service_state(), SERVICE_RUNNING);
  ASSERT_TRUE(TessalOpenDevice());
  EXPECT_EQ(take_log(), "");
}

TEST_F(TessalService, InstallsTheDriverFileFromTheCurrentFolder) {
  put_driver(cwd_dir_);
  ASSERT_TRUE(TessalOpenDevice());
  // The miss in the engine's folder is not logged; only the file that is used appears.
  EXPECT_EQ(take_log(), std::string(kNoDeviceYet) + "DriverLocation = " + win((cwd_dir_ / "Tessal.sys").string()) +
                            "\n" + kNoOldService);
}

TEST_F(TessalService, FindsTheDriverUnderAJapaneseFolderName) {
  const fs::path dir = dir_ / "エンジン";
  fs::create_directories(dir);
  put_driver(dir);
  nt::test::set_module_file_name((dir / "morvik").string());
  ASSERT_TRUE(TessalOpenDevice());
  // win() may replace single bytes even in this name, since no byte of a multi-byte UTF-8
  // character equals '/'. Only the location line is looked for, because the point is that the
  // folder name survives unchanged.
  EXPECT_NE(take_log().find("DriverLocation = " + win((dir / "Tessal.sys").string()) + "\n"), std::string::npos);
}

TEST_F(TessalService, NoDriverFileFailsAndLeavesNoService) {
  EXPECT_FALSE(TessalOpenDevice());
  // There is no line about an old service: without a driver file the call ends before it touches
  // one, so an installed service is not removed for nothing.
  EXPECT_EQ(take_log(), std::string(kNoDeviceYet) + "Tessal.sys not found\n");
  EXPECT_EQ(service_state(), 0u);
}

TEST_F(TessalService, AnOldServiceIsReplaced) {
  ASSERT_TRUE(create_service(win((dir_ / "old" / "Tessal.sys").string())));  // never started
  put_driver(engine_dir_);
  ASSERT_TRUE(TessalOpenDevice());
  // Error 1062 (service not active) comes from stopping a service that never ran. It is logged,
  // but the removal goes on and the new service takes the place of the old.
  EXPECT_EQ(take_log(), std::string(kNoDeviceYet) + "DriverLocation = " + win((engine_dir_ / "Tessal.sys").string()) +
                            "\nControlService failed!  Error = 1062 \n");
  EXPECT_EQ(service_state(), SERVICE_RUNNING);
}

TEST_F(TessalService, AFailedInstallRemovesTheService) {
  put_driver(engine_dir_);
  nt::test::fail(nt::test::Fault::StartService);
  EXPECT_FALSE(TessalOpenDevice());
  // The service was created before its start was refused with error 5, so it has to be taken down
  // again. Stopping it gives 1062 because it never ran, and the deletion still follows, leaving
  // state 0.
  EXPECT_EQ(take_log(), std::string(kNoDeviceYet) + "DriverLocation = " + win((engine_dir_ / "Tessal.sys").string()) +
                            "\n" + kNoOldService +
                            "StartService failure! Error = 5 \n"
                            "Unable to install driver. \n"
                            "ControlService failed!  Error = 1062 \n");
  EXPECT_EQ(service_state(), 0u);
}

#ifdef TESSAL_OTHER_MODULE_FILE
TEST_F(TessalService, ADriverThatMakesNoDeviceIsRemovedAgain) {
  fs::copy_file(TESSAL_OTHER_MODULE_FILE, engine_dir_ / "Tessal.sys");
  ::testing::internal::CaptureStdout();
  // The driver starts but the second open still finds no device (error 2). This message goes to
  // standard output and not to the log, hence the capture.
  EXPECT_FALSE(TessalOpenDevice());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: CreatFile Failed : 2\n");
  // The removal adds no line here, since a running service can be stopped without an error.
  EXPECT_EQ(take_log(), std::string(kNoDeviceYet) + "DriverLocation = " + win((engine_dir_ / "Tessal.sys").string()) +
                            "\n" + kNoOldService);
  EXPECT_EQ(service_state(), 0u);
}
#endif

TEST_F(TessalService, AnOpenErrorOtherThanNotFoundInstallsNothing) {
  ASSERT_NE(tessal_fake::load(), nullptr);
  // The device exists but refuses to open. A driver file is put in place as well, to show that
  // error 5 does not lead to an installation.
  fake().create_status = STATUS_ACCESS_DENIED;
  put_driver(engine_dir_);
  EXPECT_FALSE(TessalOpenDevice());
  EXPECT_EQ(take_log(), std::string(kOpenFailed) + "CreateFile failed!  ERROR_FILE_NOT_FOUND = 5\n");
  EXPECT_EQ(service_state(), 0u);
}

TEST_F(TessalService, AModulePathThatDoesNotFitFails) {
  // At 301 characters the path is longer than MAX_PATH (260), and error 122 is
  // ERROR_INSUFFICIENT_BUFFER. The driver in the current folder is not used as a fallback.
  nt::test::set_module_file_name("/" + std::string(300, 'm'));
  put_driver(cwd_dir_);
  EXPECT_FALSE(TessalOpenDevice());
  EXPECT_EQ(take_log(), std::string(kNoDeviceYet) + "GetModuleFileName failed!  Error = 122 \n");
}

TEST_F(TessalService, ManageDriverCases) {
  using nt::test::Fault;
  const std::string path = win((engine_dir_ / "Tessal.sys").string());
  put_driver(engine_dir_);
  struct Case {
    const char* what;
    Fault fault;  // Fault::Count: none
    const char* name;
    // 1 installs and starts the service, 2 stops and deletes it.
    int function;
    bool result;
    const char* log;
  };
  // The order matters, because each case starts from the service the previous one left. "delete
  // refused" has already stopped the service, so the next removal logs 1062 and then deletes it. A
  // removal answers true even when the stop or the delete is refused, so only the log tells of it.
  const Case cases[] = {
      {"no name", Fault::Count, nullptr, 1, false, "Invalid Driver or Service provided to ManageDriver() \n"},
      {"unknown function", Fault::Count, "Tessal", 3, false, "Unknown ManageDriver() function. \n"},
      {"no manager", Fault::OpenSCManager, "Tessal", 1, false, "Open SC Manager failed! Error = 5 \n"},
      {"remove a missing service", Fault::Count, "Tessal", 2, true, kNoOldService},
      {"create refused", Fault::CreateService, "Tessal", 1, false, "CreateService failed!  Error = 5 \n"},
      {"install", Fault::Count, "Tessal", 1, true, ""},
      {"install again: exists and runs", Fault::Count, "Tessal", 1, true, ""},
      {"open refused", Fault::OpenService, "Tessal", 1, false, "OpenService failed!  Error = 5 \n"},
      {"delete refused", Fault::DeleteService, "Tessal", 2, true, "DeleteService failed!  Error = 5 \n"},
      {"remove a stopped service", Fault::Count, "Tessal", 2, true, "ControlService failed!  Error = 1062 \n"},
      // Possible only when every handle of the removed service was closed.
      {"install after remove", Fault::Count, "Tessal", 1, true, ""},
      {"stop refused", Fault::ControlService, "Tessal", 2, true, "ControlService failed!  Error = 5 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults stay set until cleared, so without this the refusal from one case would also hit the
    // next.
    nt::test::clear_faults();
    if (c.fault != Fault::Count) nt::test::fail(c.fault);
    EXPECT_EQ(ManageDriver(c.name, path.c_str(), c.function), c.result);
    EXPECT_EQ(take_log(), c.log);
  }
  // Installing needs a path as well as a name; a null path is turned down.
  EXPECT_FALSE(ManageDriver("Tessal", nullptr, 1));
}

}  // namespace
