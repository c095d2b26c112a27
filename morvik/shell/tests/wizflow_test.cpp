// The setup wizard's step table, navigation, defaults and test decisions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "morvik/core/signals.h"
#include "morvik/shell/wizflow.h"

namespace {

TEST(WizardTable, Invariants) {
  const auto& t = WizardSteps();
  ASSERT_EQ(t.size(), std::size_t{WIZARD_STEP_COUNT});
  std::set<int> ids, pages;
  for (const SetupStep& s : t) {
    EXPECT_TRUE(ids.insert(s.id).second) << "duplicate id " << s.id;
    pages.insert(s.page);
  }
  EXPECT_EQ(pages.size(), std::size_t{WIZARD_PAGE_COUNT});  // every page is used
  for (const SetupStep& s : t) {
    for (int link : {s.back, s.next}) EXPECT_TRUE(link == -1 || ids.count(link)) << s.id << " -> " << link;
    for (int link : {s.alt1, s.alt2}) EXPECT_TRUE(link == 0 || ids.count(link)) << s.id << " -> " << link;
    EXPECT_GE(s.page, 0);
    EXPECT_LT(s.page, WIZARD_PAGE_COUNT);
  }
  // The Y and Z blocks repeat the X block on the next axis. Their ids are
  // the X id plus 42 and 84 except in four rows, where the table numbers
  // the maximum seek and the return to the origin the other way round.
  auto block_id = [](int x, int k) {
    if (k == 0 || x <= 0) return x;
    switch (x) {
      case 48: return k == 1 ? 88 : 130;  // AXISMAXREADY
      case 49: return k == 1 ? 89 : 131;  // AXISMAXMOVE
      case 46: return k == 1 ? 90 : 132;  // AXISZERO2READY
      case 47: return k == 1 ? 91 : 133;  // AXISZERO2MOVE
      default: return x + 42 * k;
    }
  };
  for (int x = 23; x <= 64; ++x) {
    const SetupStep& sx = t[WizardFindStep(x)];
    for (int k = 1; k <= 2; ++k) {
      const int i = WizardFindStep(block_id(x, k));
      ASSERT_GE(i, 0);
      const SetupStep& s = t[i];
      EXPECT_EQ(s.page, sx.page) << x;
      const bool limit = sx.page == WP_INPUTSTART || sx.page == WP_INPUTOFF || sx.page == WP_INPUTON ||
                         sx.page == WP_INPUTMANUAL || sx.page == WP_INPUTCOMP;
      EXPECT_EQ(s.signal, limit ? sx.signal + 2 * k : sx.signal + k) << x;
      if (x != 23) {
        EXPECT_EQ(s.back, block_id(sx.back, k)) << x;
      }
      if (x != 52) {
        EXPECT_EQ(s.next, block_id(sx.next, k)) << x;
      }
      EXPECT_EQ(s.alt1, block_id(sx.alt1, k)) << x;
      EXPECT_EQ(s.alt2, block_id(sx.alt2, k)) << x;
      // Rows keep the order of the X block.
      EXPECT_EQ(i, WizardFindStep(x) + 42 * k) << x;
    }
  }
  // Row order: the general steps first, 149 last.
  EXPECT_EQ(t[0].id, 0);
  EXPECT_EQ(t[3].id, 10);
  EXPECT_EQ(t[16].id, 5);
  EXPECT_EQ(t[22].id, 23);
  EXPECT_EQ(t.back().id, 149);
  EXPECT_EQ(WizardFindStep(150), -1);
  EXPECT_STREQ(WizardPageName(WP_SPINPWMDUTY), "SPINPWMDUTY");
}

TEST(WizardFlow, Navigation) {
  WizardFlow f;
  EXPECT_FALSE(f.Back());  // nothing before the welcome page
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 2);
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 10);
  ASSERT_TRUE(f.Back());  // the interrupt introduction goes back to the spindle-enable output
  EXPECT_EQ(f.Current(), 2);

  // Touch "not used" skips the spindle PWM steps; back from X's first step
  // leads to the PWM question all the same.
  ASSERT_TRUE(f.Goto(18));
  ASSERT_TRUE(f.Alt(2));
  EXPECT_EQ(f.Current(), 23);
  ASSERT_TRUE(f.Back());
  EXPECT_EQ(f.Current(), 5);

  ASSERT_TRUE(f.Goto(52));  // X complete leads to Y
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 65);
  ASSERT_TRUE(f.Back());
  EXPECT_EQ(f.Current(), 52);
  // The automatic range check of Y and Z, page after page.
  for (const int first : {86, 128}) {
    ASSERT_TRUE(f.Goto(first));
    const int pages[] = {WP_AXISZEROREADY, WP_AXISZEROMOVE, WP_AXISMAXREADY, WP_AXISMAXMOVE,
                         WP_AXISZERO2READY, WP_AXISZERO2MOVE, WP_AXISMAXLENGTH};
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(f.Current(), first + k);
      EXPECT_EQ(f.Step().page, pages[k]) << f.Current();
      if (k < 6) {
        ASSERT_TRUE(f.Next());
      }
    }
    ASSERT_TRUE(f.Back());
    EXPECT_EQ(f.Current(), first);  // the range's end goes back to its start
  }
  ASSERT_TRUE(f.Goto(136));
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 149);
  EXPECT_FALSE(f.Next());  // finish has no next
  EXPECT_FALSE(f.Alt(1));
  ASSERT_TRUE(f.Goto(WIZARD_STEP_ERROR));
  EXPECT_FALSE(f.Next());
  EXPECT_FALSE(f.Back());
}

TEST(WizardFlow, FactoryDefaultsAndFinish) {
  HardwareConfig hw{};
  for (auto& e : hw.SIGIN) e = 0x80000003u;
  StageAttribute s{};
  s.axis[2].DRV2P = 1;
  s.axis[1].BCKLSH = 30;
  s.BLSPD = 77;
  WizardFactoryDefaults(hw, s);
  EXPECT_EQ(hw.SIGIN[5], 0u);
  for (std::uint32_t j = 0; j < 8; ++j) EXPECT_EQ(hw.SIGOUT[j], j);
  EXPECT_EQ(hw.SIGOUT[12], 11u);
  EXPECT_EQ(hw.SIGOUT[14], 8u);
  EXPECT_EQ(hw.SIGOUT[13], 0u);
  EXPECT_EQ(hw.INTRFREQ, 10u);
  EXPECT_EQ(hw.PWMDIV, 256u);
  EXPECT_EQ(hw.PWMPORT, 12u);
  EXPECT_EQ(s.axis[0].LMTMAX, 1000000);
  EXPECT_EQ(s.axis[3].FRQREM, 5000u);
  EXPECT_EQ(s.axis[2].DRV2P, 1);  // kept
  EXPECT_EQ(s.axis[1].BCKLSH, 30u);
  EXPECT_EQ(s.BLSPD, 77u);
  WizardFinishStage(s);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(s.axis[n].LMTENA, 1);
  EXPECT_EQ(s.axis[2].AXISEN, 1);
  EXPECT_EQ(s.axis[3].AXISEN, 0);
}

TEST(WizardTests, InterruptRate) {
  EXPECT_TRUE(IntrCandidatePasses(30, 29000, 99));
  EXPECT_FALSE(IntrCandidatePasses(30, 28999, 0));
  EXPECT_FALSE(IntrCandidatePasses(30, 30000, 100));

  auto run = [](std::uint32_t failing_khz) {
    IntrSearch s;
    for (;;) {
      if (!s.Record(s.Candidate() != failing_khz)) return s.Result();
    }
  };
  EXPECT_EQ(run(0), 100u);   // all pass
  EXPECT_EQ(run(30), 25u);
  EXPECT_EQ(run(10), 10u);   // the first failing keeps the first
  EXPECT_EQ(run(100), 90u);
}

TEST(WizardTests, InputDetection) {
  int pin = -1;
  bool inv = false;
  EXPECT_FALSE(DetectInput(0x5, 0x5, &pin, &inv));
  ASSERT_TRUE(DetectInput(0x0, 0x4, &pin, &inv));
  EXPECT_EQ(pin, 2);
  EXPECT_FALSE(inv);
  ASSERT_TRUE(DetectInput(0x8, 0x0, &pin, &inv));  // 1 to 0: active low
  EXPECT_EQ(pin, 3);
  EXPECT_TRUE(inv);
  ASSERT_TRUE(DetectInput(0x0, 0x12, &pin, &inv));  // two bits: the lowest pin
  EXPECT_EQ(pin, 1);
  ASSERT_TRUE(DetectInput(0x10, 0x02, &pin, &inv));  // one rose: not inverted
  EXPECT_EQ(pin, 1);
  EXPECT_FALSE(inv);
  EXPECT_EQ(DetectedInputEntry(0x40000007u, 2, false), 0x80000002u);
  EXPECT_EQ(DetectedInputEntry(0, 4, true), 0xC0000004u);
}

TEST(WizardTests, ResolutionAndRange) {
  AxisAttribute a{};
  a.physical = 1000;
  a.logical = 1000;
  a.LMTMAX = 1000000;
  EXPECT_EQ(ResolutionFromMeasure(a, 9500), MeasureResult::Ok);
  EXPECT_EQ(a.logical, 10000u);
  EXPECT_EQ(a.physical, 9500u);
  // Nothing the engine could not run with is kept.
  const struct {
    std::uint32_t physical, logical;
    std::int32_t lmtmin, lmtmax;
    std::int64_t measured;
    MeasureResult r;
  } refused[] = {
      {1000, 1000, 0, 1000000, 0, MeasureResult::NotPositive},
      {1000, 1000, 0, 1000000, -10000, MeasureResult::NotPositive},
      {2147483647, 1, 0, 1000000, 10000, MeasureResult::Impossible},   // the test move had no count
      {1, 2147483647, 0, 1000000, 10000, MeasureResult::Impossible},   // nor room for its counts
      {1000, 1000, 0, 1000000, 99999999999LL, MeasureResult::Impossible},
      {1000, 1000, 0, 1000000, 4, MeasureResult::Impossible},          // 1 m no longer fits the count
      {1000, 1000, -1000000, 0, 4, MeasureResult::Impossible},
  };
  for (const auto& c : refused) {
    AxisAttribute b{};
    b.physical = c.physical;
    b.logical = c.logical;
    b.LMTMIN = c.lmtmin;
    b.LMTMAX = c.lmtmax;
    EXPECT_EQ(ResolutionFromMeasure(b, c.measured), c.r) << c.measured;
    EXPECT_EQ(b.physical, c.physical);
    EXPECT_EQ(b.logical, c.logical);
  }
  a.physical = a.logical = 1000;
  EXPECT_EQ(ResolutionFromMeasure(a, 5), MeasureResult::Ok);  // the finest that still fits

  HardwareConfig hw{};
  hw.SIGIN[2] = SIG_ENABLED | 1;
  EXPECT_FALSE(AxisLimitsUsable(hw, 1));
  hw.SIGIN[3] = SIG_ENABLED | 2;
  EXPECT_TRUE(AxisLimitsUsable(hw, 1));
}

// ---- the pages' rules --------------------------------------------------------------------

// The page's controls as values, the buttons and the timer.
class RecordingView final : public WizardView {
 public:
  int page = -1;
  std::string prompt;
  bool back = false, next = false, finish = false, timer = false;
  std::map<int, std::string> labels, edits;
  std::map<int, int> combos;
  std::map<int, bool> checks;
  std::set<int> disabled;
  int radio = 0;

  void ShowPage(int p) override {
    page = p;
    labels.clear();
    edits.clear();
    combos.clear();
    checks.clear();
    disabled.clear();
    radio = 0;
  }
  void SetPrompt(const std::string& text) override { prompt = text; }
  void SetButtons(bool b, bool n, bool f) override {
    back = b;
    next = n;
    finish = f;
  }
  void SetLabel(int id, const std::string& text) override { labels[id] = text; }
  std::string EditText(int id) override { return edits[id]; }
  void SetEditText(int id, const std::string& text) override { edits[id] = text; }
  bool RadioChecked(int id) override { return radio == id; }
  void CheckRadio(int id) override { radio = id; }
  void EnableRadio(int id, bool on) override {
    if (on) disabled.erase(id);
    else disabled.insert(id);
  }
  int ComboIndex(int id) override { return combos[id]; }
  void SetComboIndex(int id, int index) override { combos[id] = index; }
  bool CheckBoxChecked(int id) override { return checks[id]; }
  void SetCheckBox(int id, bool on) override { checks[id] = on; }
  void StartTimer() override { timer = true; }
  void StopTimer() override { timer = false; }
  bool TimerActive() override { return timer; }
  void Message(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// Starts always; its raw inputs and the automatic function's result are the
// test's.
class StubMachine final : public WizardMachine {
 public:
  std::uint32_t raw = 0;
  int starts = 0, stops = 0;
  bool Start(const HardwareConfig&, const StageAttribute&) override { return ++starts, true; }
  void Stop() override { ++stops; }
  void ApplyLive(const HardwareConfig&, const StageAttribute&) override {}
  bool RawBits(std::uint32_t* bits) override { return *bits = raw, true; }
  bool StreamInfo(std::uint32_t* r, std::uint32_t* s, std::uint32_t* f) override { return *r = *s = *f = 0, true; }
  void ResetPosition() override {}
  void MoveAxis(int, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                std::uint32_t) override {}
  void StopAxis(int) override {}
  void Cancel() override {}
  int State() override { return 0; }
  std::uint32_t Error() override { return error; }
  std::uint32_t error = 0;  // what stopped the last move
  bool Busy() override { return false; }
  void FastTiming(bool) override {}
  bool AutoZero(const StageAttribute&) override { return true; }
  bool SeekMax(const StageAttribute&, int) override { return true; }
  void FuncCancel() override {}
  bool FuncError() override { return false; }
  void FuncResult(std::int32_t v[4]) override {
    for (int n = 0; n < 4; ++n) v[n] = 123000;
  }
  void SleepMs(std::uint32_t) override {}
};

struct PagesUnderTest {
  RecordingView view;
  StubMachine machine;
  WizardPages pages{view, machine, DefaultLptConfig(), DefaultStageAttribute()};
};

TEST(WizardPages, WhatAPageShows) {
  PagesUnderTest t;
  t.pages.Activate();
  EXPECT_EQ(t.view.page, WP_WELCOME);
  EXPECT_EQ(t.view.prompt, "初期設定ウィザードを開始します。[次へ]を押してください。");
  EXPECT_FALSE(t.view.back);
  EXPECT_TRUE(t.view.next);

  struct Case {
    int step;
    const char* prompt;  // the start of it
    bool back, next, finish;
    int radio;  // checked on arrival, 0 none
  } const cases[] = {
      {1, "エラーが発生しました", false, false, false, 0},
      {149, "全ての設定が完了しました。", true, false, true, 0},
      {10, "ドライバーの駆動周波数を調査します。", true, true, false, 0},
      {13, "", true, true, false, IDC_WIZ_AUTO},
      {5, "PWM信号によるスピンドルの速度制御を行いますか？", true, true, false, IDC_WIZ_PWM_NO},
      {37, "", true, true, false, IDC_WIZ_MINU_NO},
      {40, "", true, true, false, IDC_WIZ_MINU2_NO},
      {43, "", true, true, false, IDC_WIZ_PULS_NO},
      {56, "", true, true, false, IDC_WIZ_RESO_NO},
      {60, "", true, true, false, IDC_WIZ_POS_BETWEEN},
  };
  for (const Case& c : cases) {
    t.pages.Go(c.step);
    EXPECT_EQ(t.view.page, t.pages.Flow().Step().page) << c.step;
    EXPECT_EQ(t.view.prompt.rfind(c.prompt, 0), 0u) << c.step << ": " << t.view.prompt;
    EXPECT_EQ(t.view.back, c.back) << c.step;
    EXPECT_EQ(t.view.next, c.next) << c.step;
    EXPECT_EQ(t.view.finish, c.finish) << c.step;
    EXPECT_EQ(t.view.radio, c.radio) << c.step;
    EXPECT_FALSE(t.view.timer) << c.step;
  }
  // The spindle duty page names the speed it asks about.
  t.pages.Go(7);
  EXPECT_EQ(t.view.prompt, "0[rpm]時のデューティーを入力してください。");
  EXPECT_EQ(t.view.edits[IDC_WIZ_PWM_VALUE], "0");
  // Without both limit inputs the range cannot be found automatically.
  t.pages.Go(58);
  EXPECT_TRUE(t.view.disabled.count(IDC_WIZ_LEN_AUTO));
  EXPECT_EQ(t.view.radio, IDC_WIZ_LEN_INPUT);
}

TEST(WizardPages, WhereNextLeads) {
  struct Case {
    int step, radio, to;
  } const cases[] = {
      {13, IDC_WIZ_AUTO, 14},        {13, IDC_WIZ_MANUAL, 16},     {13, IDC_WIZ_UNUSED, 18},
      {5, IDC_WIZ_PWM_YES, 3},       {5, IDC_WIZ_PWM_NO, 23},      {37, IDC_WIZ_MINU_YES, 41},
      {37, IDC_WIZ_MINU_NO, 38},     {40, IDC_WIZ_MINU2_YES, 41},  {40, IDC_WIZ_MINU2_NO, 33},
      {43, IDC_WIZ_PULS_YES, 51},    {43, IDC_WIZ_PULS_NO, 33},    {56, IDC_WIZ_RESO_YES, 58},
      {56, IDC_WIZ_RESO_NO, 57},     {60, IDC_WIZ_POS_BETWEEN, 53}, {60, IDC_WIZ_POS_BEYOND_MAX, 63},
      {60, IDC_WIZ_POS_BEYOND_MIN, 61}, {58, IDC_WIZ_LEN_AUTO, 59},  // no limit inputs: typed in
  };
  for (const Case& c : cases) {
    PagesUnderTest t;
    t.pages.Go(c.step);
    t.view.radio = c.radio;
    t.pages.Leave(true);
    EXPECT_EQ(t.pages.Flow().Current(), c.to) << c.step << " / " << c.radio;
  }
  // "No, it went the other way" turns X's direction line for the retry;
  // "not used" switches the input off.
  PagesUnderTest t;
  const std::uint32_t dir = t.pages.WorkHardware().SIGOUT[1];
  t.pages.Go(37);
  t.view.radio = IDC_WIZ_MINU_NO;
  t.pages.Leave(true);
  EXPECT_EQ(t.pages.WorkHardware().SIGOUT[1], dir ^ SIG_INVERTED);
  t.pages.Go(13);
  t.view.radio = IDC_WIZ_UNUSED;
  t.pages.Leave(true);
  EXPECT_FALSE(t.pages.WorkHardware().SIGIN[30] & SIG_ENABLED);
  // Back follows the table.
  t.pages.Go(57);
  t.pages.Leave(false);
  EXPECT_EQ(t.pages.Flow().Current(), 56);
}

TEST(WizardPages, FieldsAreTakenClamped) {
  PagesUnderTest t;
  t.pages.Go(12);  // the interrupt rate, 1..100 kHz
  t.view.edits[IDC_WIZ_INTR_KHZ] = "250";
  t.pages.Leave(true);
  EXPECT_EQ(t.pages.WorkHardware().INTRFREQ, 100u);
  EXPECT_EQ(t.view.page, WP_INPUTSTART);

  t.pages.Go(53);  // X's resolution: pulses per millimetres
  t.view.edits[IDC_WIZ_RESO_PULSES] = "800";
  t.view.edits[IDC_WIZ_RESO_MM] = "1.000";
  t.pages.Leave(true);
  EXPECT_EQ(t.pages.WorkStage().axis[0].logical, 800u);
  EXPECT_EQ(t.pages.WorkStage().axis[0].physical, 1000u);

  t.pages.Go(59);  // a range typed in the wrong way round stays on the page
  t.view.edits[IDC_WIZ_LEN_MIN] = "50";
  t.view.edits[IDC_WIZ_LEN_MAX] = "10";
  t.pages.Leave(true);
  EXPECT_EQ(t.pages.Flow().Current(), 59);
  t.view.edits[IDC_WIZ_LEN_MAX] = "300";
  t.pages.Leave(true);
  EXPECT_EQ(t.pages.WorkStage().axis[0].LMTMIN, 50000);
  EXPECT_EQ(t.pages.WorkStage().axis[0].LMTMAX, 300000);
}

TEST(WizardPages, TheTimerWatchesTheTest) {
  PagesUnderTest t;
  t.machine.raw = 0x1F;
  t.pages.Go(15);  // the emergency stop pressed
  EXPECT_TRUE(t.view.timer);
  EXPECT_FALSE(t.view.next);
  EXPECT_TRUE(t.pages.EngineStarted());
  EXPECT_TRUE(t.pages.Tick());
  EXPECT_EQ(t.pages.Flow().Current(), 15);  // nothing changed yet
  t.machine.raw = 0x17;                     // line 3 fell
  EXPECT_TRUE(t.pages.Tick());
  EXPECT_EQ(t.pages.Flow().Current(), 17);
  EXPECT_EQ(t.pages.WorkHardware().SIGIN[30], SIG_ENABLED | SIG_INVERTED | 3u);
  EXPECT_FALSE(t.pages.EngineStarted());
  EXPECT_FALSE(t.view.timer);
  EXPECT_FALSE(t.pages.Tick());

  t.pages.Go(89);  // Y's seek to the far limit: its length is the result
  EXPECT_TRUE(t.view.timer);
  t.pages.Tick();
  EXPECT_EQ(t.pages.Flow().Current(), 90);
  EXPECT_EQ(t.pages.WorkStage().axis[1].LMTMAX, 123000);
}

// A 10 mm test move that a limit stopped measured nothing: the wizard goes
// back to the page where the user says where the axis is and the wizard
// moves it off the switch, and says so; the pages between cannot move it.
TEST(WizardPages, ATestMoveStoppedAtALimitLeadsToThePageThatMovesTheAxis) {
  const struct {
    const char* name;
    int move_step;
    std::uint32_t error;
    int to;
    bool said;
  } rows[] = {
      {"X at its plus limit", 55, plus_limit_bit(0), 60, true},
      {"Y at its minus limit", 97, minus_limit_bit(1), 102, true},
      {"Z at its plus limit", 139, plus_limit_bit(2), 144, true},
      {"Z stopped by X's limit: measured", 139, plus_limit_bit(0), 140, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PagesUnderTest t;
    t.machine.error = r.error;
    t.pages.Go(r.move_step);
    ASSERT_EQ(t.view.page, WP_AXISRESOMOVE);
    EXPECT_TRUE(t.pages.Tick());
    EXPECT_EQ(t.pages.Flow().Current(), r.to);
    EXPECT_FALSE(t.pages.EngineStarted());
    if (r.said) {
      EXPECT_EQ(t.view.page, WP_AXISPOSSELECT);
      ASSERT_EQ(t.view.messages.size(), 1u);
      const std::string& m = t.view.messages[0];
      const std::string tail = "の現在の位置を選んで、リミットから離してください。";
      EXPECT_NE(m.find("がリミットで停止したため、10mm移動できませんでした。"), std::string::npos) << m;
      EXPECT_TRUE(m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0) << m;
    } else {
      EXPECT_TRUE(t.view.messages.empty());
    }
  }
}

}  // namespace
