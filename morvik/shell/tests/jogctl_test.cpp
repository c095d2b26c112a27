// The jog rules and the jog controller against a recording machine.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "morvik/shell/jogctl.h"

namespace {

// Records what the controller asks of the machine.
class RecordingMachine final : public JogMachine {
 public:
  // The AxisAttribute handed to MoveAxis is not kept, so a test can check the axis, the target and
  // the speed of a move but not its ramp settings.
  struct Move {
    int axis;
    std::int32_t target;
    std::uint32_t top;
  };
  // Answers the tests script. They are read at call time, so a test may change one after Acquire,
  // as func_running is changed to start and finish a machine function.
  bool start_ok = true, has_remote = false, func_running = false, moving = false;
  std::vector<std::uint32_t> starts;
  int ends = 0;
  std::vector<Move> moves;
  std::vector<int> stops;
  std::vector<std::uint32_t> words;
  std::uint32_t keys = 0;
  // MoveAxis leaves this array alone: an axis stays where the test put it until ResetPosition
  // zeroes all four.
  std::int32_t position[4] = {};
  int spindle_offs = 0;
  struct SpindleCall {
    bool on;
    std::uint32_t rpm;
    // Memberwise equality lets EXPECT_EQ compare whole vectors of calls, so the order and the
    // number of calls are checked as well as their values.
    bool operator==(const SpindleCall&) const = default;
  };
  std::vector<SpindleCall> spindle;

  bool Start(std::uint32_t mode) override {
    // Recorded before the answer, so a refused start leaves its mode in starts too.
    starts.push_back(mode);
    return start_ok;
  }
  void End() override { ++ends; }
  void SetResolution(int, std::uint32_t, std::uint32_t) override {}
  void FastTiming(bool) override {}
  bool HasRemote() override { return has_remote; }
  void RemoteMove(std::uint32_t w) override { words.push_back(w); }
  void RemoteStop() override {}
  // Hands out the buttons held now, not the presses. Telling a new press from a held button is
  // left to the controller.
  bool RemoteGetKey(std::uint32_t* k) override {
    *k = keys;
    return true;
  }
  void MoveAxis(int axis, std::int32_t target, const AxisAttribute&, std::uint32_t top) override {
    moves.push_back({axis, target, top});
  }
  void StopAxis(int axis) override { stops.push_back(axis); }
  std::int32_t AxisPosition(int axis) override { return position[axis]; }
  void ResetPosition() override {
    for (auto& p : position) p = 0;
  }
  bool FuncRunning() override { return func_running; }
  bool Streaming() override { return false; }
  bool Moving() override { return moving; }
  bool AutoZero(const StageAttribute&) override { return true; }
  void Spindle(bool on, std::uint32_t rpm) override {
    // Counts the off calls alone, while spindle below keeps both kinds with their speeds.
    spindle_offs += on ? 0 : 1;
    spindle.push_back({on, rpm});
  }
};

// Value-initialised, so a field not set here, such as MANREV, is zero. The four axes are alike,
// and a test changes its own copy.
StageAttribute stage() {
  StageAttribute s{};
  for (AxisAttribute& a : s.axis) {
    a.physical = a.logical = 1000;
    // The limits differ in sign and size, so the target of a recorded move tells which way the
    // axis was sent.
    a.LMTMIN = -10000;
    a.LMTMAX = 200000;
    a.LMTENA = 1;
    a.FRQSTA = 100;
    a.FRQTOP = 5000;
    a.FRQSTP = 100;
    a.FRQACC = a.FRQDAC = 10000;
    // FRQREM, FRQSLW and FRQTOP all differ, so a move's top speed shows which of them was chosen:
    // 4000, 300 or 5000.
    a.FRQREM = 4000;
    a.FRQSLW = 300;
  }
  return s;
}

TEST(JogRules, ControlsAndKeys) {
  const struct {
    int id, axis, dir;
  } cases[] = {{IDC_LEFT, 0, -1},   {IDC_RIGHT, 0, 1},   {IDC_UP, 1, -1}, {IDC_DOWN, 1, 1},
               {IDC_WHEEL_Y, 2, -1}, {IDC_WHEEL_X, 2, 1}, {IDC_CCW, 3, -1}, {IDC_CW, 3, 1}};
  for (const auto& c : cases) {
    // Neither start value is a valid answer, so a call that returns true without filling in both
    // results fails the checks below.
    int axis = -9, dir = 0;
    ASSERT_TRUE(JogControlMove(c.id, &axis, &dir)) << c.id;
    EXPECT_EQ(axis, c.axis);
    // These are the plain icon directions. MANREV is applied later, by JogDirection, and has no
    // part here.
    EXPECT_EQ(dir, c.dir);
  }
  int a, d;
  EXPECT_FALSE(JogControlMove(40500, &a, &d));
  // YMKEY (keypad 2) acts as the down icon, APKEY as CCW.
  EXPECT_EQ(JogKeyControl(2), IDC_DOWN);
  EXPECT_EQ(JogKeyControl(3), IDC_UP);
  EXPECT_EQ(JogKeyControl(6), IDC_CW);
  EXPECT_EQ(JogKeyControl(7), IDC_CCW);
  // The jog keys are numbered 0 to 7. The first number past them gives 0, which stands for no
  // control.
  EXPECT_EQ(JogKeyControl(8), 0);
}

TEST(JogRules, PendantKeyWord) {
  const int none[4] = {0, 0, 0, 0};
  const int mix[4] = {1, -1, 0, 1};
  // Two bits per axis: axis n uses bit 2n for minus and bit 2n+1 for plus. Axis 0 plus gives 0x2,
  // axis 1 minus 0x4, axis 2 at rest nothing, and axis 3 plus 0x80.
  EXPECT_EQ(PendantKeyWord(mix, 0), 0x2u | 0x4u | 0x80u);
  EXPECT_EQ(PendantKeyWord(none, JOG_WHEEL_PLUS), 0x1000u);
  // A wheel step sets 0x1000, and a minus step adds 0x2000 as its sign, hence 0x3000.
  EXPECT_EQ(PendantKeyWord(none, JOG_WHEEL_MINUS), 0x3000u);
  EXPECT_EQ(PendantKeyWord(none, JOG_SLOW), 0x8000u);
  EXPECT_EQ(PendantKeyWord(none, JOG_WHEEL_NONE), 0x20000000u);
  // 0x20000000 marks a wheel choice. The axis number counted from 1 follows with its lowest bit at
  // 0x10000000 and the next ones below it: 1 gives 0x10000000, 2 gives 0x08000000, 3 gives both,
  // and 4 gives 0x04000000.
  EXPECT_EQ(PendantKeyWord(none, JOG_WHEEL_X), 0x30000000u);
  EXPECT_EQ(PendantKeyWord(none, JOG_WHEEL_X + 1), 0x28000000u);
  EXPECT_EQ(PendantKeyWord(none, JOG_WHEEL_X + 2), 0x38000000u);
  EXPECT_EQ(PendantKeyWord(none, JOG_WHEEL_X + 3), 0x24000000u);
  // A repeated wheel step or choice is sent again.
  EXPECT_EQ(PendantStoredWord(0x30001002u), 0x10000002u);
}

TEST(JogRules, TargetsSpeedsAndWheel) {
  // One copy is changed step by step, so later checks run with the earlier changes: the wheel
  // checks below have LMTENA at 0 and MANREV at 1.
  AxisAttribute a = stage().axis[0];
  EXPECT_EQ(JogTarget(a, 1), 200000);
  EXPECT_EQ(JogTarget(a, -1), -10000);
  a.LMTENA = 0;
  // With the limits off, the travel limits are ignored and the target is a fixed far point on
  // either side.
  EXPECT_EQ(JogTarget(a, 1), 99999000);
  EXPECT_EQ(JogTarget(a, -1), -99999000);
  a.MANREV = 1;
  EXPECT_EQ(JogDirection(a, -1), 1);
  EXPECT_EQ(JogTopSpeed(a, true), 300u);
  EXPECT_EQ(JogTopSpeed(a, false), 4000u);

  // The wheel clamps to the travel whatever LMTENA says.
  EXPECT_EQ(WheelStep(a, 0, 1, false), 100);
  // A step is 100, or 10 when slow. MANREV is still set here, yet minus stays minus: WheelStep
  // does not turn the direction itself.
  EXPECT_EQ(WheelStep(a, 0, -1, true), -10);
  EXPECT_EQ(WheelStep(a, 199950, 1, false), 200000);
  EXPECT_EQ(WheelStep(a, -9995, -1, true), -10000);
  // INT_MAX plus 100 does not fit in 32 bits. The sum has to be made wider, or a wrapped negative
  // value would be held at LMTMIN instead of LMTMAX.
  EXPECT_EQ(WheelStep(a, INT_MAX, 1, false), 200000);
  // Crossed limits: a fixed order, LMTMIN last.
  a.LMTMIN = 5000;
  a.LMTMAX = -5000;
  // 0 + 100 = 100 is first cut to LMTMAX, -5000, and then raised to LMTMIN, 5000. std::clamp would
  // not do here, as it is undefined when the low bound is above the high one.
  EXPECT_EQ(WheelStep(a, 0, 1, false), 5000);
  EXPECT_EQ(WheelStep(a, 90000, -1, false), 5000);
}

TEST(JogRules, PositionText) {
  // -500 / 1000 is 0 in whole numbers and loses its sign, so the sign must be written apart from
  // the digits. The text is padded to nine characters.
  EXPECT_EQ(JogPositionText(-500), "   -0.500");
  EXPECT_EQ(JogPositionText(0), "   +0.000");
  EXPECT_EQ(JogPositionText(-12345), "  -12.345");
  // INT_MIN has no positive counterpart in 32 bits, so its size must be taken in a wider type.
  // Text longer than nine characters is not cut.
  EXPECT_EQ(JogPositionText(INT_MIN), "-2147483.648");
}

TEST(JogRules, EnabledControls) {
  JogEnables e = JogControlsEnabled(true, false, true, 0);
  EXPECT_TRUE(e.zero && e.auto_zero && e.hardware && e.axis && e.jog && e.spindle && e.cancel);
  EXPECT_FALSE(e.pos_set || e.auto_sense);
  // Flag 4 enables pos_set and flag 8 auto_sense. With the second argument true, the zero,
  // hardware and axis buttons go off while jogging stays on.
  e = JogControlsEnabled(true, true, false, 4 | 8);
  EXPECT_TRUE(e.pos_set && e.auto_sense && e.jog);
  EXPECT_FALSE(e.zero || e.auto_zero || e.hardware || e.axis || e.spindle);
  // With the first argument false, the two flags in 12 no longer enable their buttons and the jog
  // goes off as well. Cancel stays on, so the dialog can still be closed.
  e = JogControlsEnabled(false, false, true, 12);
  EXPECT_TRUE(e.cancel);
  EXPECT_FALSE(e.pos_set || e.jog || e.slow || e.zero || e.spindle);
}

TEST(JogController, HoldMovesToTheLimitAndReleaseStops) {
  RecordingMachine m;
  JogController c(m, stage(), false, true, 1);
  c.Acquire();
  ASSERT_TRUE(c.Held());
  EXPECT_EQ(m.starts, std::vector<std::uint32_t>{1});  // pendant mode
  c.KeyState(IDC_RIGHT, true);
  // Holding a key is one long move to the travel limit, not a row of small ones. The axis runs
  // until StopAxis is called on release, so a lost release would let it run to the limit.
  ASSERT_EQ(m.moves.size(), 1u);
  EXPECT_EQ(m.moves[0].axis, 0);
  EXPECT_EQ(m.moves[0].target, 200000);
  EXPECT_EQ(m.moves[0].top, 4000u);
  c.KeyState(IDC_RIGHT, true);  // no change: no second move
  EXPECT_EQ(m.moves.size(), 1u);
  c.KeyState(IDC_RIGHT, false);
  EXPECT_EQ(m.stops, std::vector<int>{0});

  c.SetSlow(true);
  c.KeyState(IDC_LEFT, true);
  EXPECT_EQ(m.moves.back().target, -10000);
  EXPECT_EQ(m.moves.back().top, 300u);
}

TEST(JogController, ManrevTurnsTheUpIcon) {
  RecordingMachine m;
  StageAttribute s = stage();
  // Set before the controller is made from s. Up is -1 on axis 1 and MANREV turns it to +1, so the
  // move heads for LMTMAX.
  s.axis[1].MANREV = 1;
  JogController c(m, s, false, true, 1);
  c.Acquire();
  c.KeyState(IDC_UP, true);
  ASSERT_EQ(m.moves.size(), 1u);
  EXPECT_EQ(m.moves[0].axis, 1);
  EXPECT_EQ(m.moves[0].target, 200000);
}

TEST(JogController, NothingMovesWithoutTheRunOrWhileAFunctionRuns) {
  RecordingMachine m;
  m.start_ok = false;
  JogController c(m, stage(), false, true, 1);
  c.Acquire();
  EXPECT_FALSE(c.Held());
  c.KeyState(IDC_RIGHT, true);
  // The wheel has an axis and gets a full notch, so the missing run is the one thing left that can
  // hold the move back.
  c.ChooseWheel(0);
  c.Wheel(120);
  EXPECT_TRUE(m.moves.empty());
  EXPECT_FALSE(c.Busy());
  // Closing releases only what the dialog holds: a run it never started is
  // not ended.
  c.Release();
  EXPECT_EQ(m.ends, 0);
  EXPECT_EQ(m.spindle_offs, 0);

  RecordingMachine m2;
  JogController c2(m2, stage(), false, true, 1);
  c2.Acquire();
  // Set after Acquire, so the controller has to ask the machine at the key press and cannot rely
  // on what it learned at the start.
  m2.func_running = true;
  c2.KeyState(IDC_RIGHT, true);
  EXPECT_TRUE(m2.moves.empty());
  EXPECT_TRUE(c2.Busy());
  c2.Release();
  EXPECT_EQ(m2.ends, 1);
  EXPECT_EQ(m2.spindle_offs, 1);
  // Release may be called twice: the run is ended and the spindle switched off once, because
  // nothing is held any more the second time.
  c2.Release();
  EXPECT_EQ(m2.ends, 1);
}

TEST(JogController, WheelStepsAtRemoteSpeed) {
  RecordingMachine m;
  // Set before ChooseWheel, which takes the wheel's starting target from the axis position.
  m.position[2] = 199990;
  JogController c(m, stage(), false, true, 1);
  c.Acquire();
  c.SetSlow(true);
  c.ChooseWheel(2);
  EXPECT_EQ(c.WheelTarget(), 199990);
  c.Wheel(-120);
  ASSERT_EQ(m.moves.size(), 1u);
  EXPECT_EQ(m.moves[0].target, 199980);
  EXPECT_EQ(m.moves[0].top, 4000u);  // the wheel always moves at FRQREM
  c.Wheel(120);
  c.Wheel(120);
  c.Wheel(120);
  EXPECT_EQ(m.moves.back().target, 200000);  // held at LMTMAX
  c.ChooseWheel(-1);
  c.Wheel(120);
  // One step back and three forward make four moves, so the step held at LMTMAX is sent too. With
  // no axis chosen, the last notch adds none.
  EXPECT_EQ(m.moves.size(), 4u);
}

TEST(JogController, PendantGetsKeyWords) {
  RecordingMachine m;
  m.has_remote = true;
  JogController c(m, stage(), false, true, 1);
  c.Acquire();
  c.KeyState(IDC_RIGHT, true);
  c.KeyState(IDC_UP, true);
  c.KeyState(IDC_UP, true);  // same word: not sent again
  c.KeyState(IDC_RIGHT, false);
  c.ChooseWheel(0);
  c.Wheel(120);
  c.Wheel(120);  // repeated steps are sent again
  // Right is 0x2, and up adds 0x4 to make 0x6. Letting go of right leaves 0x4, which stays in the
  // later words because up is still held: the choice of axis 0 is 0x30000000 plus 4, and a plus
  // step is 0x1000 plus 4.
  EXPECT_EQ(m.words, (std::vector<std::uint32_t>{0x2, 0x6, 0x4, 0x30000004, 0x1004, 0x1004}));
  EXPECT_TRUE(m.moves.empty());
  m.words.clear();
  c.SetSlow(true);
  // The slow bit goes out once with the held keys, and the plain key word follows at once.
  EXPECT_EQ(m.words, (std::vector<std::uint32_t>{0x8004, 0x4}));
}

TEST(JogController, PendantButtonsActOnTheirPressOnly) {
  RecordingMachine m;
  m.has_remote = true;
  m.keys = PENDANT_KEY_CANCEL;  // held while the dialog opens
  JogController c(m, stage(), true, false, 4);
  c.Acquire();
  EXPECT_EQ(c.PendantPresses(), 0u);
  // Asking again while the button is still down must not turn it into a press. It has to be seen
  // up first.
  EXPECT_EQ(c.PendantPresses(), 0u);
  m.keys = 0;
  EXPECT_EQ(c.PendantPresses(), 0u);
  m.keys = PENDANT_KEY_POSSET;
  EXPECT_EQ(c.PendantPresses(), PENDANT_KEY_POSSET);
  EXPECT_EQ(c.PendantPresses(), 0u);
}

TEST(JogController, KeysPressOnTheirEdges) {
  RecordingMachine m;
  JogController c(m, stage(), false, true, 1);
  c.Acquire();
  // Bit n of the byte is jog key n, so 0x02 is key 1, plus on axis 0. The second poll has no
  // changed bit and moves nothing; the third drops the bit and stops the axis.
  c.PollKeys(0x02);  // XPKEY down
  c.PollKeys(0x02);
  c.PollKeys(0x00);
  ASSERT_EQ(m.moves.size(), 1u);
  EXPECT_EQ(m.moves[0].target, 200000);
  EXPECT_EQ(m.stops, std::vector<int>{0});
}

// A release made while another window has the focus never reaches the
// dialog: losing the focus lets go of everything, and only a new press moves
// again.
TEST(JogController, FocusLostStopsEveryJogUntilANewPress) {
  const struct {
    const char* name;
    bool pendant;
    std::uint8_t keys;  // held on the keyboard
    int icon;           // held with the mouse (0: none)
    // Compared as a whole, so the axes are expected in rising order and an axis at rest must not
    // be stopped.
    std::vector<int> stops;
    std::vector<std::uint32_t> words;  // pendant words sent on the focus loss
  } rows[] = {
      {"a key", false, 0x02, 0, {0}, {}},
      {"two keys", false, 0x02 | 0x10, 0, {0, 2}, {}},
      {"an icon", false, 0, IDC_DOWN, {1}, {}},
      {"a key and an icon", false, 0x01, IDC_CW, {0, 3}, {}},
      {"nothing held", false, 0, 0, {}, {}},
      {"a key on the pendant", true, 0x02, 0, {}, {0}},
      {"nothing on the pendant", true, 0, 0, {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingMachine m;
    m.has_remote = r.pendant;
    JogController c(m, stage(), false, true, 1);
    c.Acquire();
    c.PollKeys(r.keys);
    if (r.icon) c.KeyState(r.icon, true);
    // Counted before the focus loss, so that the words and moves of the presses above are left out
    // of the comparisons below.
    const std::size_t moves = m.moves.size(), words = m.words.size();
    c.FocusLost();
    EXPECT_EQ(m.stops, r.stops);
    EXPECT_EQ(std::vector<std::uint32_t>(m.words.begin() + words, m.words.end()), r.words);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(c.Direction(n), 0) << "axis " << n;
    // The focus back, the keys still down: nothing moves, nothing is sent.
    c.PollKeys(r.keys);
    // The controller has to remember which keys were down when the focus went. If it merely forgot
    // them, this poll would look like a new press and start the jog again.
    EXPECT_EQ(m.moves.size(), moves);
    EXPECT_EQ(m.words.size(), words + r.words.size());
    // Rows without a keyboard key have nothing to press again.
    if (r.keys == 0) continue;
    // Let go and pressed again: the jog runs.
    c.PollKeys(0);
    c.PollKeys(r.keys);
    if (r.pendant)
      EXPECT_GT(m.words.size(), words + r.words.size());
    else
      EXPECT_GT(m.moves.size(), moves);
  }
}

// "-500" in the rpm field: refused as the command PC refuses a minus speed.
TEST(JogController, SpindleSpeedBelowZeroSwitchesNothing) {
  using Call = RecordingMachine::SpindleCall;
  const struct {
    bool checked, allowed;
    // Signed and wider than the unsigned speed the machine takes: -500 converted directly would
    // ask for 4294966796 rpm.
    std::int64_t rpm;
    std::vector<Call> calls;
  } rows[] = {
      {true, true, 1000, {{true, 1000}}},
      {true, true, 0, {{true, 0}}},
      {true, true, -500, {}},
      {true, true, INT32_MIN, {}},
      {false, true, -500, {{false, 0}}},
      {true, false, -500, {{false, 0}}},
      {false, true, 800, {{false, 800}}},
  };
  for (const auto& r : rows) {
    RecordingMachine m;
    JogController c(m, stage(), false, r.allowed, 1);
    c.Acquire();
    // Switching on with a speed below zero makes no call at all, but switching off goes through
    // with the speed raised to 0, so a bad number cannot keep the spindle running. A ticked box
    // without permission counts as off.
    c.UpdateSpindle(r.checked, r.rpm);
    EXPECT_EQ(m.spindle, r.calls) << r.checked << r.allowed << " " << r.rpm;
  }
}

TEST(JogController, AutoZeroRunsInNormalModeThenReturnsToPendant) {
  RecordingMachine m;
  JogController c(m, stage(), false, true, 1);
  c.Acquire();
  ASSERT_TRUE(c.StartAutoZero());
  // StartAutoZero starts the machine again in mode 0 without ending the pendant run first.
  EXPECT_EQ(m.starts, (std::vector<std::uint32_t>{1, 0}));
  m.func_running = true;
  EXPECT_TRUE(c.AutoZeroTick());
  m.func_running = false;
  // The first tick after the function stops returns false and starts pendant mode again. A caller
  // that stopped ticking early would leave the machine in normal mode.
  EXPECT_FALSE(c.AutoZeroTick());
  EXPECT_FALSE(c.AutoZeroRunning());
  EXPECT_EQ(m.starts.back(), 1u);
  EXPECT_TRUE(c.Held());
}

// A key's release lets go of what its physical key pressed, even when it
// reports another code (the keypad's levels change with the modifiers).
// Keys the key symbol cannot tell apart get their own codes by the
// physical key; every other key is left to its symbol.
TEST(JogRules, PhysicalKeysWithTheirOwnCodes) {
  const struct {
    const char* name;
    std::uint32_t scan, vk;
  } rows[] = {
      {"left Windows", 133, 91},          {"right Windows", 134, 92},
      {"ISO 102nd key", 94, 226},         {"JIS ro key", 97, 226},
      {"backslash above Return", 51, 0},  {"JIS yen key", 132, 0},
      {"keypad 4", 83, 0},                {"none known", 0, 0},
  };
  // 0 means the scan code has no code of its own and the key symbol decides.
  for (const auto& r : rows) EXPECT_EQ(VirtualKeyOfScanCode(r.scan), r.vk) << r.name;
}

TEST(JogKeysHeld, ReleaseFollowsThePhysicalKey) {
  struct Ev {
    bool press;
    std::uint32_t scan, code;
  };
  const struct {
    const char* name;
    std::vector<Ev> events;
    std::vector<std::uint32_t> down;  // of 100 (NUM4), 102 (NUM6), 33 (PgUp), 37 (Left)
  } rows[] = {
      {"pressed and let go as the same key", {{true, 83, 100}, {false, 83, 100}}, {}},
      {"keypad 4 let go as Left", {{true, 83, 100}, {false, 83, 37}}, {}},
      {"keypad 9 pressed as PgUp, let go as 9", {{true, 81, 33}, {false, 81, 105}}, {}},
      {"another key's release leaves it down", {{true, 83, 100}, {true, 85, 102}, {false, 85, 39}}, {100}},
      {"a release of a key never pressed", {{true, 83, 100}, {false, 79, 36}}, {100}},
      {"pressed again as its other code", {{true, 83, 100}, {true, 83, 37}}, {37}},
      {"no scan code: the code decides", {{true, 0, 100}, {true, 0, 100}, {false, 0, 100}}, {}},
      {"no scan code, another code", {{true, 0, 100}, {false, 0, 37}}, {100}},
      {"a key outside the table", {{true, 84, 0}, {true, 83, 100}, {false, 84, 0}}, {100}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    JogKeysHeld k;
    for (const Ev& e : r.events) {
      // A press stores its code under the scan code, and a release drops whatever is stored there,
      // not the code it reports: 83 pressed as 100 and let go as 37 frees 100. With scan code 0
      // the reported code is used instead.
      if (e.press) k.Press(e.scan, e.code);
      else k.Release(e.scan, e.code);
    }
    std::vector<std::uint32_t> down;
    // Codes are asked in this fixed order, so down does not depend on the order of the presses.
    for (std::uint32_t code : {100u, 102u, 33u, 37u})
      if (k.Down(code)) down.push_back(code);
    EXPECT_EQ(down, r.down);
    k.Clear();
    EXPECT_FALSE(k.Down(100) || k.Down(37));
  }
}

}  // namespace
