// The setup wizard's pages worked by a scripted user over a scripted
// machine: every page family's activation, test and leaving, the records
// written on Finish and left alone on Cancel, and a picture of each page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <functional>
#include <set>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/signals.h"
#include "morvik/core/tests/config_fixture.h"
#include "morvik/shell/dlgutil.h"
#include "morvik/shell/tests/wizard_pages.h"
#include "morvik/shell/wizard.h"
#include "platform/ui/testing/formshot.h"
#include "ui_wizard.h"

namespace {

// A machine whose inputs, interrupt rates and automatic functions the test
// decides.
class ScriptedMachine final : public WizardMachine {
 public:
  bool start_ok = true;
  int starts = 0, stops = 0, live_applied = 0;
  bool running = false;
  std::uint32_t raw = 0xFFFFFFFFu;
  std::uint32_t intr_khz = 0;
  std::uint32_t failing_khz = 30;  // the first rate the PC cannot keep
  std::int32_t seek_result = 250000;
  int state = 0;
  bool func_error = false;
  std::vector<std::int32_t> move_targets;
  HardwareConfig started_hw{};

  bool Start(const HardwareConfig& hw, const StageAttribute&) override {
    ++starts;
    started_hw = hw;
    intr_khz = hw.INTRFREQ;
    running = start_ok;
    return start_ok;
  }
  void Stop() override {
    ++stops;
    running = false;
  }
  void ApplyLive(const HardwareConfig&, const StageAttribute&) override { ++live_applied; }
  bool RawBits(std::uint32_t* bits) override {
    *bits = raw;
    return true;
  }
  bool StreamInfo(std::uint32_t* rate, std::uint32_t* size, std::uint32_t* free_bytes) override {
    *rate = intr_khz >= failing_khz ? intr_khz * 1000 - 2000 : intr_khz * 1000;
    *size = 8192;
    *free_bytes = 4096;
    return true;
  }
  void ResetPosition() override {}
  void MoveAxis(int, std::int32_t t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                std::uint32_t) override {
    move_targets.push_back(t);
  }
  void StopAxis(int) override {}
  void Cancel() override {}
  int State() override { return state; }
  std::uint32_t Error() override { return 0; }
  bool Busy() override { return false; }
  void FastTiming(bool) override {}
  bool AutoZero(const StageAttribute&) override { return true; }
  bool SeekMax(const StageAttribute&, int) override { return true; }
  void FuncCancel() override {}
  bool FuncError() override { return func_error; }
  void FuncResult(std::int32_t v[4]) override {
    for (int n = 0; n < 4; ++n) v[n] = seek_result;
  }
  void SleepMs(std::uint32_t) override {}
};

class Wizard : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    LoadAxisNames();
    LoadLptPinNames();
    LoadSignalNameSets();
    hw_ = DefaultLptConfig();
    stage_ = DefaultStageAttribute();
  }
  void TearDown() override {
    SetDialogRunner(nullptr);
    ConfigFixture::TearDown();
  }

  // The scripted user: answers "yes" where asked whether the axis moved and
  // whether the spindle has PWM, switches the sensor a detection page waits
  // for (pin 3 for emergency stop, pin 0 for everything else), and waits for
  // tests by the page timer.
  void walk(SetupWizardForm& f, ScriptedMachine& m, std::set<int>* seen = nullptr) {
    for (int i = 0; i < 2000 && page_of(f) != WP_COMPLETE; ++i) {
      const int page = page_of(f);
      if (seen) seen->insert(page);
      if (f.TimerRunning()) {
        if (page == WP_INPUTON) m.raw ^= f.Flow().Step().signal == 30 ? 0x8u : 0x1u;
        if (f.ui()->Button_Next->isEnabled() && page != WP_INPUTON && page != WP_INTRTEST)
          f.ui()->Button_Next->click();  // ends a jog
        f.TimerTick();
        continue;
      }
      for (int yes : {1003, 1000, 1004})
        if ((page == WP_AXISMINUPROMPT && yes == 1003) || (page == WP_AXISMINU2PROMPT && yes == 1000) ||
            (page == WP_AXISPULSPROMPT && yes == 1004) || (page == WP_AXISRESOPROMPT && yes == 1003))
          radio(f, yes)->setChecked(true);
      if (page == WP_SPINPWMENABLE) radio(f, 1001)->setChecked(true);
      ASSERT_TRUE(f.ui()->Button_Next->isEnabled()) << WizardPageName(page);
      f.ui()->Button_Next->click();
    }
    ASSERT_EQ(page_of(f), WP_COMPLETE);
  }
  HardwareConfig hw_;
  StageAttribute stage_;
};

TEST_F(Wizard, ScriptedUserFinishesAndTheSectionsAreWritten) {
  ScriptedMachine m;
  std::set<int> seen;
  SetDialogRunner([&](QDialog& d) {
    auto& f = dynamic_cast<SetupWizardForm&>(d);
    walk(f, m, &seen);
    f.ui()->Button_Finish->click();
    return d.result();
  });
  ASSERT_TRUE(RunSetupWizardOn(m, nullptr, cfg_.c_str(), hw_, stage_));
  EXPECT_EQ(hw_.INTRFREQ, 25u);                           // 30 kHz failed
  EXPECT_EQ(hw_.SIGIN[30], SIG_ENABLED | SIG_INVERTED | 3);  // 1 to 0: active low
  EXPECT_EQ(hw_.SIGIN[18], SIG_ENABLED | SIG_INVERTED | 0);
  EXPECT_EQ(hw_.PWMENA, 1);
  EXPECT_EQ(hw_.SIGOUT[14], SIG_ENABLED | 8);             // the spindle enable output as offered
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(stage_.axis[n].LMTMIN, 0);
    EXPECT_EQ(stage_.axis[n].LMTMAX, 250000);  // found by the seek to maximum
    EXPECT_EQ(stage_.axis[n].AXISEN, 1);
  }
  for (int n = 0; n < 4; ++n) EXPECT_EQ(stage_.axis[n].LMTENA, 1);
  EXPECT_EQ(stage_.axis[3].AXISEN, 0);
  EXPECT_EQ(m.starts, m.stops);  // every run the wizard started was ended
  EXPECT_EQ(m.live_applied, 1);
  HardwareConfig back{};
  ASSERT_TRUE(LptConfigRead(cfg_.c_str(), back));
  EXPECT_EQ(back.INTRFREQ, 25u);
  StageAttribute sback{};
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), sback));
  EXPECT_EQ(sback.axis[2].LMTMAX, 250000);
  for (int p : {WP_WELCOME, WP_OUTPUTMANUAL, WP_INTRTEST, WP_INPUTON, WP_AXISMINUMOVE, WP_AXISRESOMOVE,
                WP_AXISZEROMOVE, WP_AXISMAXMOVE, WP_SPINPWMDUTY})
    EXPECT_TRUE(seen.count(p)) << WizardPageName(p);
}

TEST_F(Wizard, CancelOnTheWelcomePageChangesNothing) {
  ScriptedMachine m;
  write_cfg("[AXIS]\r\nBLSPD=00000064\r\n");
  const std::string before = read_cfg();
  const HardwareConfig hw_before = hw_;
  SetDialogRunner([](QDialog& d) {
    d.reject();
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(RunSetupWizardOn(m, nullptr, cfg_.c_str(), hw_, stage_));
  EXPECT_EQ(read_cfg(), before);
  EXPECT_EQ(std::memcmp(&hw_, &hw_before, sizeof hw_), 0);
  EXPECT_EQ(m.live_applied, 1);  // re-applied all the same
}

TEST_F(Wizard, PagesDecideByTheirControls) {
  ScriptedMachine m;
  SetupWizardForm f(nullptr, m, hw_, stage_);

  // Touch "not used" skips the PWM steps; back returns to the PWM question.
  f.WizardGotoStep(18);
  radio(f, 40634)->setChecked(true);
  f.ui()->Button_Next->click();
  EXPECT_EQ(f.Flow().Current(), 23);
  EXPECT_EQ(f.WorkHardware().SIGIN[18] & SIG_ENABLED, 0u);
  f.ui()->Button_Back->click();
  EXPECT_EQ(f.Flow().Current(), 5);

  // A typed range: minimum above maximum stays; -5 to 200 mm is stored.
  f.WizardGotoStep(59);
  auto* lo = f.CurrentPage()->findChild<QLineEdit*>(QStringLiteral("Edit_1007"));
  auto* hi = f.CurrentPage()->findChild<QLineEdit*>(QStringLiteral("Edit_1008"));
  lo->setText(QStringLiteral("300"));
  hi->setText(QStringLiteral("200"));
  f.ui()->Button_Next->click();
  EXPECT_EQ(f.Flow().Current(), 59);
  lo->setText(QStringLiteral("-5.000"));
  f.ui()->Button_Next->click();
  EXPECT_EQ(f.Flow().Current(), 52);
  EXPECT_EQ(f.WorkStage().axis[0].LMTMIN, -5000);
  EXPECT_EQ(f.WorkStage().axis[0].LMTMAX, 200000);

  // One limit input only: the automatic range check is not offered.
  f.WizardGotoStep(58);
  EXPECT_FALSE(radio(f, 1004)->isEnabled());
  EXPECT_TRUE(radio(f, 1005)->isChecked());
  f.ui()->Button_Next->click();
  EXPECT_EQ(f.Flow().Current(), 59);

  // The 10 mm move went 9.5 mm.
  f.WizardGotoStep(57);
  f.CurrentPage()->findChild<QLineEdit*>(QStringLiteral("Edit_1003"))->setText(QStringLiteral("9.5"));
  f.ui()->Button_Next->click();
  EXPECT_EQ(f.Flow().Current(), 54);
  EXPECT_EQ(f.WorkStage().axis[0].logical, 10000u);
  EXPECT_EQ(f.WorkStage().axis[0].physical, 9500u);

  // "No, it did not move toward the origin" flips the direction output.
  const std::uint32_t dir = f.WorkHardware().SIGOUT[1];
  f.WizardGotoStep(37);
  f.ui()->Button_Next->click();
  EXPECT_EQ(f.Flow().Current(), 38);
  EXPECT_EQ(f.WorkHardware().SIGOUT[1], dir ^ SIG_INVERTED);

  // A hardware test whose run cannot start: only Cancel leads out.
  m.start_ok = false;
  f.WizardGotoStep(36);
  EXPECT_TRUE(f.ui()->Button_Next->isEnabled());
  f.ui()->Button_Next->click();
  EXPECT_EQ(f.Flow().Current(), 36);
  EXPECT_FALSE(f.ui()->Button_Next->isEnabled());
  EXPECT_FALSE(f.ui()->Button_Back->isEnabled());
  f.WizardGotoStep(11);
  EXPECT_EQ(f.Flow().Current(), WIZARD_STEP_ERROR);
  EXPECT_FALSE(f.ui()->Button_Back->isEnabled());

  // A move stopped by the motion core's error goes to the error page.
  m.start_ok = true;
  m.state = -1;
  f.WizardGotoStep(55);
  f.TimerTick();
  EXPECT_EQ(f.Flow().Current(), WIZARD_STEP_ERROR);
}

TEST_F(Wizard, PagePictures) {
  ScriptedMachine m;
  m.start_ok = false;  // no test runs: each page as it first shows
  SetupWizardForm f(nullptr, m, hw_, stage_);
  std::set<int> done;
  for (const SetupStep& s : WizardSteps()) {
    if (!done.insert(s.page).second) continue;
    f.WizardGotoStep(s.id);
    f.ui()->Stack_Pages->setCurrentIndex(s.page);
    const QString text = f.Page(s.page)->findChild<QLabel*>(QStringLiteral("Text_Prompt"))->text();
    if (s.page != WP_AXISMINUMOVE && s.page != WP_AXISMINU2MOVE && s.page != WP_AXISPULSMOVE &&
        s.page != WP_AXISPOSPMOVE && s.page != WP_AXISPOSMMOVE && s.page != WP_AXISRESOMOVE &&
        s.page != WP_AXISZERO2MOVE && s.page != WP_AXISZEROMOVE && s.page != WP_AXISMAXMOVE &&
        s.page != WP_INTRTEST && s.page != WP_INPUTON) {
      EXPECT_FALSE(text.isEmpty()) << WizardPageName(s.page);
    }
    plat::ui::save_form_png(&f, QStringLiteral("SetupWizard_%1").arg(QString::fromUtf8(WizardPageName(s.page))));
  }
  EXPECT_EQ(done.size(), std::size_t{WIZARD_PAGE_COUNT});
}

}  // namespace
