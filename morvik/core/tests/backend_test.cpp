// Tests of the back-end table: the DRIVER choice, opening and closing with a
// fake back end, the hardware sections (defaults, empty and out-of-range
// keys, the 72-word round trip), apply refusals and the report blocks
// against golden files.
#include "morvik/core/backend.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "config_fixture.h"
#include "morvik/core/signals.h"

namespace {

// LptConfigApply refuses while the LPT drive-thread flag is set, so teardown clears the flags
// before it restores the default config. A back end that a failed test left open is closed as
// well, because OpenBackendTable refuses a second one.
class Backend : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetEngineConfigPath(cfg_.c_str());
  }
  void TearDown() override {
    SetLptDriveThreadAlive(false);
    SetFtdiDriveThreadAlive(false);
    LptConfigApply(DefaultLptConfig());
    if (CurrentBackend()) CloseBackend();
    ConfigFixture::TearDown();
  }
  // The parameters are copies, so clearing pad0 leaves the caller's structs alone. Without it
  // memcmp would report a difference in padding bytes, for instance after junk() has filled them
  // with 0x5A.
  static bool same(HardwareConfig a, HardwareConfig b) {
    std::memset(a.pad0, 0, sizeof a.pad0);
    std::memset(b.pad0, 0, sizeof b.pad0);
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  // A field that a reader leaves untouched shows up afterwards as 0x5A5A5A5A, a value that differs
  // from the defaults tested here.
  static HardwareConfig junk() {
    HardwareConfig r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
  }
};

TEST_F(Backend, DriverKeySelectsUsbOnlyWhenExact) {
  struct {
    const char* file;  // nullptr: no file
    int want;
  } cases[] = {
      {"[DRIVER]\r\nDRIVER=USB\r\n", 1},   {"[driver]\r\ndriver=USB\r\n", 1},
      {"[DRIVER]\r\nDRIVER=usb\r\n", 0},   {"[DRIVER]\r\nDRIVER=\"USB \"\r\n", 0},
      {"[DRIVER]\r\nDRIVER=USBX\r\n", 0},  {"[DRIVER]\r\nDRIVER=LPT\r\n", 0},
      {"[DRIVER]\r\nDRIVER=\r\n", 0},      {"[DRIVER]\r\nOTHER=USB\r\n", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // Each case starts without a file, so the nullptr case really tests a missing one and no text
    // is left over from the case before. The table shows that section and key names match in
    // either case while the value must be exactly USB: the quoted "USB " keeps its blank and
    // fails.
    std::filesystem::remove(cfg_);
    if (c.file) write_cfg(c.file);
    EXPECT_EQ(ReadDriverKey(), c.want);
    EXPECT_EQ(SelectBackend(), c.want ? FtdiBackendTable() : LptBackendTable());
  }
}

// A back end that records its calls.
std::vector<std::string> g_calls;
// Sets what fake_open returns: -1 makes OpenBackendTable fail, 0 lets it succeed.
int g_open_result = 0;
int fake_open(std::uint32_t word) {
  g_calls.push_back("open " + std::to_string(word));
  return g_open_result;
}
void fake_close() { g_calls.push_back("close"); }

TEST_F(Backend, OpenAndCloseThroughTheTable) {
  BackendTable t{};
  t.BackendOpen = fake_open;
  t.BackendClose = fake_close;
  g_calls.clear();

  EXPECT_FALSE(CloseBackend());
  EXPECT_FALSE(driver_start(0));
  EXPECT_EQ(take_log(), "current_drv == NULL\ncurrent_drv == NULL\n");

  g_open_result = -1;
  EXPECT_FALSE(OpenBackendTable(&t));
  EXPECT_EQ(CurrentBackend(), nullptr);
  EXPECT_FALSE(driver_start(0));  // a failed open leaves none open

  g_open_result = 0;
  EXPECT_TRUE(OpenBackendTable(&t));
  EXPECT_EQ(CurrentBackend(), &t);
  EXPECT_FALSE(OpenBackendTable(&t));  // one back end at a time
  EXPECT_TRUE(CloseBackend());
  EXPECT_EQ(CurrentBackend(), nullptr);
  EXPECT_FALSE(CloseBackend());
  // The first "open 0" is the failed attempt, which gets no matching close. The OpenBackendTable
  // call made while t was already open is refused before it reaches fake_open, so it leaves no
  // third entry.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open 0", "open 0", "close"}));

  // Value initialisation leaves the function pointers null, and a table without them is refused.
  BackendTable empty{};
  EXPECT_FALSE(OpenBackendTable(&empty));
}

int g_start_result = 0;
int fake_start(std::uint32_t mode) {
  g_calls.push_back("start " + std::to_string(mode));
  return g_start_result;
}
int fake_stop() {
  g_calls.push_back("stop");
  return 0;
}
bool fake_alarm_mask(std::uint32_t) { return true; }
bool fake_get_position(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  // A caller may pass null for an axis it does not want, so each pointer is tested before the zero
  // is stored.
  for (std::int32_t* p : {x, y, z, a}) {
    if (p) *p = 0;
  }
  return true;
}

TEST_F(Backend, DriverStartAndEndRunTheMotionCoreOnTheOpenBackend) {
  BackendTable t{};
  t.BackendOpen = fake_open;
  t.BackendClose = fake_close;
  t.BackendStart = fake_start;
  t.BackendStop = fake_stop;
  t.BackendSetAlarmMask = fake_alarm_mask;
  t.BackendGetPosition = fake_get_position;
  g_calls.clear();
  g_open_result = 0;
  ASSERT_TRUE(OpenBackendTable(&t));

  // A hardware start that fails makes driver_start return false but leaves the back end open, so
  // the second attempt below runs on the same table without opening it again.
  g_start_result = -1;
  EXPECT_FALSE(driver_start(1));
  std::string log = take_log();
  EXPECT_NE(log.find("driver_start: ctrl_init call\n"), std::string::npos) << log;
  EXPECT_NE(log.find("driver_start: can not initialize pulse hardware\n"), std::string::npos) << log;

  g_start_result = 0;
  EXPECT_TRUE(driver_start(0));
  log = take_log();
  // func_init logs its own line between these two.
  EXPECT_NE(log.find("driver_start: func_init call\n"), std::string::npos) << log;
  EXPECT_NE(log.find("driver_start: complete\n"), std::string::npos) << log;
  driver_end();
  EXPECT_TRUE(CloseBackend());
  // The failed "start 1" is not followed by a "stop"; the one "stop" belongs to driver_end and has
  // to come before the "close" of CloseBackend.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open 0", "start 1", "start 0", "stop", "close"}));
}

TEST_F(Backend, MissingSectionGivesDefaults) {
  // Both structs begin as junk, so equality with the defaults shows that the read filled in the
  // fields itself.
  HardwareConfig lpt = junk(), usb = junk();
  ASSERT_TRUE(LptConfigRead(cfg_.c_str(), lpt));
  ASSERT_TRUE(FtdiConfigRead(cfg_.c_str(), usb));
  EXPECT_TRUE(same(lpt, DefaultLptConfig()));
  EXPECT_TRUE(same(usb, DefaultFtdiConfig()));
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(lpt.SIGOUT[i], 0u);
    EXPECT_EQ(lpt.SIGIN[i], 0u);
  }
  for (const HardwareConfig* r : {&lpt, &usb}) {
    EXPECT_EQ(r->INTRFREQ, 10u);
    EXPECT_EQ(r->PWMENA, 0);
    EXPECT_EQ(r->PWMDIV, 256u);
    EXPECT_EQ(r->PWMPORT, 12u);
    EXPECT_EQ(r->PWMRPMMAX, 40000u);
    EXPECT_EQ(r->PWMRPMMIN, 0u);
    EXPECT_EQ(r->PWMDUTYMAX, 100u);
    EXPECT_EQ(r->PWMDUTYMIN, 0u);
  }
  // Samples around the places where the USB defaults change pattern. SIGOUT holds its own index
  // with bit 31 set up to 0x10, the bare index from 0x11 to 0x1D, and 0x1D again for the last two
  // entries.
  struct {
    int index;
    std::uint32_t out, in;
  } usb_cases[] = {
      {0x00, 0x80000000, 0x80000000}, {0x07, 0x80000007, 0x80000007}, {0x08, 0x80000008, 0x08},
      {0x10, 0x80000010, 0x10},       {0x11, 0x11, 0x11},             {0x12, 0x12, 0x8000001C},
      {0x13, 0x13, 0x12},             {0x1B, 0x1B, 0x1A},             {0x1C, 0x1C, 0x1B},
      {0x1D, 0x1D, 0x1B},             {0x1E, 0x1D, 0x8000001D},       {0x1F, 0x1D, 0x1B},
  };
  for (const auto& c : usb_cases) {
    EXPECT_EQ(usb.SIGOUT[c.index], c.out) << c.index;
    EXPECT_EQ(usb.SIGIN[c.index], c.in) << c.index;
  }
}

TEST_F(Backend, ReadStopsAtEmptyOrOutOfRangeTickRate) {
  struct {
    const char* value;
    bool ok;
    std::uint32_t intrfreq;
    const char* log;
  } cases[] = {
      {"", false, 0x5A5A5A5A, "LptConfigRead: INTRFREQ empty\n"},
      {"0", false, 0x5A5A5A5A, "LptConfigRead: INTRFREQ = 0[kHz] out of range\n"},
      {"65", false, 0x5A5A5A5A, "LptConfigRead: INTRFREQ = 101[kHz] out of range\n"},
      {"1", true, 1, ""},
      {"64", true, 100, ""},
  };
  // Values in the file are hexadecimal, so "64" is 100 and "65" is 101, just past the accepted
  // range of 1 to 100. SIGOUT and SIGIN are read before INTRFREQ and PWMDIV after it: a bad rate
  // therefore leaves the first two filled in, while INTRFREQ and PWMDIV keep the junk pattern.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    write_cfg(std::string("[LPTHARDWARE]\r\nSIGOUT0C=8000000B\r\nSIGIN1F=3\r\nINTRFREQ=") + c.value +
              "\r\nPWMDIV=10\r\n");
    HardwareConfig r = junk();
    EXPECT_EQ(LptConfigRead(cfg_.c_str(), r), c.ok);
    EXPECT_EQ(take_log(), c.log);
    EXPECT_EQ(r.SIGOUT[12], 0x8000000Bu);  // read before the stop
    EXPECT_EQ(r.SIGIN[31], 3u);
    EXPECT_EQ(r.INTRFREQ, c.intrfreq);
    EXPECT_EQ(r.PWMDIV, c.ok ? 0x10u : 0x5A5A5A5Au);
  }
}

TEST_F(Backend, WriteThenReadGivesThe72Words) {
  HardwareConfig w{};
  // Gives neighbouring entries different words, so that a swapped or shifted index shows. For i =
  // 0 SIGOUT is 0x80000000 | 31 = 8000001F, for i = 1 it is C000001E, and SIGIN[31] is 1F000007.
  for (int i = 0; i < 32; ++i) {
    w.SIGOUT[i] = 0x80000000u | (i % 3 ? 0x40000000u : 0) | static_cast<std::uint32_t>(31 - i);
    w.SIGIN[i] = 0x01000000u * static_cast<std::uint32_t>(i) + 7;
  }
  w.INTRFREQ = 100;
  w.PWMENA = 9;  // any non-zero value is a set flag
  w.PWMDIV = 0xFFFFFFFF;
  w.PWMPORT = 13;
  w.PWMRPMMAX = 30000;
  w.PWMRPMMIN = 1000;
  w.PWMDUTYMAX = 95;
  w.PWMDUTYMIN = 5;
  ASSERT_TRUE(LptConfigWrite(cfg_.c_str(), w));
  // Both sections go into the same file, so the second write must leave the first section intact;
  // the LPT read further down depends on that.
  ASSERT_TRUE(FtdiConfigWrite(cfg_.c_str(), w));
  std::string text = read_cfg();
  EXPECT_NE(text.find("[LPTHARDWARE]\r\nSIGOUT00=8000001F\r\nSIGOUT01=C000001E\r\n"), std::string::npos);
  EXPECT_NE(text.find("SIGIN1F=1F000007\r\nINTRFREQ=00000064\r\nPWMENA=00000001\r\nPWMDIV=FFFFFFFF\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("[FTDIHARDWARE]\r\n"), std::string::npos);
  // The 9 was written to the file as 00000001, so the expected struct has to hold 1 before it is
  // compared with what was read back.
  w.PWMENA = 1;
  HardwareConfig r = junk(), u = junk();
  ASSERT_TRUE(LptConfigRead(cfg_.c_str(), r));
  ASSERT_TRUE(FtdiConfigRead(cfg_.c_str(), u));
  EXPECT_TRUE(same(r, w));
  EXPECT_TRUE(same(u, w));
}

TEST_F(Backend, ApplyIsRefusedWhileTheDriveThreadRunsOrTheRateIsBad) {
  HardwareConfig c = DefaultLptConfig();
  c.PWMDIV = 1000;
  EXPECT_TRUE(LptConfigApply(c));
  EXPECT_EQ(GetLptConfig().PWMDIV, 1000u);

  HardwareConfig d = c;
  d.PWMDIV = 2000;
  // The two values just outside the accepted range of 1 to 100 kHz.
  for (std::uint32_t bad : {0u, 101u}) {
    d.INTRFREQ = bad;
    EXPECT_FALSE(LptConfigApply(d));
    EXPECT_FALSE(FtdiConfigApply(d));
  }
  // The rate is valid from here on, so the running drive thread is the one reason left for a
  // refusal.
  d.INTRFREQ = 25;
  SetLptDriveThreadAlive(true);
  EXPECT_FALSE(LptConfigApply(d));
  StageAttribute s = DefaultStageAttribute();
  // The drive mode has one bit per axis: axes 1 and 3 give 0x2 | 0x8 = 0xA.
  s.axis[1].DRV2P = 1;
  s.axis[3].DRV2P = 1;
  EXPECT_FALSE(LptSetDriveMode(s));
  // A refused apply leaves the stored config as it was, here the 1000 applied at the start.
  EXPECT_EQ(GetLptConfig().PWMDIV, 1000u);
  SetLptDriveThreadAlive(false);
  EXPECT_TRUE(LptConfigApply(d));
  EXPECT_EQ(GetLptConfig().INTRFREQ, 25u);
  EXPECT_TRUE(LptSetDriveMode(s));
  EXPECT_EQ(GetLptDriveMode(), 0xAu);
  EXPECT_EQ(take_log(),
            "LptConfigApply: INTRFREQ = 0[kHz] out of range\nFtdiConfigApply: INTRFREQ = 0[kHz] out of range\n"
            "LptConfigApply: INTRFREQ = 101[kHz] out of range\nFtdiConfigApply: INTRFREQ = 101[kHz] out of range\n"
            "LptConfigApply: drive thread running\nLptSetDriveMode: drive thread running\n");

  // USB: stored only when DRIVER selects USB, never while its thread runs.
  HardwareConfig before = GetFtdiConfig();
  // True does not mean that the values were stored: as long as DRIVER does not select USB, the
  // call succeeds and changes nothing. The bad rates above were refused even so.
  EXPECT_TRUE(FtdiConfigApply(d));
  EXPECT_TRUE(same(GetFtdiConfig(), before));
  write_cfg("[DRIVER]\r\nDRIVER=USB\r\n");
  SetFtdiDriveThreadAlive(true);
  EXPECT_FALSE(FtdiConfigApply(d));
  SetFtdiDriveThreadAlive(false);
  EXPECT_TRUE(FtdiConfigApply(d));
  EXPECT_TRUE(same(GetFtdiConfig(), d));
  // Done while DRIVER still selects USB, since otherwise the defaults would not be stored. The
  // fixture's teardown restores just the LPT config.
  EXPECT_TRUE(FtdiConfigApply(DefaultFtdiConfig()));
}

// The position after fn has written gives the length of the report. The rewind is also required by
// the C library between writing and reading on one stream. The temporary file disappears when it
// is closed.
std::string report_of(void (*fn)(std::FILE*)) {
  std::FILE* f = std::tmpfile();
  fn(f);
  std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  std::size_t got = std::fread(text.data(), 1, text.size(), f);
  text.resize(got);
  std::fclose(f);
  return text;
}

std::string golden(const char* name) {
  std::string b;
  EXPECT_TRUE(plat::read_file((std::filesystem::path(MILL_GOLDEN_DIR) / name).string(), b));
  return b;
}

TEST_F(Backend, DefaultReportBlocksMatchGoldenFiles) {
  SetEngineLanguage(LANG_NEUTRAL);
  LoadSignalNameSets();
  LoadLptPinNames();
  LoadUsbPinNames();
  EXPECT_EQ(report_of(LptConfigReport), golden("lpt_report_default.txt"));
  EXPECT_EQ(report_of(FtdiConfigReport), golden("usb_report_default.txt"));
  SetEngineLanguage(LANG_JAPANESE);
}

TEST_F(Backend, ReportNamesOutOfRangePinsAndPortSafely) {
  SetEngineLanguage(LANG_NEUTRAL);
  LoadSignalNameSets();
  LoadLptPinNames();
  HardwareConfig c = DefaultLptConfig();
  // Bit 31 prints as ENABLE, bit 30 as INVERT, and the low bits, 0x1F here, pick the pin.
  // SIGIN[30] below has bit 30 clear, so its INVERT column stays blank.
  c.SIGOUT[0] = 0xC000001F;  // enabled, inverted, no such parallel-port pin
  c.SIGIN[30] = 0x80000004;
  c.PWMPORT = 40;
  c.PWMENA = 1;
  c.INTRFREQ = 25;
  // LptConfigReport takes no config argument and prints the applied one, so the apply has to
  // succeed first.
  ASSERT_TRUE(LptConfigApply(c));
  std::string text = report_of(LptConfigReport);
  EXPECT_NE(text.find("INTERRUPT = 25000[Hz]\r\nPWM ENABLE\r\n  PORT = error(40)\r\n"), std::string::npos);
  EXPECT_NE(text.find("  00:X Step(CW)           ENABLE  INVERT error                (c000001f)\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("  30:EMG                  ENABLE         BUSY(11pin)          (80000004)\r\n"),
            std::string::npos);
  SetEngineLanguage(LANG_JAPANESE);
}

}  // namespace
