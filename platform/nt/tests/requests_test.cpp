// Requests as the engine makes them and the driver sees them: the buffered
// system buffer, copy-back, the mapping of statuses to errors, writes through
// memory descriptors and the faults on each of their steps.
#include "platform/nt/tests/nt_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class Requests : public NtFixture {
 protected:
  // The base set-up must come first, as its reset would wipe out an installed driver. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    NtFixture::SetUp();
    ASSERT_TRUE(install(NT_TEST_DRIVER));
    h_ = open_device();
    ASSERT_NE(h_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

TEST_F(Requests, BufferedSystemBufferHoldsTheInputThenZerosAndCopiesBackInformationBytes) {
  struct Case {
    const char* what;
    DWORD payload;     // input bytes after the header
    DWORD out;         // caller's output length
    // Sent to the driver in the header, which it then reports as its own result; the status
    // travels the same way.
    ULONG information; // what the driver reports
    NTSTATUS status;
    BOOL ok;
    DWORD error;
    DWORD returned;    // bytes the caller is told, and finds copied
  };
  // When data is copied, the count is the smaller of the reported bytes and the caller's length:
  // 1000 reported against 32 gives 32. An error status copies nothing, while a warning such as
  // STATUS_BUFFER_OVERFLOW copies its 8 bytes although the call fails.
  const Case cases[] = {
      {"output longer than input", 4, 32, 32, STATUS_SUCCESS, TRUE, 0, 32},
      {"fewer bytes reported", 4, 32, 5, STATUS_SUCCESS, TRUE, 0, 5},
      {"more bytes reported than the caller has", 4, 32, 1000, STATUS_SUCCESS, TRUE, 0, 32},
      {"output shorter than input", 8, 4, 4, STATUS_SUCCESS, TRUE, 0, 4},
      {"no output", 4, 0, 8, STATUS_SUCCESS, TRUE, 0, 0},
      {"error status copies nothing", 4, 32, 32, STATUS_INVALID_PARAMETER, FALSE, ERROR_INVALID_PARAMETER, 0},
      {"warning status copies and fails", 4, 32, 8, STATUS_BUFFER_OVERFLOW, FALSE, ERROR_MORE_DATA, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UCHAR> in(sizeof(ntt::EchoHeader) + c.payload);
    ntt::EchoHeader hdr{c.status, c.information};
    std::memcpy(in.data(), &hdr, sizeof hdr);
    // Each payload byte differs from the next, so a shifted copy would be noticed.
    for (DWORD i = 0; i < c.payload; ++i) in[sizeof hdr + i] = static_cast<UCHAR>(0x40 + i);
    // The extra byte also keeps the vector from being empty in the row without output.
    std::vector<UCHAR> out(c.out + 1, 0x11);  // one guard byte beyond the output
    // Starts at a value no row expects, so the call must write the count even when it is zero.
    DWORD returned = 0xFFFF;
    SetLastError(0);
    BOOL ok = DeviceIoControl(h_, ntt::kEcho, in.data(), static_cast<DWORD>(in.size()), c.out ? out.data() : nullptr,
                              c.out, &returned, nullptr);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(returned, c.returned);
    // The driver complemented the system buffer: input bytes come back
    // complemented, the zeroed rest as 0xFF; bytes not reported stay untouched.
    for (DWORD i = 0; i <= c.out; ++i) {
      // The first payload byte 0x40 comes back as 0xBF. Where the driver reported less, as with 5
      // of 32 bytes, everything from byte 5 on must still be 0x11.
      UCHAR expect = i >= c.returned ? 0x11 : i < in.size() ? static_cast<UCHAR>(~in[i]) : 0xFF;
      ASSERT_EQ(out[i], expect) << "byte " << i;
    }
  }
}

TEST_F(Requests, StatusesBecomeWin32Errors) {
  struct Case {
    NTSTATUS status;
    DWORD error;
  };
  // The errors are written as numbers, so a wrong constant cannot hide on both sides. The last two
  // rows cover the status that carries its own error in the low word and the one the table does
  // not know.
  const Case cases[] = {
      {STATUS_INVALID_PARAMETER, 87},       {STATUS_INVALID_DEVICE_REQUEST, 1},
      {STATUS_INSUFFICIENT_RESOURCES, 1450}, {STATUS_ACCESS_VIOLATION, 998},
      {STATUS_UNSUCCESSFUL, 31},            {STATUS_OBJECT_NAME_NOT_FOUND, 2},
      {STATUS_ACCESS_DENIED, 5},            {static_cast<NTSTATUS>(0xC0070420u), 0x420},
      {static_cast<NTSTATUS>(0xC0001234u), 317},
  };
  for (const auto& c : cases) {
    ntt::EchoHeader hdr{c.status, 0};
    SetLastError(0);
    EXPECT_FALSE(send(h_, ntt::kEcho, &hdr, sizeof hdr));
    EXPECT_EQ(GetLastError(), c.error) << std::hex << c.status;
    // Asks the mapping directly as well, so a mismatch can be placed in the table or in the
    // request path.
    EXPECT_EQ(RtlNtStatusToDosError(c.status), c.error);
  }
  // Kept out of the loop, which expects every request to fail.
  EXPECT_EQ(RtlNtStatusToDosError(STATUS_SUCCESS), 0u);
}

TEST_F(Requests, CallerMistakesAndUnknownCodes) {
  // Not zero, so the check after the call without buffers shows that the count was written.
  DWORD got = 7;
  ULONG word = 0;
  // Unknown code: the driver's own refusal reaches the caller as error 1.
  EXPECT_FALSE(DeviceIoControl(h_, ntt::code(0x9FF), nullptr, 0, &word, 4, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // The low half of the printed code is the function number shifted left by two: 0x9FF becomes
  // 0x27FC.
  EXPECT_NE(nt::test::debug_output().find("ERROR: unrecognized IOCTL 9c4127fc\n"), std::string::npos);
  // No buffers at all: the driver sees no system buffer.
  EXPECT_FALSE(DeviceIoControl(h_, ntt::kEcho, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(got, 0u);
  // Refused before the driver is asked.
  struct Case {
    HANDLE h;
    void* in;
    DWORD in_bytes;
    LPDWORD returned;
    LPOVERLAPPED overlapped;
    DWORD error;
  };
  // Each row spoils one argument of an otherwise good call: an unknown handle, the invalid handle,
  // a null input with a length, no place for the count, and an overlapped pointer. For the last,
  // any non-null address will do, so word's is used.
  const Case cases[] = {
      {reinterpret_cast<HANDLE>(0x4444), &word, 4, &got, nullptr, ERROR_INVALID_HANDLE},
      {INVALID_HANDLE_VALUE, &word, 4, &got, nullptr, ERROR_INVALID_HANDLE},
      {h_, nullptr, 4, &got, nullptr, ERROR_NOACCESS},
      {h_, &word, 4, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {h_, &word, 4, &got, reinterpret_cast<LPOVERLAPPED>(&word), ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // The code is one the driver knows, so the error can be put down to the spoiled argument.
    EXPECT_FALSE(DeviceIoControl(c.h, ntt::kLoads, c.in, c.in_bytes, nullptr, 0, c.returned, c.overlapped));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Requests, DirectOutputGoesThroughADescriptor) {
  UCHAR in = 0x5A;
  UCHAR out[6] = {};
  DWORD got = 0;
  ASSERT_TRUE(DeviceIoControl(h_, ntt::kEchoNeither, &in, 1, out, sizeof out, &got, nullptr));
  EXPECT_EQ(got, sizeof out);
  // One input byte fills all six output bytes, so the driver wrote through the whole described
  // range and not just its start.
  for (UCHAR b : out) EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(nt::test::mdls_outstanding(), 0u);
}

TEST_F(Requests, RequestLeftIncompleteFailsTheCall) {
  DWORD got = 0;
  EXPECT_FALSE(DeviceIoControl(h_, ntt::kForget, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  // The call still returns to the caller with an error, and the request the driver never completed
  // is counted.
  EXPECT_EQ(nt::test::incomplete_requests(), 1u);
}

TEST_F(Requests, WritesTakeWhatFitsThroughTheCallersBuffer) {
  const UCHAR data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  DWORD written = 99;
  ASSERT_TRUE(WriteFile(h_, data, 12, &written, nullptr));
  EXPECT_EQ(written, 12u);
  ASSERT_TRUE(WriteFile(h_, data + 12, 8, &written, nullptr));
  // 12 bytes are already stored, so 4 of these 8 fit. A full store then takes 0 bytes, and that is
  // still a success.
  EXPECT_EQ(written, 4u);  // the store holds 16
  ASSERT_TRUE(WriteFile(h_, data, 4, &written, nullptr));
  EXPECT_EQ(written, 0u);
  // A null buffer is accepted when the length is zero; with a length it is refused, as the next
  // test shows.
  ASSERT_TRUE(WriteFile(h_, nullptr, 0, &written, nullptr));
  EXPECT_EQ(written, 0u);
  UCHAR back[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(DeviceIoControl(h_, ntt::kReadBack, nullptr, 0, back, sizeof back, &got, nullptr));
  // Must stop the test on a mismatch, because the comparison below relies on all 16 bytes.
  ASSERT_EQ(got, 16u);
  EXPECT_EQ(std::memcmp(back, data, 16), 0);
  EXPECT_EQ(nt::test::mdls_outstanding(), 0u);
  EXPECT_FALSE(WriteFile(h_, data, 4, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Requests, EveryStepOfAWriteCanFailAndLeavesNoDescriptorBehind) {
  using nt::test::Fault;
  struct Case {
    Fault fault;
    // Zero keeps the failing step's own default status; the third row replaces it to show that the
    // driver passes on whatever the probe raised.
    std::uint32_t code;
    DWORD error;
    // Null where the row makes no claim about the debug text.
    const char* log;
  };
  const Case cases[] = {
      {Fault::AllocateMdl, 0, ERROR_NO_SYSTEM_RESOURCES, nullptr},
      {Fault::ProbeAndLock, 0, ERROR_NOACCESS, "Exception while locking outBuf 0XC0000005 in METHOD_NEITHER\n"},
      {Fault::ProbeAndLock, static_cast<std::uint32_t>(STATUS_ACCESS_DENIED), ERROR_ACCESS_DENIED,
       "Exception while locking outBuf 0XC0000022 in METHOD_NEITHER\n"},
      {Fault::MapMdl, 0, ERROR_NO_SYSTEM_RESOURCES, nullptr},
  };
  const UCHAR data[4] = {9, 8, 7, 6};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // Also zeroes the hits. ProbeAndLock appears in two rows, and the second would otherwise count
    // 2.
    nt::test::clear_faults();
    nt::test::clear_debug_output();
    // Skips no call and fires once, so the write right after this fails and the one after that
    // does not.
    nt::test::fail(c.fault, 0, 1, c.code);
    DWORD written = 77;
    EXPECT_FALSE(WriteFile(h_, data, 4, &written, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(nt::test::fault_hits(c.fault), 1u);
    EXPECT_EQ(nt::test::mdls_outstanding(), 0u);
    if (c.log) {
      EXPECT_EQ(nt::test::debug_output(), c.log);
    }
    // One failure only: the next write goes through.
    EXPECT_TRUE(WriteFile(h_, data, 4, &written, nullptr));
    // Four rows of 4 bytes exactly fill the driver's 16-byte store, so a further row would see 0
    // written here. It also shows that the failed writes stored nothing.
    EXPECT_EQ(written, 4u);
  }
  // A buffer that is not there is refused by the probe itself.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(h_, nullptr, 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

TEST_F(Requests, PoolIsTaggedBoundedAndCanBeMadeToFail) {
  ULONG bytes = 64;
  ASSERT_TRUE(send(h_, ntt::kAlloc, &bytes, 4));
  EXPECT_EQ(nt::test::pool_blocks(ntt::kTag), 1u);
  EXPECT_EQ(nt::test::pool_bytes(ntt::kTag), 64u);
  // The second allocation from now fails.
  nt::test::fail(nt::test::Fault::Pool, 1);
  ASSERT_TRUE(send(h_, ntt::kAlloc, &bytes, 4));
  EXPECT_FALSE(send(h_, ntt::kAlloc, &bytes, 4));
  EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
  ASSERT_TRUE(send(h_, ntt::kAlloc, &bytes, 4));
  // A ring the size the driver would accept (just under 1 GiB) is more than the pool has.
  bytes = 0x3FFFFFFC;
  EXPECT_FALSE(send(h_, ntt::kAlloc, &bytes, 4));
  EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
  bytes = 16;
  // Shows that the refusals did not harm the driver, and leaves it holding a block for its unload
  // to free.
  ASSERT_TRUE(send(h_, ntt::kAlloc, &bytes, 4));
  CloseHandle(h_);
  nt::shutdown();  // the driver's unload frees its block
  EXPECT_EQ(nt::test::pool_blocks(ntt::kTag), 0u);
}

TEST_F(Requests, DevicesOpenThroughTheirLinksOnly) {
  HANDLE other = open_device("\\\\.\\nttest");  // names match without case
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The handle from the set-up and this one: the test driver's device is not exclusive, unlike the
  // linked driver's.
  EXPECT_EQ(nt::test::open_handles(), 2u);
  EXPECT_TRUE(CloseHandle(other));
  EXPECT_FALSE(CloseHandle(other));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A name without a link, a path below the device, and the device's kernel name are all simply
  // not found.
  for (const char* name : {"\\\\.\\Tessal", "\\\\.\\NTTEST\\x", "\\\\.\\Device\\NTTEST"}) {
    SetLastError(0);
    EXPECT_EQ(open_device(name), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
  }
  const std::string log = nt::test::debug_output();
  // The first line comes from the open in the set-up. The failed opens and the second CloseHandle
  // leave no line, so they never reached the driver.
  EXPECT_EQ(log, "CreateClose called\nCreateClose called\nCreateClose called\n");  // two opens, one close
}

TEST_F(Requests, PlainFilesOpenByTheirBackslashedPath) {
  // The process id keeps test runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("nt_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the byte is on disk before the
  // file is opened.
  std::ofstream(dir / "Tessal.sys") << "x";
  HANDLE f = CreateFile(win((dir / "Tessal.sys").string()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  EXPECT_FALSE(DeviceIoControl(f, ntt::kLoads, nullptr, 0, nullptr, 0, &got, nullptr));
  // The handle is valid but has no driver behind it, hence this error and not
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(CloseHandle(f));
  struct Case {
    std::filesystem::path path;
    DWORD error;
  };
  // The second path goes on below a plain file, so the path fails and not the last name; the third
  // is a folder, which cannot be opened as a file.
  const Case cases[] = {{dir / "missing.sys", ERROR_FILE_NOT_FOUND},
                        {dir / "Tessal.sys" / "x", ERROR_PATH_NOT_FOUND},
                        {dir, ERROR_ACCESS_DENIED}};
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFile(win(c.path.string()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(Requests, ProgramAndCurrentFolderAreGivenWithBackslashes) {
  nt::test::set_module_file_name("/opt/mill/bin/morvik");
  char buf[MAX_PATH];
  // On success the result leaves out the null: the path has 20 characters.
  EXPECT_EQ(GetModuleFileName(nullptr, buf, sizeof buf), 20u);
  EXPECT_STREQ(buf, "\\opt\\mill\\bin\\morvik");
  char small[8];
  // When cut short, the result is the buffer size itself: 7 characters and a null fill the 8
  // bytes.
  EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), 8u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(small, "\\opt\\mi");
  nt::test::set_module_file_name("");
  EXPECT_GT(GetModuleFileName(nullptr, buf, sizeof buf), 0u);
  EXPECT_NE(std::string(buf).find("\\nt_tests"), std::string::npos);

  // With no buffer the result is the size needed, null included; the second call returns the
  // length without it, hence need - 1.
  DWORD need = GetCurrentDirectory(0, nullptr);
  std::vector<char> cwd(need);
  EXPECT_EQ(GetCurrentDirectory(need, cwd.data()), need - 1);
  EXPECT_EQ(std::string(cwd.data()), win(std::filesystem::current_path().string()));
}

}  // namespace
