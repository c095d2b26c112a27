// The D2XX stand-in: the device list, opening by location, partial and
// failing calls, unplugging under an open handle, and the library load.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ftd2xx/ftd2xx.h"

namespace {

// A device that keeps what it was sent and answers with what a test queued.
class Echo final : public ftd2xx::Device {
 public:
  // Takes every byte offered, so a short count seen by a test comes from the planned chunk size in
  // front of the device and not from the device.
  std::size_t host_write(const std::uint8_t* d, std::size_t n) override {
    got.insert(got.end(), d, d + n);
    return n;
  }
  std::size_t host_readable() override { return queued.size(); }
  // Oldest bytes go out first and leave the queue; the count is capped by what is queued, so an
  // empty queue gives 0.
  std::size_t host_read(std::uint8_t* out, std::size_t n) override {
    const std::size_t k = std::min(n, queued.size());
    std::copy(queued.begin(), queued.begin() + k, out);
    queued.erase(queued.begin(), queued.begin() + k);
    return k;
  }
  void purge(bool rx, bool) override {
    if (rx) queued.clear();
  }
  std::vector<std::uint8_t> got, queued;
};

class Ftd2xx : public ::testing::Test {
 protected:
  // Devices and planned failures are set through free functions, outside the fixture, so they must
  // be cleared here or the next test would start with them.
  void TearDown() override { ftd2xx::clear(); }
  static std::string list_text(std::uint32_t index, std::uint32_t what) {
    char buf[64] = {};
    // By index, the first argument is the index itself cast to a pointer, not an address. EXPECT
    // is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{index}), buf, FT_LIST_BY_INDEX | what), FT_OK);
    return buf;
  }
};

TEST_F(Ftd2xx, ListsOpensReadsAndWrites) {
  Echo a, b;
  ftd2xx::plug(&a, 0x11, "A1", "Velmiro USB");
  ftd2xx::plug(&b, 0x22, "B2", "Other");
  std::uint32_t n = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
  EXPECT_EQ(n, 2u);
  std::uint32_t loc = 0;
  ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{1}), &loc, FT_LIST_BY_INDEX | FT_OPEN_BY_LOCATION),
            FT_OK);
  EXPECT_EQ(loc, 0x22u);
  EXPECT_EQ(list_text(0, FT_OPEN_BY_SERIAL_NUMBER), "A1");
  EXPECT_EQ(list_text(0, FT_OPEN_BY_DESCRIPTION), "Velmiro USB");

  FT_HANDLE h = nullptr;
  ASSERT_EQ(FT_OpenEx(reinterpret_cast<void*>(std::uintptr_t{0x11}), FT_OPEN_BY_LOCATION, &h), FT_OK);
  const std::uint8_t out[] = {1, 2, 3, 4, 5};
  // With a chunk of 2, writing 5 bytes still returns FT_OK, so the status alone does not tell a
  // caller that three bytes are left over.
  ftd2xx::set_write_chunk(2);
  std::uint32_t written = 0;
  ASSERT_EQ(FT_Write(h, out, 5, &written), FT_OK);
  EXPECT_EQ(written, 2u);  // a write may take only part
  // One write now succeeds with a count of 0, and the device's record stays at the two bytes from
  // before.
  ftd2xx::set_zero_writes(1);
  ASSERT_EQ(FT_Write(h, out, 5, &written), FT_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(a.got, (std::vector<std::uint8_t>{1, 2}));

  a.queued = {9, 8, 7};
  std::uint32_t rx = 0, got = 0;
  ASSERT_EQ(FT_GetStatus(h, &rx, nullptr, nullptr), FT_OK);
  EXPECT_EQ(rx, 3u);
  std::uint8_t in[8] = {};
  // Two of the three queued bytes are asked for, so 9 and 8 arrive in order and 7 stays queued.
  ASSERT_EQ(FT_Read(h, in, 2, &got), FT_OK);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(in[1], 8);
  EXPECT_EQ(FT_Close(h), FT_OK);
  EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
  EXPECT_NE(FT_OpenEx(reinterpret_cast<void*>(std::uintptr_t{0x33}), FT_OPEN_BY_LOCATION, &h), FT_OK);
}

TEST_F(Ftd2xx, PlannedFailuresAndUnplug) {
  Echo a;
  ftd2xx::plug(&a, 0x11, "A1", "Velmiro");
  // One call is let through and one fails, so the three calls below give OK, error, OK; the failed
  // one is counted too.
  ftd2xx::fail(ftd2xx::Call::ListDescription, 1, FT_IO_ERROR, 1);  // the second description fails
  char buf[64];
  EXPECT_EQ(FT_ListDevices(nullptr, buf, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
  EXPECT_EQ(FT_ListDevices(nullptr, buf, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_IO_ERROR);
  EXPECT_EQ(FT_ListDevices(nullptr, buf, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
  EXPECT_EQ(ftd2xx::calls(ftd2xx::Call::ListDescription), 3u);

  FT_HANDLE h = nullptr;
  ASSERT_EQ(FT_OpenEx(reinterpret_cast<void*>(std::uintptr_t{0x11}), FT_OPEN_BY_LOCATION, &h), FT_OK);
  // The handle outlives its device: status calls on it now fail, yet it can still be closed.
  ftd2xx::unplug(0x11);
  std::uint32_t rx = 0;
  EXPECT_EQ(FT_GetStatus(h, &rx, nullptr, nullptr), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_Close(h), FT_OK);
  // Starts at 9 so that the 0 below proves the call wrote the count.
  std::uint32_t n = 9;
  ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
  EXPECT_EQ(n, 0u);
}

TEST_F(Ftd2xx, LibraryLoadsByNameAndCanBeMadeToFail) {
  void* lib = ftd2xx::load_library("FTD2XX.DLL");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(ftd2xx::get_proc(lib, "FT_Write"), reinterpret_cast<void*>(&FT_Write));
  EXPECT_EQ(ftd2xx::get_proc(lib, "FT_Nothing"), nullptr);
  // The lookup changes for a library that is already loaded; no second load is needed.
  ftd2xx::set_missing("FT_Purge");
  EXPECT_EQ(ftd2xx::get_proc(lib, "FT_Purge"), nullptr);
  ftd2xx::set_load_fails(true);
  EXPECT_EQ(ftd2xx::load_library("FTD2XX.DLL"), nullptr);
}

}  // namespace
