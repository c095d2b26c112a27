// Where the engine says the machine is, after the stops that leave the back
// end holding back steps: a limit switch met and left, a limit stop cleared
// while still on the switch, an auto zero cancelled while the stream runs
// ahead of the machine toward its switches. Each is followed by a move of
// another kind, over the command protocol, on both back ends, in virtual
// time. The judge is the simulated machine: a move either reaches its
// target, with the back end's position (GP) and the engine's own count
// agreeing with the machine, or fails with a limit bit in GE. A move
// answered OK that never happened is the fault this guards against.
//
// Positions here are the machine's, in micrometres: it stands at 60 mm on
// X, Y and Z at power-on, and its lower switches close at 0. The parallel
// port counts from where it stood (engine 0 is machine 60 mm), the USB
// controller from the machine's own zero.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/ftdi.h"
#include "morvik/core/tests/command_pair.h"
#include "morvik/core/tests/enginestack_fixture.h"
#include "morvik/core/tests/ftdi_fixture.h"

namespace {

constexpr std::int32_t kStartUm = 60000;
constexpr std::uint32_t kLimitBits = 0xFFu;

// Travel 5 .. 160 mm of the machine; origin: the machine's position of
// engine 0.
StageAttribute stage(std::int32_t origin) {
  StageAttribute s = engine_stack_mm_stage();
  for (AxisAttribute& a : s.axis) {
    a.LMTMIN = 5000 - origin;
    a.LMTMAX = 160000 - origin;
  }
  s.axis[3].LMTMIN = -1000000;  // A never moves here
  s.axis[3].LMTMAX = 1000000;
  s.axis[0].AXISEN = s.axis[1].AXISEN = 1;  // auto zero homes X and Y only
  s.axis[2].AXISEN = s.axis[3].AXISEN = 0;
  return s;
}

std::string hex(std::int32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08" PRIX32, static_cast<std::uint32_t>(v));
  return b;
}

// What a test needs of an engine stack, whichever back end it runs on.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual machine::Machine& machine() = 0;
  // The drive thread stops once pred holds, at a point of virtual time every
  // run reaches alike; act() runs while it stands, then it goes on.
  virtual bool at(std::function<bool()> pred, const std::function<void()>& act) = 0;
  // Returns once the drive thread has moved on (false when it stands).
  virtual bool wait_pass() = 0;
  // The machine's position of engine 0.
  virtual std::int32_t origin() const = 0;

  std::string ask(const std::string& line) { return client_.ask(line); }
  // Polls a state command until it stops answering `busy`.
  std::string until_not(const std::string& command, const std::string& busy) {
    std::string r;
    for (int i = 0; i < 100000 && (r = ask(command)) == busy; ++i)
      if (!wait_pass()) break;
    return r;
  }
  std::string settle() { return until_not("GS", "#GS:OK:01"); }
  // Machine micrometres of axis n.
  std::int32_t at_um(int n) { return machine().position_um(n); }
  // A command with machine positions of X and Y, Z and A kept.
  std::string move(const char* cmd, std::int32_t x, std::int32_t y) {
    return ask(std::string(cmd) + ":" + hex(x - origin()) + ":" + hex(y - origin()) + ":" + hex(kStartUm - origin()) +
               ":00000000");
  }

  CommandPair client_;
};

// Parks the drive thread of a test clock once pred holds, runs act while it
// stands, and lets it go on.
template <typename TestClock>
bool act_when(TestClock& clock, std::function<bool()> pred, const std::function<void()>& act) {
  clock.park_drive_when(std::move(pred));
  const bool parked = clock.wait_parked();
  if (parked) act();
  clock.release_drive();
  return parked;
}

// ---- the stops -------------------------------------------------------------

bool x_beyond(Rig& r, std::int32_t machine_um) { return r.at_um(0) >= machine_um; }

// X jogs plus and its plus switch is pressed on the way; X jogs back minus
// while the switch is still pressed; then the switch is released.
void jog_into_switch_and_off(Rig& r) {
  ASSERT_EQ(r.move("MV", 50000, 50000), "#MV:OK");
  ASSERT_EQ(r.settle(), "#GS:OK:00");
  ASSERT_EQ(r.ask("MS:00000000:00000001:00000000"), "#MS:OK");
  ASSERT_TRUE(r.at([&] { return x_beyond(r, 75000); },
                   [&] { r.machine().set_held(machine::in_plus_limit(0)); }));
  ASSERT_EQ(r.settle(), "#GS:OK:00");
  ASSERT_EQ(r.ask("GE"), "#GE:OK:00000001");
  ASSERT_EQ(r.ask("MS:00000000:00000002:00000000"), "#MS:OK");  // to LMTMIN
  ASSERT_EQ(r.settle(), "#GS:OK:00");
  r.machine().set_held(0);
}

// A fast move meets the pressed plus switch of X; the latch is cleared while
// it is still pressed; X moves off; the switch is released.
void limit_stop_then_clear_on_switch(Rig& r) {
  ASSERT_EQ(r.move("MV", 100000, 80000), "#MV:OK");
  ASSERT_TRUE(r.at([&] { return x_beyond(r, 80000); },
                   [&] { r.machine().set_held(machine::in_plus_limit(0)); }));
  ASSERT_EQ(r.settle(), "#GS:OK:FFFFFFFF");
  ASSERT_EQ(r.ask("GE"), "#GE:OK:00000001");
  ASSERT_EQ(r.ask("CA:00000000"), "#CA:OK");
  ASSERT_EQ(r.move("MV", 20000, 20000), "#MV:OK");
  ASSERT_EQ(r.settle(), "#GS:OK:00");
  r.machine().set_held(0);
}

// Auto zero drives X and Y down to their switches; the cancel comes when the
// machine is this far above them, while the stream already holds the steps
// that would take it past.
void auto_zero_cancelled_at(Rig& r, std::int32_t above_um) {
  ASSERT_EQ(r.ask("FA"), "#FA:OK");
  ASSERT_TRUE(r.at([&] { return r.at_um(0) <= above_um; }, [&] { ASSERT_EQ(r.ask("MC"), "#MC:OK"); }));
  ASSERT_EQ(r.until_not("GF", "#GF:OK:00000001"), "#GF:OK:FFFFFFFF");
  ASSERT_EQ(r.settle(), "#GS:OK:FFFFFFFF");
  ASSERT_EQ(r.ask("CA:00000000"), "#CA:OK");
}

struct Stop {
  const char* name;
  std::function<void(Rig&)> run;
};

const std::vector<Stop>& stops() {
  static const std::vector<Stop> s = {
      {"JogIntoSwitchAndOff", jog_into_switch_and_off},
      {"LimitStopThenClearOnSwitch", limit_stop_then_clear_on_switch},
      {"AutoZeroCancelled8mmAbove", [](Rig& r) { auto_zero_cancelled_at(r, 8000); }},
      {"AutoZeroCancelled3mmAbove", [](Rig& r) { auto_zero_cancelled_at(r, 3000); }},
      {"AutoZeroCancelled1mmAbove", [](Rig& r) { auto_zero_cancelled_at(r, 1000); }},
      {"AutoZeroCancelled200umAbove", [](Rig& r) { auto_zero_cancelled_at(r, 200); }},
  };
  return s;
}

// ---- the moves after them ----------------------------------------------------

// Every move ends at X 90 mm, Y 80 mm, X toward the plus switch.
constexpr std::int32_t kToX = 90000, kToY = 80000;

struct Follow {
  const char* name;
  bool moves_y;  // a jog moves X alone
  std::function<void(Rig&)> run;
};

const std::vector<Follow>& follows() {
  static const std::vector<Follow> f = {
      {"FastMove", true,
       [](Rig& r) { ASSERT_EQ(r.move("MV", kToX, kToY), "#MV:OK"); }},
      {"LinearMove", true,
       [](Rig& r) { ASSERT_EQ(r.move("ML", kToX, kToY), "#ML:OK"); }},
      {"Polyline", true,
       [](Rig& r) {
         ASSERT_EQ(r.ask("PL:00000002"), "#PL:OK");
         const std::int32_t o = r.origin();
         ASSERT_EQ(r.ask("P2:" + hex(kToX - o) + ":" + hex(40000 - o) + ":" + hex(kToX - o) + ":" + hex(kToY - o)),
                   "#P2:OK");
         ASSERT_EQ(r.ask("PR"), "#PR:OK");
       }},
      {"Jog", false,
       [](Rig& r) {
         // A jog's target is the end of travel; this one stops at X 90 mm.
         StageAttribute s = stage(r.origin());
         s.axis[0].LMTMAX = kToX - r.origin();
         ASSERT_TRUE(AxisConfigApply(s));
         ASSERT_EQ(r.ask("MS:00000000:00000001:00000000"), "#MS:OK");
       }},
  };
  return f;
}

// The machine, the back end and the motion core tell one position.
void expect_agree(Rig& r, const char* when) {
  SCOPED_TRACE(when);
  const std::string gp = r.ask("GP");
  for (int n = 0; n < 2; ++n) {
    const std::int32_t m = r.at_um(n) - r.origin();
    EXPECT_EQ(ctrl_get_axis_count(n), m) << "engine count of axis " << n;
    EXPECT_EQ(gp.substr(7 + 9 * n, 8), hex(m)) << "GP of axis " << n << ": " << gp;
    EXPECT_EQ(r.machine().axis_stats(n).steps_lost, 0u) << "axis " << n;
  }
}

void run_case(Rig& r, const Stop& stop, const Follow& follow) {
  ASSERT_EQ(r.ask("ES"), "#ES:OK");
  ASSERT_EQ(r.ask("CA:00000000"), "#CA:OK");
  stop.run(r);
  if (::testing::Test::HasFatalFailure()) return;
  expect_agree(r, "after the stop");

  const std::int32_t y0 = r.at_um(1);
  follow.run(r);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string gs = r.settle();
  const std::string ge = r.ask("GE");
  expect_agree(r, "after the move");
  const std::uint32_t error = static_cast<std::uint32_t>(std::stoul(ge.substr(7), nullptr, 16));
  if (error == 0) {
    EXPECT_EQ(gs, "#GS:OK:00");
    EXPECT_EQ(r.at_um(0), kToX) << "answered OK, X short of its target";
    EXPECT_EQ(r.at_um(1), follow.moves_y ? kToY : y0) << "Y";
  } else {
    EXPECT_NE(error & kLimitBits, 0u) << "a move that fails names its limit: " << ge;
  }

  // Whatever happened, the next move starts where the machine is.
  ASSERT_TRUE(AxisConfigApply(stage(r.origin())));
  ASSERT_EQ(r.ask("CA:00000000"), "#CA:OK");
  ASSERT_EQ(r.move("MV", 70000, 65000), "#MV:OK");
  EXPECT_EQ(r.settle(), "#GS:OK:00");
  EXPECT_EQ(r.ask("GE"), "#GE:OK:00000000");
  expect_agree(r, "after a move to (70, 65)");
  EXPECT_EQ(r.at_um(0), 70000);
  EXPECT_EQ(r.at_um(1), 65000);
  EXPECT_EQ(r.ask("EE"), "#EE:OK");
}

struct Case {
  int stop;
  int follow;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  for (int s = 0; s < static_cast<int>(stops().size()); ++s)
    for (int f = 0; f < static_cast<int>(follows().size()); ++f) c.push_back({s, f});
  return c;
}

std::string case_name(const ::testing::TestParamInfo<Case>& i) {
  return std::string(stops()[i.param.stop].name) + "_" + follows()[i.param.follow].name;
}

// ---- parallel port -------------------------------------------------------------

class LptStopRecovery : public EngineStackFixture, public Rig, public ::testing::WithParamInterface<Case> {
 protected:
  LptStopRecovery() : EngineStackFixture(engine_stack_pin_map(), stage(kStartUm), engine_stack_mm_linked()) {}
  void SetUp() override {
    EngineStackFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(client_.open());
  }
  void TearDown() override {
    clock_.release_drive();
    EngineStackFixture::TearDown();
    client_.close();
  }
  machine::Machine& machine() override { return *machine_; }
  std::int32_t origin() const override { return kStartUm; }
  bool at(std::function<bool()> pred, const std::function<void()>& act) override {
    return act_when(clock_, std::move(pred), act);
  }
  bool wait_pass() override { return clock_.wait_for_pass(); }
};

TEST_P(LptStopRecovery, TheNextMoveReachesItsTargetOrFailsWithTheLimit) {
  run_case(*this, stops()[GetParam().stop], follows()[GetParam().follow]);
}

INSTANTIATE_TEST_SUITE_P(Stops, LptStopRecovery, ::testing::ValuesIn(cases()), case_name);

// ---- USB controller ----------------------------------------------------------------

class UsbStopRecovery : public FtdiFixture, public Rig, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    FtdiFixture::SetUp();
    if (HasFatalFailure()) return;
    ftdi_set_word_source(nullptr);  // the real pulse generator
    ASSERT_TRUE(AxisConfigApply(stage(0)));
    ASSERT_TRUE(LinkedAxisConfigApply(engine_stack_mm_linked()));
    ResetCommandState();
    open_plugged();
    ASSERT_TRUE(client_.open());
  }
  void TearDown() override {
    clock_.release_drive();
    if (ctrl_is_inited()) driver_end();
    ResetCommandState();
    AxisConfigApply(DefaultStageAttribute());
    LinkedAxisConfigApply(DefaultLinkedAxisAttribute());
    FtdiFixture::TearDown();
    client_.close();
  }
  void adjust_machine(machine::MachineConfig& mc) override {
    for (int n = 0; n < 3; ++n) mc.axis[n].start_um = kStartUm;
  }
  machine::Machine& machine() override { return *machine_; }
  std::int32_t origin() const override { return 0; }
  bool at(std::function<bool()> pred, const std::function<void()>& act) override {
    return act_when(clock_, std::move(pred), act);
  }
  bool wait_pass() override {
    plat::the_clock().sleep_ms(10);  // lasts until the drive thread has moved time past it
    return true;
  }
};

TEST_P(UsbStopRecovery, TheNextMoveReachesItsTargetOrFailsWithTheLimit) {
  run_case(*this, stops()[GetParam().stop], follows()[GetParam().follow]);
}

INSTANTIATE_TEST_SUITE_P(Stops, UsbStopRecovery, ::testing::ValuesIn(cases()), case_name);

}  // namespace
