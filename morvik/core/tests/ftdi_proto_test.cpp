// The USB controller's byte protocol: golden command frames, the reply
// framing, the choice of the controller among the attached devices, the
// write loop and the order in which pending requests go out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvik/core/ftdi.h"
#include "morvik/core/ftdi_internal.h"
#include "morvik/core/tests/config_fixture.h"
#include "platform/ftd2xx/ftd2xx.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const FtdiFrame& f) { return Bytes(f.bytes, f.bytes + f.length); }

// Splits the value into five bytes of seven bits, highest first, so bit 7 stays clear in each and
// the first byte holds just the top four bits. 0x12345678 gives 01 (bits 31-28), 11, 51, 2C and
// 78.
Bytes value_bytes(std::uint32_t v) {
  std::uint8_t b[5];
  ftdi_put_u32(b, v);
  return Bytes(b, b + 5);
}

TEST(FtdiCodec, ValuesWordsAndTouchMasks) {
  EXPECT_EQ(value_bytes(0xFFFFFFFFu), (Bytes{0x0F, 0x7F, 0x7F, 0x7F, 0x7F}));
  EXPECT_EQ(value_bytes(0x12345678u), (Bytes{0x01, 0x11, 0x51, 0x2C, 0x78}));
  for (std::uint32_t v : {0u, 1u, 0x7Fu, 0x80u, 0x0FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x12345678u}) {
    const Bytes b = value_bytes(v);
    EXPECT_EQ(ftdi_get_u32(b.data()), v);
  }
  std::uint8_t w[2];
  // Twelve bits are set and eleven arrive: five in the first byte, six in the second. Bit 6 is the
  // one dropped. The first byte has bit 7 set and the second has it clear, which tells the halves
  // apart.
  ftdi_pack_word(0x0F0000FFu, w);
  EXPECT_EQ(w[0], 0x9F);
  EXPECT_EQ(w[1], 0x3F);
  ftdi_pack_word(0x00000040u, w);  // A's step: in no byte
  EXPECT_EQ(w[0], 0x80);
  EXPECT_EQ(w[1], 0x00);

  std::uint32_t mask = 0;
  // A negative direction selects bit 2 * axis and any other, zero included, the bit above it: axis
  // 2 backwards is bit 4, axis 0 with direction 0 is bit 1. The flag adds bit 31, and axis 4 is
  // refused.
  ASSERT_TRUE(ftdi_touch_mask(2, -5, true, &mask));
  EXPECT_EQ(mask, 0x80000010u);
  ASSERT_TRUE(ftdi_touch_mask(0, 0, false, &mask));
  EXPECT_EQ(mask, 0x2u);
  EXPECT_FALSE(ftdi_touch_mask(4, 1, false, &mask));
}

TEST(FtdiCodec, GoldenCommandFrames) {
  AxisAttribute a{};
  a.LMTENA = 1;
  a.DRV2P = 1;
  a.physical = 1000;
  a.logical = 400;
  a.LMTMIN = -5;
  a.FRQREM = 7;
  a.BCKLSH = 9;
  std::uint32_t in[32] = {}, out[32] = {};
  in[0] = 0x80000003u;
  in[18] = 0xC000001Cu;
  out[14] = 0x8000000Eu;
  const std::uint32_t pos[6] = {1, 0xFFFFFFFFu, 3, 4, 0, 0};
  char long_text[41];
  std::memset(long_text, 'A', 40);
  long_text[39] = 'Z';
  long_text[40] = '\0';

  // The first value carries the axis number in its low bits and the enable flags at the top; the
  // negative limit travels as two's complement. Fifteen values of five bytes after the code make
  // 76 bytes. Field order is part of the protocol, so 7 and 9 mark the places of FRQREM and
  // BCKLSH.
  Bytes axis = {0xD5};
  for (std::uint32_t v : {0x90000002u, 0xFFFFFFFBu, 0u, 1000u, 400u, 0u, 0u, 0u, 0u, 7u, 0u, 0u, 0u, 0u, 9u}) {
    const Bytes b = value_bytes(v);
    axis.insert(axis.end(), b.begin(), b.end());
  }
  // One code byte, then 32 inputs and 32 outputs at one byte each. Bit 31 of a map entry moves to
  // 0x40 and bit 30 to 0x20 above the low bits, so 0xC000001C becomes 0x7C.
  Bytes ports(65, 0);
  ports[0] = 0xDC;
  ports[1] = 0x43;
  ports[1 + 18] = 0x7C;
  ports[33 + 14] = 0x4E;
  // Text is cut at 32 characters, so the 'Z' at index 39 must not show up; shorter or null text is
  // padded with zeros to the same length.
  Bytes disp = {0xE7, 0x03};
  for (int i = 0; i < 32; ++i) disp.push_back('A');
  Bytes item = {0xE9, 'o', 'k', 0x41};  // bit 7 masked off
  item.resize(33, 0);
  Bytes none = {0xE9};
  none.resize(33, 0);
  Bytes setpos = {0xD1};
  for (std::uint32_t v : pos) {
    const Bytes b = value_bytes(v);
    setpos.insert(setpos.end(), b.begin(), b.end());
  }

  // For a single output, 0x40 means on and the low six bits are the number: 14 on is 0x4E, and 70
  // wraps to 6, giving 0x46.
  const struct {
    const char* name;
    FtdiFrame frame;
    Bytes want;
  } cases[] = {
      {"status", ftdi_build(0xC0), {0xC0}},
      {"alarm mask", ftdi_build(0xC9, std::vector<std::uint32_t>{0x40000000u}.data(), 1),
       {0xC9, 0x04, 0, 0, 0, 0}},
      {"axis", ftdi_build_axisconf(2, a), axis},
      {"pin maps", ftdi_build_portconfall(in, out), ports},
      {"spindle on", ftdi_build_outport(14, 1), {0xE1, 0x4E}},
      {"all off", ftdi_build_outport(63, 0), {0xE1, 0x3F}},
      {"output modulo 64", ftdi_build_outport(70, 1), {0xE1, 0x46}},
      {"limit swap", ftdi_build_limitinvert(true), {0xCA, 0x01}},
      {"display 40 chars", ftdi_build_text(3, long_text), disp},
      {"item", ftdi_build_text(-1, "ok\xC1"), item},
      {"item null", ftdi_build_text(-1, nullptr), none},
      {"led", ftdi_build_led(2, 1), {0xE8, 0x02, 0x01}},
      {"last direction", ftdi_build_lastdir(3), {0xEA, 0x03}},
      {"set position", ftdi_build(0xD1, pos, 6), setpos},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes_of(c.frame), c.want) << c.name;
}

TEST(FtdiFraming, FramesByteByByteCutFramesAndStrays) {
  // A status reply fed one byte at a time, with strays before and inside.
  Bytes status = {0xC0};
  for (std::uint32_t v = 0; v < 10; ++v) {
    const Bytes b = value_bytes(v * 3);
    status.insert(status.end(), b.begin(), b.end());
  }
  FtdiFramer f;
  ftdi_framer_reset(f);
  EXPECT_FALSE(ftdi_framer_feed(f, 0x12));  // payload with no frame
  int done = 0;
  for (std::size_t i = 0; i < status.size(); ++i) {
    if (i == 20) {
      // 0x9A has bit 7 set but lies below the command codes, so it must neither join the open
      // frame nor end it.
      EXPECT_FALSE(ftdi_framer_feed(f, 0x9A));  // a stream byte from the device: dropped
    }
    if (ftdi_framer_feed(f, status[i])) ++done;
  }
  ASSERT_EQ(done, 1);
  // One code byte and ten values of five bytes.
  ASSERT_EQ(f.count, 51);
  std::uint32_t r[10] = {};
  ASSERT_EQ(ftdi_decode_reply(f.bytes, f.count, r), 10);
  EXPECT_EQ(r[9], 27u);

  // A frame cut by a new code is dropped; the new one is assembled.
  EXPECT_FALSE(ftdi_framer_feed(f, 0xD4));
  EXPECT_FALSE(ftdi_framer_feed(f, 0x00));
  EXPECT_FALSE(ftdi_framer_feed(f, 0xE4));
  for (std::uint8_t b : value_bytes(32768)) ftdi_framer_feed(f, b);
  ASSERT_EQ(f.count, 6);
  EXPECT_EQ(f.bytes[0], 0xE4);
  EXPECT_EQ(ftdi_get_u32(f.bytes + 1), 32768u);

  // One-byte replies and unknown codes complete at once.
  EXPECT_TRUE(ftdi_framer_feed(f, 0xC2));
  EXPECT_TRUE(ftdi_framer_feed(f, 0xF3));
  EXPECT_FALSE(ftdi_framer_feed(f, 0x01));  // no frame open after them

  // The 0xEA payload is a signed seven-bit number, so 0x7F reads as -1. For 0xE3 the sense is
  // turned round: 0 on the wire means success and decodes to 1.
  const std::uint8_t back[] = {0xEA, 0x7F}, fwd[] = {0xEA, 0x01}, ok[] = {0xE3, 0x00}, bad[] = {0xE3, 0x01};
  ftdi_decode_reply(back, 2, r);
  EXPECT_EQ(static_cast<std::int32_t>(r[0]), -1);
  ftdi_decode_reply(fwd, 2, r);
  EXPECT_EQ(r[0], 1u);
  ftdi_decode_reply(ok, 2, r);
  EXPECT_EQ(r[0], 1u);
  ftdi_decode_reply(bad, 2, r);
  EXPECT_EQ(r[0], 0u);
}

// A device that keeps what it was sent.
class Sink final : public ftd2xx::Device {
 public:
  std::size_t host_write(const std::uint8_t* d, std::size_t n) override {
    got.insert(got.end(), d, d + n);
    return n;
  }
  // Never answers, so a request sent to it stays in the sent state until something else ends it.
  std::size_t host_readable() override { return 0; }
  std::size_t host_read(std::uint8_t*, std::size_t) override { return 0; }
  void purge(bool, bool) override {}
  Bytes got;
};

class FtdiDevice : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    ASSERT_TRUE(ftdi_load_library());
  }
  void TearDown() override {
    // The device is closed while the library's functions are still loaded. The sinks are plugged
    // in by address and outlive this call as fixture members.
    ftdi_close_device();
    ftdi_free_library();
    ftd2xx::clear();
    ConfigFixture::TearDown();
  }
  Sink a_, b_, c_;
};

TEST_F(FtdiDevice, TheFirstControllerListedIsChosen) {
  // The description must begin with "Velmiro", case included; what follows is free. Of the four
  // devices only the last two qualify.
  ftd2xx::plug(&a_, 0x10, "A", "Velmir");           // near miss: too short
  ftd2xx::plug(&b_, 0x20, "B", "velmiro USB");      // near miss: case
  ftd2xx::plug(&c_, 0x30, "C", "Velmiro USB Motor");
  Sink d;
  ftd2xx::plug(&d, 0x40, "D", "Velmiro 2");
  std::uint32_t loc = 0;
  ASSERT_TRUE(ftdi_open(&loc));
  EXPECT_EQ(loc, 0x30u);
  const std::string log = take_log();
  EXPECT_NE(log.find("ftdi_open: 2 = 00000030, C, Velmiro USB Motor\n"), std::string::npos);
  // Both matches are logged; the first stays chosen.
  const std::string found = "ftdi_open: motor controller found\n";
  // The first and last occurrence differ only if the line was logged twice.
  EXPECT_NE(log.find(found), log.rfind(found));

  // The failing entry is not a controller itself, yet an error while listing it fails the whole
  // open, even with a match further on.
  ftd2xx::fail(ftd2xx::Call::ListSerial, 1, FT_IO_ERROR, 1);  // the second device's serial
  EXPECT_FALSE(ftdi_open(&loc));
  EXPECT_NE(take_log().find("ftdi_open: FT_ListDevice(1, serial) error\n"), std::string::npos);
  // With both matches gone only the near misses remain, and neither may be taken as a fallback.
  ftd2xx::unplug(0x30);
  ftd2xx::unplug(0x40);
  EXPECT_FALSE(ftdi_open(&loc));
}

TEST_F(FtdiDevice, WriteTakesPartsAndGivesUpOnADeviceThatTakesNothing) {
  ftd2xx::plug(&a_, 0x10, "A", "Velmiro");
  ASSERT_TRUE(ftdi_open_device());
  const Bytes data = {1, 2, 3, 4, 5, 6, 7};
  ftd2xx::set_write_chunk(3);
  ftd2xx::set_zero_writes(5);
  // The loop must carry on after short writes and ride out a few that take nothing. The sink then
  // holds the seven bytes once, in order, with none repeated or lost.
  EXPECT_EQ(ftdi_write(data.data(), 7), 0);
  EXPECT_EQ(a_.got, data);
  // So many empty writes in a row must end in -1 instead of holding the caller in the loop.
  ftd2xx::set_zero_writes(1000);
  EXPECT_EQ(ftdi_write(data.data(), 7), -1);
  ftd2xx::set_zero_writes(0);
  ftd2xx::fail(ftd2xx::Call::Write);
  EXPECT_EQ(ftdi_write(data.data(), 7), -1);
}

TEST_F(FtdiDevice, PendingRequestsGoOutInTheirOrder) {
  ftd2xx::plug(&a_, 0x10, "A", "Velmiro");
  ASSERT_TRUE(ftdi_open_device());
  FtdiState& s = ftdi_state();
  // Raised in a deliberately mixed order: the bytes below follow the sender's own priority, not
  // this one. Seven are raised but six go out.
  const int raised[] = {nReqRemoteLed, nReqStatus, nReqOutPort, nReqStreamInfo, nReqVersion, nReqClrEmg, nReqStop};
  for (int k : raised) {
    s.req[k].frame = ftdi_build(ftdi_request_code(k));
    s.req[k].flag = FTDI_REQUESTED;
  }
  ftdi_send_requests();
  EXPECT_EQ(a_.got, (Bytes{0xD4, 0xC0, 0xC2, 0xCD, 0xE1, 0xE8}));
  EXPECT_EQ(s.req[nReqStreamInfo].flag, FTDI_IDLE);  // answered without a command
  EXPECT_EQ(s.req[nReqStreamInfo].results[1], 32768u);
  EXPECT_EQ(s.req[nReqStatus].flag, FTDI_SENT);
  ftdi_close_device();  // a request still sent is aborted, never done
  EXPECT_EQ(s.req[nReqStatus].flag, FTDI_ABORTED);
  // The slots live in the shared state, not in the fixture, so they are cleared here or the
  // aborted flags would carry over into later tests.
  for (FtdiRequestSlot& r : s.req) r = FtdiRequestSlot{};
}

TEST_F(FtdiDevice, LibraryThatCannotLoadOrLacksAFunctionIsRefused) {
  // SetUp has already loaded the library, so it is released first to make the next load start
  // afresh.
  ftdi_free_library();
  ftd2xx::set_missing("FT_ResetDevice");
  EXPECT_FALSE(ftdi_load_library());
  EXPECT_NE(take_log().find("ftdi_load_library: FT_ResetDevice not found\n"), std::string::npos);
  // Cleared before the next case, so that the refusal there comes from the load itself.
  ftd2xx::set_missing(nullptr);
  ftd2xx::set_load_fails(true);
  EXPECT_FALSE(ftdi_load_library());
  EXPECT_EQ(ftdi_open_backend(0), -1);
  ftd2xx::set_load_fails(false);
  // An earlier refusal must not stick: once the cause is gone the same call succeeds.
  EXPECT_TRUE(ftdi_load_library());
}

}  // namespace
