// Entry, unload and the dispatch of the 24 control codes: the buffer rule of
// every code, the bytes each reports, the START table and the records that
// handlers return.
#include "lptsys/tests/tessal_fixture.h"

#include <cstring>

namespace tessal_test {
namespace {

using Dispatch = DriverTest;

// One row of the record table. The same system buffer carries input and output, so a code with
// both sizes set, like GETLASTDIR with 8 and 8, gets one buffer of the output's size.
struct CodeCase {
  std::uint32_t code;
  ULONG in;   // record size of the input, 0 for none
  ULONG out;  // record size of the output, 0 for none
};

// Every code that carries a record: absent and one byte short fail with no
// bytes; exact succeeds with the output record's size.
TEST_F(Dispatch, RecordCodesApplyTheBufferRule) {
  // All rows run against one driver, so whatever one row leaves behind is there for the next. Some
  // sizes can be checked by hand: the port record is 32 input words, 32 output words and the drive
  // mode, 65 * 4 = 260 bytes; the positions are six counts of 4 bytes, 24.
  const CodeCase cases[] = {
      {IOCTL_TESSAL_VERSION, 0, 4},          {IOCTL_TESSAL_STATUS, 0, 36},
      {IOCTL_TESSAL_START, 8, 0},            {IOCTL_TESSAL_GETALARMCONF, 0, 8},
      {IOCTL_TESSAL_SETALARMCONF, 8, 0},     {IOCTL_TESSAL_GETPORTCONF, 0, 260},
      {IOCTL_TESSAL_SETPORTCONF, 260, 0},    {IOCTL_TESSAL_GETPOSITION, 0, 24},
      {IOCTL_TESSAL_SETPOSITION, 24, 0},     {IOCTL_TESSAL_ALARMCLEAR, 4, 0},
      {IOCTL_TESSAL_SETPWMCONF, 8, 0},       {IOCTL_TESSAL_SETPWMDUTY, 4, 0},
      {IOCTL_TESSAL_ENABLEHOME, 4, 0},       {IOCTL_TESSAL_SETINPUTINVERT, 4, 0},
      {IOCTL_TESSAL_SETLIMITDIRINVERT, 1, 0}, {IOCTL_TESSAL_SHARELIMITSENSOR, 4, 0},
      {IOCTL_TESSAL_SETTOUCH, 4, 0},         {IOCTL_TESSAL_GETTOUCH, 0, 32},
      {IOCTL_TESSAL_GETLASTDIR, 8, 8},
  };
  for (const auto& c : cases) {
    const std::string name = tessal_ioctl_name(c.code);
    const ULONG size = c.out ? c.out : c.in;

    // Absent: no system buffer at all. START alone accepts it.
    Raw absent = RawIoctl(c.code, nullptr, 0, 0);
    // A missing START record is read as all zeros, which StartStream turns into the defaults. The
    // stream must be stopped again here, because a START is refused while the timer mode is not -1
    // and the exact-size START further down would fail.
    if (c.code == IOCTL_TESSAL_START) {
      EXPECT_EQ(absent.status, STATUS_SUCCESS);
      EXPECT_TRUE(Send(IOCTL_TESSAL_STOP));
    } else {
      EXPECT_EQ(absent.status, STATUS_INVALID_PARAMETER) << name;
      EXPECT_EQ(absent.information, 0u) << name;
    }

    if (size > 1) {  // a one-byte record has no short form but absent
      std::vector<UCHAR> shortbuf(size - 1, 0);
      // Only the direction that carries a record is shortened, and GETLASTDIR has both lengths cut
      // to 7. The length that is 0 stays 0, since subtracting from it would wrap to a huge
      // unsigned value.
      Raw s = RawIoctl(c.code, &shortbuf, c.in ? c.in - 1 : 0, c.out ? c.out - 1 : 0);
      EXPECT_EQ(s.status, STATUS_INVALID_PARAMETER) << name << " short";
      EXPECT_EQ(s.information, 0u) << name << " short";
    }

    std::vector<UCHAR> exact(size, 0);
    Raw e = RawIoctl(c.code, &exact, c.in, c.out);
    EXPECT_EQ(e.status, STATUS_SUCCESS) << name << " exact";
    // Codes that only take input have an output size of 0, so this also checks that they report no
    // bytes on success.
    EXPECT_EQ(e.information, c.out) << name << " exact";
    if (c.code == IOCTL_TESSAL_START) {
      EXPECT_TRUE(Send(IOCTL_TESSAL_STOP));
    }
  }
}

// Codes without a record depend on the timer: STOP, PAUSE, RESUME and CLEAR
// need a running one; ALARMSET never does.
TEST_F(Dispatch, RecordlessCodesFollowTheTimerState) {
  // STOP has to stay last: the second loop sends these codes in order to a single running stream,
  // and after STOP the others would be refused.
  const std::uint32_t needs_timer[] = {IOCTL_TESSAL_PAUSE, IOCTL_TESSAL_RESUME, IOCTL_TESSAL_CLEAR,
                                       IOCTL_TESSAL_STOP};
  for (auto code : needs_timer) {
    DWORD err = 0;
    EXPECT_FALSE(Ioctl(code, nullptr, 0, nullptr, 0, nullptr, &err)) << tessal_ioctl_name(code);
    EXPECT_EQ(err, ERROR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(Send(IOCTL_TESSAL_ALARMSET));
  ASSERT_TRUE(Start());
  for (auto code : needs_timer) EXPECT_TRUE(Send(code)) << tessal_ioctl_name(code);
  EXPECT_TRUE(Send(IOCTL_TESSAL_ALARMSET));
}

TEST_F(Dispatch, UnknownCodesAreRefusedAndLogged) {
  // Every code comes with a valid four-byte buffer, so the refusal can't be blamed on the buffer
  // rule, which answers with ERROR_INVALID_PARAMETER instead.
  for (std::uint32_t code : {0x9C402442u, 0x9C40243Cu, 0x9C4024A0u, 0x9C402441u, 0u, 0x9C40245Eu}) {
    nt::test::clear_debug_output();
    std::uint32_t word = 0;
    DWORD err = 0;
    EXPECT_FALSE(Ioctl(code, &word, 4, &word, 4, nullptr, &err)) << std::hex << code;
    EXPECT_EQ(err, ERROR_INVALID_FUNCTION);
    char line[64];
    std::snprintf(line, sizeof line, "TESSAL.SYS: ERROR: unrecognized IOCTL %x\n", code);
    // The log is compared whole, which is why it is cleared on each pass. It also proves that an
    // unknown code gets no "Called" line before the error.
    EXPECT_EQ(Log(), line);
  }
}

TEST_F(Dispatch, LogsEachCallButThePolledOnes) {
  nt::test::clear_debug_output();
  EXPECT_EQ(Get<std::uint32_t>(IOCTL_TESSAL_VERSION), 1u);
  Status();
  Positions();
  // An exact match rather than a search: a line from the status or position call would make it
  // fail.
  EXPECT_EQ(Log(), "TESSAL.SYS: Called IOCTL_TESSAL_VERSION\n");
}

TEST_F(Dispatch, StartTable) {
  struct Case {
    const char* what;
    bool absent;
    StreamStartParams p;
    bool ok;
    std::uint32_t ring_bytes;  // when ok
    std::uint32_t divisor;     // when ok
  };
  // The divisor is the timer clock, about 1.193 MHz, over the rate, rounded to nearest: 10 kHz
  // gives (5,000 + 1,193,000) / 10,000 = 119 and 100 kHz gives 1,243,000 / 100,000 = 12. The huge
  // division is there because 0x80000000 * 1000 wraps to 0 in 32 bits and TimerDivisor divides by
  // that product, so the range check must come first. A ring of 4002 bytes leaves 2 over after
  // whole words, and one of 3 holds no word at all.
  const Case cases[] = {
      {"absent record", true, {}, true, 50000, 119},
      {"zeros", false, {0, 0}, true, 50000, 119},
      {"100 kHz", false, {100, 8}, true, 8, 12},
      {"1 kHz", false, {1, 4}, true, 4, 1193},
      {"101 kHz", false, {101, 400}, false, 0, 0},
      {"huge division", false, {0x80000000u, 400}, false, 0, 0},
      {"ring at the limit", false, {10, 0x40000000u}, false, 0, 0},
      {"ring not whole words", false, {10, 4002}, false, 0, 0},
      {"ring below a word", false, {10, 3}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const bool ok = c.absent ? Send(IOCTL_TESSAL_START) : Set(IOCTL_TESSAL_START, c.p);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (ok) {
      EXPECT_EQ(Status().BufferSize, c.ring_bytes) << c.what;
      EXPECT_EQ(pc::pit().divisor, c.divisor) << c.what;
      // The pool total must equal the ring exactly, so a ring left over from an earlier row would
      // show up here.
      EXPECT_EQ(nt::test::pool_bytes(tessal::kPoolTag), c.ring_bytes) << c.what;
      EXPECT_TRUE(Send(IOCTL_TESSAL_STOP)) << c.what;
    } else {
      // The parameters are checked before anything is allocated, so a refused START has nothing to
      // give back.
      EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 0u) << c.what;
      EXPECT_EQ(tessal::g.timer.mode, -1) << c.what;
    }
    EXPECT_EQ(Status().BufferSize, 0u) << c.what;
  }

  // A short present record fails, an over-long one is read as its 8 bytes.
  std::uint32_t words[3] = {20, 800, 0xFFFFFFFF};
  EXPECT_FALSE(Ioctl(IOCTL_TESSAL_START, words, 7));
  EXPECT_TRUE(Ioctl(IOCTL_TESSAL_START, words, 12));
  EXPECT_EQ(Status().BufferSize, 800u);

  // A second START while streaming is refused and keeps the first one.
  EXPECT_FALSE(Start(50, 400));
  // The mode check in StartStream comes before the old ring is freed. In the other order a refused
  // START would take the ring away from the running tick.
  EXPECT_EQ(Status().BufferSize, 800u);
  EXPECT_EQ(pc::pit().divisor, tessal::TimerDivisor(20));
  EXPECT_EQ(nt::test::pool_blocks(tessal::kPoolTag), 1u);
  EXPECT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_FALSE(Send(IOCTL_TESSAL_STOP));
}

TEST_F(Dispatch, StartAndStopLogTheirSteps) {
  nt::test::clear_debug_output();
  ASSERT_TRUE(Send(IOCTL_TESSAL_START));
  EXPECT_TRUE(Logged("TESSAL.SYS: Called IOCTL_TESSAL_START\n"
                     "TESSAL.SYS: require Division = 0, BufferSize = 0\n"
                     "TESSAL.SYS: setting Division = 10, BufferSize = 50000\n"
                     "TESSAL.SYS: IA32_APIC_BASE_MSR = "));
  // The test machine runs with the local APIC off, so START takes the path that hooks the gate.
  EXPECT_TRUE(Logged("TESSAL.SYS: APIC is disable\nTESSAL.SYS: PIT interrupt hook start\n"));
  // 48 and 254 are gates 0x30 and 0xFE in decimal. The system's gate is read from 48 and copied to
  // 254 before 48 is replaced, because the stub hands every N-th tick on through 254.
  EXPECT_TRUE(Logged("TESSAL.SYS: read IDT table 48\n"));
  EXPECT_TRUE(Logged("TESSAL.SYS: write IDT table 254 <= flag : "));
  EXPECT_TRUE(Logged("TESSAL.SYS: write IDT table 48 <= flag : 8e00, segment = "));
  nt::test::clear_debug_output();
  ASSERT_TRUE(Send(IOCTL_TESSAL_STOP));
  EXPECT_TRUE(Logged("TESSAL.SYS: write IDT table 48 <= flag : "));
  EXPECT_TRUE(Logged("TESSAL.SYS: PIT interrupt hook end\n"
                     "TESSAL.SYS: timer terminated\n"
                     "TESSAL.SYS: stream terminated\n"));
  nt::test::clear_debug_output();
  EXPECT_FALSE(Send(IOCTL_TESSAL_STOP));
  // StopStream logs both closing lines and frees the ring whatever the mode was, so a refused STOP
  // differs from a real one only by the missing hook lines.
  EXPECT_EQ(Log(),
            "TESSAL.SYS: Called IOCTL_TESSAL_STOP\n"
            "TESSAL.SYS: timer terminated\n"
            "TESSAL.SYS: stream terminated\n");
}

TEST_F(Dispatch, PortConfAndTouchLogTheirInput) {
  nt::test::clear_debug_output();
  std::vector<UCHAR> shortbuf(259, 0);
  RawIoctl(IOCTL_TESSAL_SETPORTCONF, &shortbuf, 259, 0);
  EXPECT_TRUE(Logged("TESSAL.SYS: 259 < 260\n"));
  RawIoctl(IOCTL_TESSAL_SETPORTCONF, nullptr, 0, 0);
  EXPECT_TRUE(Logged("TESSAL.SYS: pointer is NULL!!\n"));
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETTOUCH, 0x40000u));
  EXPECT_TRUE(Logged("TESSAL.SYS: lpt_set_touch: dwBits = 00040000\n"));
}

TEST_F(Dispatch, RingAllocationFailureRefusesStart) {
  nt::test::fail(nt::test::Fault::Pool);
  EXPECT_FALSE(Start());
  EXPECT_EQ(tessal::g.timer.mode, -1);
  // The ring is allocated before the timer or the gate is touched, so a failed allocation leaves
  // both with the system. The mode is still -1 too, which lets the next START through.
  EXPECT_EQ(pc::pit().divisor, pc::kSystemClockRateDivisor);
  EXPECT_EQ(pc::gate_offset(pc::read_gate(0x30)), pc::system_clock_entry());
  EXPECT_TRUE(Start());
}

TEST_F(Dispatch, StatusReadsAndLatchesInputs) {
  PortConf c{};
  // Pins count from bit 3 of the status register, so pin 2 is register bit 5 and pin 4 is bit 7.
  // With pin 2 high the raw status is 4, and the input map turns that into bit 18.
  c.InputEntry[18] = kOn | 2;  // touch on PE
  c.InputEntry[30] = kOn | 4;  // emergency on BUSY
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETPORTCONF, c));
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETALARMCONF, AlarmConf{kTessalEmergencyBit, 0}));
  port_.set_pin(2, true);
  // The second pass shows that reading the status does not clear a latched flag. No alarm is
  // raised because bit 18 is not in the alarm mask.
  for (int i = 0; i < 2; ++i) {
    StreamStatus s = Status();
    EXPECT_EQ(s.InputBits, 1u << 18);
    EXPECT_EQ(s.LatchedFlags, 1u << 18);
    EXPECT_EQ(s.RawStatus, 1u << 2);
    EXPECT_EQ(s.AlarmBits, 0u);
  }
  // Cleared in the mask: the flag returns at once while the input stays.
  ASSERT_TRUE(Set(IOCTL_TESSAL_ALARMCLEAR, ~(1u << 18)));
  // The status call samples the port and latches what it finds before it answers, so the cleared
  // flag is already set again.
  EXPECT_EQ(Status().LatchedFlags, 1u << 18);

  port_.set_pin(2, false);
  port_.set_pin(4, true);
  StreamStatus s = Status();
  // InputBits follows the pins as they are now, while LatchedFlags still holds the touch bit whose
  // pin has gone low.
  EXPECT_EQ(s.InputBits, kTessalEmergencyBit);
  EXPECT_EQ(s.LatchedFlags, kTessalEmergencyBit | 1u << 18);
  EXPECT_EQ(s.AlarmBits, kTessalEmergencyBit);
  EXPECT_EQ(s.RawStatus, 1u << 4);
  // The pin must be low before the flags are cleared to 0 below, or the next status call would
  // latch it again.
  port_.set_pin(4, false);

  // Mask all ones keeps every flag, mask 0 clears every one.
  ASSERT_TRUE(Set(IOCTL_TESSAL_ALARMCLEAR, 0xFFFFFFFFu));
  EXPECT_EQ(Status().LatchedFlags, kTessalEmergencyBit | 1u << 18);
  ASSERT_TRUE(Set(IOCTL_TESSAL_ALARMCLEAR, 0u));
  EXPECT_EQ(Status().LatchedFlags, 0u);
  ASSERT_TRUE(Send(IOCTL_TESSAL_ALARMSET));
  // ALARMSET raises the emergency flag with no pin high.
  EXPECT_EQ(Status().AlarmBits, kTessalEmergencyBit);
}

TEST_F(Dispatch, ConfigurationRecordsReadBack) {
  std::uint8_t zeros[260] = {};
  PortConf got = Get<PortConf>(IOCTL_TESSAL_GETPORTCONF);
  EXPECT_EQ(std::memcmp(&got, zeros, 260), 0);

  PortConf c{};
  for (int i = 0; i < 32; ++i) {
    // Inputs cycle through the five status pins with every odd entry inverted, and outputs through
    // the eight data and four control pins. Entry 7, for example, is an enabled, inverted input on
    // pin 2.
    c.InputEntry[i] = kOn | kInv * (i & 1) | (i % 5);
    c.OutputEntry[i] = kOn | (i % 12);
  }
  c.DriveMode = 0x5;
  ASSERT_TRUE(Set(IOCTL_TESSAL_SETPORTCONF, c));
  got = Get<PortConf>(IOCTL_TESSAL_GETPORTCONF);
  EXPECT_EQ(std::memcmp(&got, &c, 260), 0);

  ASSERT_TRUE(Set(IOCTL_TESSAL_SETALARMCONF, AlarmConf{0x40000001u, 0x123u}));
  AlarmConf a = Get<AlarmConf>(IOCTL_TESSAL_GETALARMCONF);
  EXPECT_EQ(a.AlarmMask, 0x40000001u);
  EXPECT_EQ(a.AlarmOutput, 0x123u);

  ASSERT_TRUE(Set(IOCTL_TESSAL_SETPOSITION, AxisPositions{1, -2, 3, -4, 5, -6}));
  AxisPositions p = Positions();
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, -2);
  EXPECT_EQ(p.c, -6);

  ASSERT_TRUE(Set(IOCTL_TESSAL_SETTOUCH, 0x40000u));
  TouchLatch t = Get<TouchLatch>(IOCTL_TESSAL_GETTOUCH);
  // No stream is running, so no tick can fire the latch and the trigger stays 0.
  EXPECT_EQ(t.dwTrigger, 0u);
  EXPECT_EQ(t.dwTouchBits, 0x40000u);
}

// GETLASTDIR answers for axes 0 to 3; for any other axis word 1 comes back
// as it was sent.
TEST_F(Dispatch, LastDirAnswersOnlyItsAxes) {
  // Axis 5 has a position but gets no direction here. 0xFFFFFFFF would slip through as -1 if the
  // axis were compared as a signed number.
  for (std::uint32_t axis : {0u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
    LastDirQuery q{axis, 0x12345678};
    DWORD got = 0;
    ASSERT_TRUE(Ioctl(IOCTL_TESSAL_GETLASTDIR, &q, 8, &q, 8, &got));
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(q.Axis, axis);
    // An answered axis reads 0 because no step has been output yet; after a step it would be +1 or
    // -1.
    EXPECT_EQ(q.Direction, axis <= 3 ? 0 : 0x12345678) << axis;
  }
}

TEST_F(Dispatch, OpenAndCloseChangeNothing) {
  HANDLE second = CreateFile(kTessalDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(Logged("TESSAL.SYS: CreateClose called\n"));
  EXPECT_EQ(tessal::g.timer.mode, -1);
  EXPECT_EQ(Status().BufferSize, 0u);
}

TEST_F(Dispatch, UnloadStopsTheStream) {
  ASSERT_TRUE(Start());
  CloseHandle(h_);
  // Handle and driver are gone after this, so the fixture's members are reset to keep later code
  // from using them again.
  h_ = INVALID_HANDLE_VALUE;
  nt::test::clear_debug_output();
  nt::unload_driver(driver_);
  driver_ = nullptr;
  EXPECT_TRUE(Logged("TESSAL.SYS: UnloadDriver called\n"));
  EXPECT_TRUE(Logged("TESSAL.SYS: PIT interrupt hook end\n"));
  EXPECT_TRUE(Logged("TESSAL.SYS: SymbolicLink Delete\n"
                     "TESSAL.SYS: Device Delete\n"
                     "TESSAL.SYS: Unload Driver complete\n"));
  // A gate still pointing at the stub would send the next timer tick into an unloaded driver.
  EXPECT_EQ(pc::gate_offset(pc::read_gate(0x30)), pc::system_clock_entry());
  EXPECT_EQ(pc::pit().divisor, pc::kSystemClockRateDivisor);
  EXPECT_EQ(nt::test::pool_blocks(), 0u);
}

TEST_F(Dispatch, FailedLoadsLeaveNothing) {
  CloseHandle(h_);
  h_ = INVALID_HANDLE_VALUE;
  // The fixture's own driver has to go first, since it holds the device name that the loads below
  // ask for.
  nt::unload_driver(driver_);
  driver_ = nullptr;
  struct Case {
    nt::test::Fault fault;
    const char* line;
  } cases[] = {{nt::test::Fault::CreateDevice, "TESSAL.SYS: Couldn't create the device object\n"},
               {nt::test::Fault::CreateSymbolicLink, "TESSAL.SYS: Couldn't create symbolic link\n"}};
  for (const auto& c : cases) {
    nt::test::clear_debug_output();
    nt::test::fail(c.fault);
    NTSTATUS status = 0;
    EXPECT_EQ(nt::load_driver(tessal::DriverEntry, "Tessal", &status), nullptr);
    EXPECT_FALSE(NT_SUCCESS(status));
    EXPECT_TRUE(Logged(c.line));
    // The path must not open after either failure. When the symbolic link fails the device object
    // already exists, so the entry has to delete it again.
    EXPECT_EQ(CreateFile(kTessalDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
  }
}

}  // namespace
}  // namespace tessal_test
