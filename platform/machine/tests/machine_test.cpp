// Tests of the simulated machine: step decoding through the parallel port's
// pin maps, switches and touch sensor at their set positions, hard stops,
// the spindle PWM measurement, the recorded path and the INI file.
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/pc/pc.h"
#include "platform/text/text.h"

namespace {

constexpr std::uint32_t kEn = 0x80000000u, kInv = 0x40000000u;

// A folder of the running test's own, removed when the test ends, so runs
// side by side never share a file and nothing is left behind.
struct ScratchDir {
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("machine_test_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// One step of axis n per two calls, the engine's step encoding.
void steps(machine::Machine& m, int axis, int count, std::uint64_t& t, std::uint32_t extra = 0) {
  std::uint32_t dir = count < 0 ? 1u << (2 * axis + 1) : 0;
  for (int i = 0; i < std::abs(count); ++i) {
    m.drive(extra | dir | (1u << (2 * axis)), t += 100000);
    m.drive(extra | dir, t += 100000);
  }
}

// The factory machine stands at the origin of the factory axis records: the
// whole travel of each lies between its switches, and Z 0 is its top.
TEST(Machine, DefaultsStartAtTheOriginInsideTheSwitchesWithNoInputActive) {
  machine::Machine m;
  EXPECT_EQ(m.position_um(0), 0);
  EXPECT_EQ(m.position_um(1), 0);
  EXPECT_EQ(m.position_um(2), 0);
  EXPECT_EQ(m.inputs(), 0u);
  EXPECT_EQ(m.path().size(), 1u);
  const std::int32_t travel_um[3] = {300000, 320000, 110000};
  for (int n = 0; n < 3; ++n) {
    m.set_position_um(n, travel_um[n]);
    EXPECT_EQ(m.inputs(), n == 2 ? machine::kInTouch : 0u) << n;  // Z's far end is below the table
    m.set_position_um(n, 0);
  }
}

TEST(Machine, StepsTakeTheDirectionAtTheRisingEdge) {
  machine::Machine m;
  std::uint64_t t = 0;
  std::int32_t x0 = m.position_count(0);
  steps(m, 0, 5, t);
  steps(m, 0, -2, t);
  EXPECT_EQ(m.position_count(0), x0 + 3);
  // A held step bit is one step; a direction change while it is high is none.
  m.drive(0x1, t += 1);
  m.drive(0x1, t += 1);
  m.drive(0x3, t += 1);
  m.drive(0x2, t += 1);
  EXPECT_EQ(m.position_count(0), x0 + 4);
  EXPECT_EQ(m.axis_stats(0).steps_plus, 6u);
  EXPECT_EQ(m.axis_stats(0).steps_minus, 2u);
}

TEST(Machine, TwoPulseAxisCountsCwAndCcw) {
  auto cfg = machine::default_config();
  cfg.axis[1].two_pulse = true;
  machine::Machine m(cfg);
  std::int32_t y0 = m.position_count(1);
  std::uint64_t t = 0;
  for (int i = 0; i < 3; ++i) {
    m.drive(0x4, t += 10);  // CW
    m.drive(0x0, t += 10);
  }
  m.drive(0x8, t += 10);  // CCW
  m.drive(0x0, t += 10);
  EXPECT_EQ(m.position_count(1), y0 + 2);
}

TEST(Machine, LimitsHomeAndHardStopAtTheirPositions) {
  auto cfg = machine::default_config();
  cfg.axis[0].reslen_um = cfg.axis[0].rescnt = 1000;  // a micrometre a count
  cfg.axis[0].start_um = 1003;
  cfg.axis[0].overtravel_um = 2;
  cfg.axis[0].min_um = 0;
  cfg.axis[0].home_um = 1000;
  machine::Machine m(cfg);
  std::uint64_t t = 0;
  steps(m, 0, -2, t);  // 1001 um
  EXPECT_EQ(m.inputs(), 0u);
  steps(m, 0, -1, t);  // 1000 um: home closes
  EXPECT_EQ(m.inputs(), machine::in_home(0));
  steps(m, 0, -1000, t);  // 0 um: minus limit
  EXPECT_EQ(m.inputs(), machine::in_home(0) | machine::in_minus_limit(0));
  steps(m, 0, -5, t);  // two more to the hard stop, three lost
  EXPECT_EQ(m.position_um(0), -2);
  EXPECT_EQ(m.axis_stats(0).steps_lost, 3u);
  steps(m, 0, 3, t);
  EXPECT_EQ(m.position_um(0), 1);
  EXPECT_EQ(m.inputs(), machine::in_home(0));

  // A home switch at the plus end closes at and beyond its position.
  cfg.axis[0].home_at_max = true;
  cfg.axis[0].home_um = 2000;
  cfg.axis[0].start_um = 1999;
  machine::Machine h(cfg);
  EXPECT_EQ(h.inputs(), 0u);
  steps(h, 0, 1, t);
  EXPECT_EQ(h.inputs(), machine::in_home(0));
}

TEST(Machine, PlusLimitHonoursTheResolution) {
  auto cfg = machine::default_config();
  cfg.axis[2].reslen_um = 1000;
  cfg.axis[2].rescnt = 200;  // 5 um per count
  cfg.axis[2].max_um = 100000;
  cfg.axis[2].start_um = 99990;
  machine::Machine m(cfg);
  std::uint64_t t = 0;
  steps(m, 2, 1, t);
  EXPECT_EQ(m.inputs() & machine::in_plus_limit(2), 0u);
  steps(m, 2, 1, t);
  EXPECT_EQ(m.position_um(2), 100000);
  EXPECT_NE(m.inputs() & machine::in_plus_limit(2), 0u);
}

// A larger Z is deeper: the tip touches a solid at and below its top, and
// the topmost solid under the tool counts.
TEST(Machine, TouchClosesWhereTheToolReachesTheTableTheWorkItsHoleOrThePlate) {
  struct Case {
    std::int32_t x, y, z;
    bool touch;
    const char* what;
  };
  const Case cases[] = {
      {200000, 100000, 89990, false, "above the work"},  {200000, 100000, 90000, true, "work top"},
      {10000, 100000, 90000, false, "beside the work"},  {10000, 100000, 105000, true, "table"},
      {250000, 250000, 90000, true, "work's corner"},    {250010, 250000, 90000, false, "just off it"},
      {150000, 150000, 104990, false, "in the hole"},    {150000, 150000, 105000, true, "hole's floor"},
      {154990, 150000, 95000, false, "by the hole wall"}, {155000, 150000, 95000, true, "hole wall"},
      {150000, 145000, 95000, true, "hole wall in -Y"},  {80000, 80000, 64990, false, "above the plate"},
      {80000, 80000, 65000, true, "plate"},              {101000, 80000, 65000, false, "beside the plate"},
  };
  for (const auto& c : cases) {
    machine::Machine m;
    m.set_position_um(0, c.x);
    m.set_position_um(1, c.y);
    m.set_position_um(2, c.z);
    EXPECT_EQ((m.inputs() & machine::kInTouch) != 0, c.touch) << c.what;
  }
}

// What a person holds adds to what the position closes, until released.
TEST(Machine, HeldInputsAddToThePositionsOwn) {
  machine::Machine m;
  m.set_held(machine::in_plus_limit(1) | machine::kInTouch);
  EXPECT_EQ(m.inputs(), machine::in_plus_limit(1) | machine::kInTouch);
  m.set_position_um(0, -1000);
  const std::uint32_t own = machine::in_minus_limit(0) | machine::in_home(0);
  EXPECT_EQ(m.inputs(), machine::in_plus_limit(1) | machine::kInTouch | own);
  m.set_held(0);
  EXPECT_EQ(m.inputs(), own);
}

TEST(Machine, SpindlePwmDutyAndLines) {
  machine::Machine m;
  std::uint64_t t = 0;
  const std::uint32_t base = machine::kOutSpindleEnable;
  // Period 10 ticks of 100 us, high on 3.
  for (int tick = 0; tick < 50; ++tick) m.drive(base | (tick % 10 < 3 ? machine::kOutSpindlePwm : 0), t += 100000);
  EXPECT_EQ(m.spindle_duty_ppm(), 300000u);
  EXPECT_EQ(m.spindle_period_ns(), 1000000u);
  EXPECT_TRUE(m.spindle_enabled());
  EXPECT_FALSE(m.spindle_reverse());
  for (int tick = 0; tick < 30; ++tick) m.drive(base | machine::kOutSpindlePwm, t += 100000);
  EXPECT_EQ(m.spindle_duty_ppm(), 1000000u);
  for (int tick = 0; tick < 30; ++tick) m.drive(0, t += 100000);
  EXPECT_EQ(m.spindle_duty_ppm(), 0u);
  EXPECT_FALSE(m.spindle_enabled());
}

TEST(Machine, EmergencyButton) {
  machine::Machine m;
  m.set_emergency(true);
  EXPECT_EQ(m.inputs(), machine::kInEmergency);
  m.set_emergency(false);
  EXPECT_EQ(m.inputs(), 0u);
}

TEST(Machine, PathRecordsEveryChangeWithItsTimeUpToTheLimit) {
  auto cfg = machine::default_config();
  cfg.record_limit = 4;
  machine::Machine m(cfg);
  std::uint64_t t = 0;
  m.drive(0x5, 1000);  // X and Y in one tick: one sample
  m.drive(0x0, 2000);
  auto p = m.path();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1].time_ns, 1000u);
  EXPECT_EQ(p[1].count[0], p[0].count[0] + 1);
  EXPECT_EQ(p[1].count[1], p[0].count[1] + 1);
  t = 2000;
  steps(m, 2, 4, t);
  EXPECT_EQ(m.path().size(), 4u);
  EXPECT_EQ(m.samples_dropped(), 2u);
  m.clear_path();
  EXPECT_EQ(m.path().size(), 1u);
}

// ---- through the parallel port ----

class Wired : public ::testing::Test {
 protected:
  void SetUp() override { pc::reset(); }
  void TearDown() override {
    pc::attach_lpt(nullptr);
    pc::reset();
  }
};

TEST_F(Wired, OutputsDecodeThroughThePinMap) {
  machine::PinMap map;
  map.out[0] = kEn | 0;          // X step on D0
  map.out[1] = kEn | kInv | 1;   // X dir on D1, inverted
  map.out[2] = kEn | 8;          // Y step on STRB
  map.out[3] = kEn | 11;         // Y dir on SEL
  map.out[4] = kEn | 20;         // pin beyond the port: never high
  map.out[14] = 0 | 2;           // disabled
  machine::Machine m;
  machine::LptWiring w(m, map);
  struct Case {
    std::uint8_t data, control;
    std::uint32_t logical;
  };
  const Case cases[] = {
      {0x03, 0x00, 0x1},        // D0 high, D1 high = dir low
      {0x00, 0x00, 0x2},        // dir inverted: D1 low reads as minus
      {0x02, 0x01, 0x4},        // STRB
      {0x02, 0x08, 0x8},        // SEL
      {0xFE, 0xF0, 0x0},        // upper control bits are no lines
  };
  for (const auto& c : cases) EXPECT_EQ(w.decode(c.data, c.control), c.logical) << int(c.data) << "/" << int(c.control);

  pc::attach_lpt(&w);
  std::int32_t x0 = m.position_count(0), y0 = m.position_count(1);
  for (int i = 0; i < 3; ++i) {  // X minus, Y plus, in the order the driver writes
    pc::outb(pc::kLptData, 0x01);
    pc::outb(pc::kLptControl, 0x01);
    pc::outb(pc::kLptData, 0x00);
    pc::outb(pc::kLptControl, 0x00);
  }
  EXPECT_EQ(m.position_count(0), x0 - 3);
  EXPECT_EQ(m.position_count(1), y0 + 3);
}

TEST_F(Wired, InputsEncodeOntoTheStatusLines) {
  machine::PinMap map;
  map.in[0] = kEn | 0;           // X++ on ERR
  map.in[1] = kEn | 0;           // X-- shares it
  map.in[18] = kEn | kInv | 4;   // touch on BUSY, active low
  map.in[30] = kEn | 3;          // emergency on ACK
  map.in[12] = kEn | 7;          // X home on no line
  auto cfg = machine::default_config();
  cfg.axis[0].start_um = cfg.axis[0].min_um;
  machine::Machine m(cfg);
  machine::LptWiring w(m, map);
  pc::attach_lpt(&w);
  // X at its minus end: the shared line is high; touch open: BUSY high.
  EXPECT_EQ(pc::inb(pc::kLptStatus), 0x08 | 0x80);
  m.set_position_um(2, cfg.table_z_um);  // on the table: touch closes, BUSY low
  m.set_emergency(true);
  EXPECT_EQ(pc::inb(pc::kLptStatus), 0x08 | 0x40);
}

// Switches sharing a pin combine as wires do: normally-open ones in
// parallel, normally-closed ones in series, so the line reads active as soon
// as any one switch is pressed, whichever kind they are.
TEST(Wiring, SwitchesOnOnePinCombineAsWired) {
  std::array<std::uint32_t, 32> in{};
  in[0] = kEn | 2;  // X+ and X- normally open on pin 2
  in[1] = kEn | 2;
  in[2] = kEn | kInv | 1;  // Y+ and Y- normally closed on pin 1
  in[3] = kEn | kInv | 1;
  struct Case {
    std::uint32_t pressed, pins;
  };
  const Case cases[] = {
      {0, 0x2},                          // at rest: the closed chain conducts
      {machine::in_plus_limit(0), 0x6},  // one open switch closes its line
      {machine::in_minus_limit(0), 0x6},
      {machine::in_plus_limit(1), 0x0},  // one opened switch breaks the chain
      {machine::in_minus_limit(1), 0x0},
      {machine::in_plus_limit(1) | machine::in_minus_limit(1), 0x0},
  };
  for (const auto& c : cases) EXPECT_EQ(machine::input_pins(in, c.pressed), c.pins) << c.pressed;
}

TEST(PinMapFile, ReadsTheEngineSectionAsHex) {
  ScratchDir scratch;
  const auto& dir = scratch.path;
  auto file = (dir / "morvik.cfg").string();
  std::ofstream(file) << "[LPTHARDWARE]\r\nSIGOUT00=80000000\r\nSIGOUT01=C0000001\r\nSIGIN12=8000001c\r\n"
                         "SIGIN1E=xx1\r\n";
  auto map = machine::read_lpt_pin_map(file);
  EXPECT_EQ(map.out[0], 0x80000000u);
  EXPECT_EQ(map.out[1], 0xC0000001u);
  EXPECT_EQ(map.out[2], 0u);
  EXPECT_EQ(map.in[0x12], 0x8000001Cu);
  EXPECT_EQ(map.in[0x1E], 1u);  // no digit counts as 0, as the engine reads it
}

TEST(MachineConfigFile, ValuesDefaultsAndErrors) {
  ScratchDir scratch;
  const auto& dir = scratch.path;
  auto file = (dir / "machine.ini").string();
  std::ofstream(file) << "[X]\r\nMAX=400000\r\nRESCNT=2000\r\n[work]\r\ntop=30000\r\n";
  auto cfg = machine::default_config();
  std::string error;
  ASSERT_TRUE(machine::load_config(file, cfg, &error)) << error;
  EXPECT_EQ(cfg.axis[0].max_um, 400000);
  EXPECT_EQ(cfg.axis[0].rescnt, 2000u);
  EXPECT_EQ(cfg.axis[1].max_um, 321000);  // default kept
  EXPECT_EQ(cfg.work_top_z_um, 30000);

  // The connectors, signal by signal; the rest keeps its default.
  std::ofstream(file, std::ios::trunc) << "[X]\nHOMESIDE=max\n[LPT]\nXSTEP=2\nXDIR=3 low\nXPLUS=1 NC\n"
                                          "XMINUS=1 NC\nESTOP=NONE\n[USB]\nTOUCH=20\n[PLATE]\nHEIGHT=0\n";
  auto wired = machine::default_config();
  ASSERT_TRUE(machine::load_config(file, wired, &error)) << error;
  EXPECT_TRUE(wired.axis[0].home_at_max);
  EXPECT_EQ(wired.lpt.out[0], kEn | 2);
  EXPECT_EQ(wired.lpt.out[1], kEn | kInv | 3);
  EXPECT_EQ(wired.lpt.out[2], kEn | 2);  // Y step as before
  EXPECT_EQ(wired.lpt.in[0], kEn | kInv | 1);
  EXPECT_EQ(wired.lpt.in[1], kEn | kInv | 1);
  EXPECT_EQ(wired.lpt.in[30], 0u);
  EXPECT_EQ(wired.lpt.in[18], kEn | 3);
  EXPECT_EQ(wired.usb.in[18], kEn | 20);
  EXPECT_EQ(wired.plate_h_um, 0);

  struct Bad {
    const char* text;
    const char* names;
  };
  const Bad bads[] = {{"[Y]\nMAX=12mm\n", "MAX"},
                      {"[Z]\nRESLEN=0\n", "RESLEN"},
                      {"[A]\nMIN=5\nMAX=4\n", "MAX"},
                      {"[X]\nHOMESIDE=LEFT\n", "HOMESIDE"},
                      {"[WORK]\nTABLE=99999999999\n", "TABLE"},
                      {"[LPT]\nXSTEP=12\n", "XSTEP"},   // the port has 12 output pins
                      {"[LPT]\nTOUCH=5\n", "TOUCH"},    // and 5 input lines
                      {"[LPT]\nXDIR=1 NC\n", "XDIR"},   // an output is no switch
                      {"[USB]\nXPLUS=3 LOW\n", "XPLUS"},
                      {"[USB]\nESTOP=pin4\n", "ESTOP"}};
  for (const auto& b : bads) {
    std::ofstream(file, std::ios::trunc) << b.text;
    auto c = machine::default_config();
    std::string e;
    EXPECT_FALSE(machine::load_config(file, c, &e)) << b.text;
    EXPECT_NE(e.find(b.names), std::string::npos) << e;
    EXPECT_EQ(c.axis[1].max_um, 321000);
    EXPECT_EQ(c.table_z_um, 105000);
    EXPECT_EQ(c.lpt.out[0], kEn | 0);
    EXPECT_EQ(c.usb.in[18], kEn | 28);
  }

  auto missing = machine::default_config();
  EXPECT_TRUE(machine::load_config((dir / "none.ini").string(), missing));
  EXPECT_EQ(missing.axis[2].max_um, 111000);
}

// The file installed beside the engine describes the built-in machine, so a
// user reading it sees the machine the engine drives.
TEST(MachineConfigFile, ShippedFileIsTheBuiltInMachine) {
  auto shipped = machine::default_config();
  shipped.table_z_um = 1;  // anything the file does not set shows up below
  std::string error;
  ASSERT_TRUE(machine::load_config(SHIPPED_MACHINE_INI, shipped, &error)) << error;
  EXPECT_EQ(machine::describe(shipped), machine::describe(machine::default_config()));
}

// A machine that cannot be built is refused at start, naming the key, and
// the part it got wrong keeps its defaults; the machines the tests and
// journeys build load as before.
TEST(MachineConfigFile, RefusesAnImpossibleMachine) {
  ScratchDir scratch;
  const auto file = (scratch.path / "machine.ini").string();
  struct Case {
    const char* text;
    const char* names;  // "" for a file that loads
  };
  const Case cases[] = {
      // Where it stands at power-on: beyond a hard stop it never moves.
      {"[Z]\nSTART=113001\n", "[Z] START"},
      {"[Z]\nSTART=-3001\n", "[Z] START"},
      {"[X]\nMIN=0\nSTART=-2500\n", "[X] START"},
      {"[Z]\nSTART=113000\n", ""},  // on the hard stop
      // A home switch that never closes, or never opens, within the travel.
      {"[Y]\nHOMEPOS=-3001\n", "[Y] HOMEPOS"},
      {"[X]\nHOMESIDE=MAX\nHOMEPOS=303001\n", "[X] HOMEPOS"},
      {"[Z]\nHOMEPOS=113000\n", "[Z] HOMEPOS"},
      {"[X]\nHOMESIDE=MAX\nHOMEPOS=-3000\n", "[X] HOMEPOS"},
      {"[Y]\nHOMEPOS=-3000\n", ""},
      {"[Y]\nHOME=0\nHOMEPOS=-9000\n", ""},  // no switch
      // Geared so fine that the counts end before the switch does.
      {"[A]\nRESLEN=1\nRESCNT=1000\nHOME=1\nHOMEPOS=-3000000\n", "[A] HOMEPOS"},
      // The work top below the table; empty work and plate areas.
      {"[WORK]\nTOP=105001\n", "[WORK] TOP"},
      {"[WORK]\nTOP=105000\n", ""},
      {"[WORK]\nXMAX=50000\n", "[WORK] XMAX"},
      {"[WORK]\nYMIN=250001\n", "[WORK] YMAX"},
      {"[PLATE]\nXMIN=100000\n", "[PLATE] XMAX"},
      {"[PLATE]\nYMAX=0\n", "[PLATE] YMAX"},
      {"[PLATE]\nHEIGHT=0\nYMAX=0\n", ""},  // no plate
      {"[WORK]\nHOLED=-1\n", "[WORK] HOLED"},
      {"[PLATE]\nHEIGHT=-1\n", "[PLATE] HEIGHT"},
      // Kilometres.
      {"[X]\nMAX=2000000000\n", "[X] MAX"},
      {"[Z]\nOVERTRAVEL=1500000000\n", "[Z] OVERTRAVEL"},
      {"[Y]\nMIN=-2000000000\nSTART=-1999000000\n", "[Y] MIN"},
      {"[WORK]\nXMIN=-2000000000\nXMAX=2000000000\nHOLEX=2000000000\n", "[WORK] XMIN"},
      {"[WORK]\nHOLED=1500000000\n", "[WORK] HOLED"},
      {"[PLATE]\nHEIGHT=2000000000\n", "[PLATE] HEIGHT"},
      {"[WORK]\nTABLE=100000000\nTOP=-100000000\n", ""},  // 100 m either way
      // The machines of the tests and journeys.
      {"[X]\r\nRESCNT=1000\r\nMAX=300000\r\nSTART=299800\r\n", ""},
      {"[X]\r\nSTART=20000\r\n[Y]\r\nSTART=10000\r\n[Z]\r\nSTART=5000\r\n[LPT]\r\nXPLUS=0 NC\r\nXMINUS=0 NC\r\n", ""},
      {"[X]\r\nRESLEN=1000\r\nRESCNT=800\r\nMIN=0\r\nSTART=150000\r\n[Y]\r\nRESLEN=800\r\nRESCNT=1000\r\nMIN=0\r\n"
       "START=100000\r\n[Z]\r\nRESCNT=1000\r\nMIN=0\r\nSTART=60000\r\n",
       ""},
      {"[X]\r\nRESLEN=1000\r\nRESCNT=800\r\nMIN=0\r\nMAX=28000\r\nHOME=0\r\nSTART=1000\r\n"
       "[Y]\r\nRESLEN=1000\r\nRESCNT=1250\r\nMIN=0\r\nMAX=24000\r\nHOME=0\r\nSTART=1000\r\n"
       "[Z]\r\nRESLEN=1000\r\nRESCNT=500\r\nMIN=0\r\nMAX=36000\r\nHOME=0\r\nSTART=1000\r\n"
       "[WORK]\r\nTABLE=100000\r\nTOP=90000\r\n[PLATE]\r\nHEIGHT=0\r\n",
       ""},
  };
  const auto defaults = machine::describe(machine::default_config());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(plat::write_file_atomic(file, c.text));
    auto cfg = machine::default_config();
    std::string error;
    if (!*c.names) {
      EXPECT_TRUE(machine::load_config(file, cfg, &error)) << error;
      continue;
    }
    EXPECT_FALSE(machine::load_config(file, cfg, &error));
    EXPECT_EQ(error.rfind(c.names, 0), 0u) << error;
    EXPECT_EQ(machine::describe(cfg), defaults);
  }
}

// Positions, work and hole kilometres apart: the touch sensor is still
// answered, without overflowing.
TEST(Machine, TouchAnswersKilometresApart) {
  auto cfg = machine::default_config();
  cfg.axis[0].min_um = -2100000000;
  cfg.axis[0].max_um = 2100000000;
  cfg.axis[0].start_um = -2000000000;
  cfg.axis[1].start_um = 100000;
  cfg.axis[2].start_um = 95000;  // below the work top, above the table
  cfg.work_x_min_um = -2100000000;
  cfg.work_x_max_um = 2100000000;
  cfg.hole_x_um = 2000000000;
  cfg.hole_y_um = 100000;
  machine::Machine on_work(cfg);
  EXPECT_NE(on_work.inputs() & machine::kInTouch, 0u);
  cfg.axis[0].start_um = 2000000000;
  machine::Machine in_hole(cfg);
  EXPECT_EQ(in_hole.inputs() & machine::kInTouch, 0u);
}

TEST(MachineCsv, WritesMillimetres) {
  ScratchDir scratch;
  const auto& dir = scratch.path;
  auto file = (dir / "path.csv").string();
  machine::Machine m;
  m.drive(0x1, 1500000000);
  ASSERT_TRUE(m.write_path_csv(file));
  std::string text;
  ASSERT_TRUE(plat::read_file(file, text));
  EXPECT_NE(text.find("1.500000000,0.010,0.000,0.000,0.000"), std::string::npos) << text;
}

}  // namespace
