// The setup wizard on the simulated machine: a machine wired, turned and
// geared unlike the engine's defaults (its dimensions from a machine.ini of
// the test, its connector from the test's own pin map, which the wizard
// never sees), and a scripted user who answers every page by watching the
// machine: which sensor they pressed, which way an axis went, how far. The
// pulses go out on the parallel-port pins the wizard's applied records
// name, so only a configuration that matches the machine moves it right.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <functional>

#include "morvik/core/signals.h"
#include "morvik/core/tests/config_fixture.h"
#include "morvik/shell/dlgutil.h"
#include "morvik/shell/tests/wizard_pages.h"
#include "morvik/shell/wizard.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "ui_wizard.h"

namespace {

// The machine's connector: X on D2/D3 with its direction line reversed, Y on
// D0/D1, Z on D4/D5; spindle enable on INIT; limits of X on SLCT, Y on PE,
// Z on ERR; touch on ACK; the emergency stop on BUSY, active low.
machine::PinMap machine_wiring() {
  machine::PinMap m;
  m.out[0] = SIG_ENABLED | 2;
  m.out[1] = SIG_ENABLED | SIG_INVERTED | 3;
  m.out[2] = SIG_ENABLED | 0;
  m.out[3] = SIG_ENABLED | 1;
  m.out[4] = SIG_ENABLED | 4;
  m.out[5] = SIG_ENABLED | 5;
  m.out[14] = SIG_ENABLED | 10;
  m.in[0] = m.in[1] = SIG_ENABLED | 1;
  m.in[2] = m.in[3] = SIG_ENABLED | 2;
  m.in[4] = m.in[5] = SIG_ENABLED | 0;
  m.in[18] = SIG_ENABLED | 3;
  m.in[30] = SIG_ENABLED | SIG_INVERTED | 4;
  return m;
}

// The parallel port as the engine drives it, on the machine's connector.
class SimPort final : public WizardMachine {
 public:
  SimPort(machine::Machine& m, const machine::PinMap& wiring) : m_(m), wire_(m, wiring) {}

  bool Start(const HardwareConfig& hw, const StageAttribute& stage) override {
    hw_ = hw;
    stage_ = stage;
    running_ = true;
    put_out(0);
    return true;
  }
  void Stop() override { running_ = false; }
  void ApplyLive(const HardwareConfig&, const StageAttribute&) override {}
  bool RawBits(std::uint32_t* bits) override {
    *bits = (wire_.status(t_) >> 3) & 0x1F;
    return true;
  }
  bool StreamInfo(std::uint32_t* rate, std::uint32_t* size, std::uint32_t* free_bytes) override {
    // This PC keeps up to 40 kHz.
    *rate = hw_.INTRFREQ <= 40 ? hw_.INTRFREQ * 1000 : hw_.INTRFREQ * 900;
    *size = 8192;
    *free_bytes = 4096;
    return true;
  }
  void ResetPosition() override {
    for (auto& c : cnt_) c = 0;
  }
  void MoveAxis(int axis, std::int32_t target_um, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                std::uint32_t) override {
    if (!running_) return;
    const AxisAttribute& a = stage_.axis[axis];
    const std::int64_t target = std::int64_t{target_um} * a.logical / a.physical;
    // A jog toward the far end runs for as long as the user watches: 3 mm.
    const bool far = std::abs(target_um) >= 99999000;
    std::int64_t steps = target - cnt_[axis];
    const int dir = steps < 0 ? -1 : 1;
    if (far) steps = dir * std::int64_t{3000} * a.logical / a.physical;
    for (std::int64_t i = 0; i != steps; i += dir) pulse(axis, dir);
  }
  void StopAxis(int) override {}
  void Cancel() override {}
  int State() override { return 0; }
  std::uint32_t Error() override { return 0; }
  bool Busy() override { return false; }
  void FastTiming(bool) override {}
  bool AutoZero(const StageAttribute& stage) override {
    func_error_ = false;
    for (int n = 0; n < 3; ++n) {
      if (!stage.axis[n].AXISEN) continue;
      if (!run_to_switch(n, -1)) func_error_ = true;
      cnt_[n] = 0;
    }
    return true;
  }
  bool SeekMax(const StageAttribute&, int axis) override {
    // Off the origin switch first: the limits of an axis may share a line.
    for (int i = 0; i < 2000000 && limit(axis, +1); ++i) pulse(axis, +1);
    func_error_ = !run_to_switch(axis, +1);
    const AxisAttribute& a = stage_.axis[axis];
    result_ = static_cast<std::int32_t>(std::int64_t{cnt_[axis]} * a.physical / a.logical);
    seek_axis_ = axis;
    return true;
  }
  void FuncCancel() override {}
  bool FuncError() override { return func_error_; }
  void FuncResult(std::int32_t v[4]) override {
    for (int n = 0; n < 4; ++n) v[n] = n == seek_axis_ ? result_ : 0;
  }
  void SleepMs(std::uint32_t) override {}

 private:
  // The input as the engine's applied records read it.
  bool input(int i) {
    const std::uint32_t e = hw_.SIGIN[i];
    if (!(e & SIG_ENABLED)) return false;
    std::uint32_t raw = 0;
    RawBits(&raw);
    return (((raw >> (e & 0x1F)) & 1) ^ ((e & SIG_INVERTED) ? 1 : 0)) != 0;
  }
  bool limit(int axis, int dir) { return input(dir > 0 ? 2 * axis : 2 * axis + 1); }
  bool run_to_switch(int axis, int dir) {
    for (int i = 0; i < 2000000; ++i) {
      if (limit(axis, dir)) return true;
      pulse(axis, dir);
    }
    return false;
  }
  void put_out(std::uint32_t logical) {
    std::uint32_t pins = 0;
    for (int j = 0; j < 32; ++j) {
      const std::uint32_t e = hw_.SIGOUT[j];
      if (!(e & SIG_ENABLED)) continue;
      const std::uint32_t level = ((logical >> j) & 1) ^ ((e & SIG_INVERTED) ? 1 : 0);
      if (level) pins |= 1u << (e & 0x1F);
    }
    t_ += 1000;
    wire_.output(static_cast<std::uint8_t>(pins & 0xFF), static_cast<std::uint8_t>((pins >> 8) & 0x0F), t_);
  }
  void pulse(int axis, int dir) {
    const std::uint32_t d = dir < 0 ? dir_bit(axis) : 0;
    put_out(d);
    put_out(d | step_bit(axis));
    put_out(d);
    cnt_[axis] += dir;
  }

  machine::Machine& m_;
  machine::LptWiring wire_;
  HardwareConfig hw_{};
  StageAttribute stage_{};
  bool running_ = false;
  std::uint64_t t_ = 0;
  std::int64_t cnt_[4] = {};
  bool func_error_ = false;
  std::int32_t result_ = 0;
  int seek_axis_ = 0;
};

class WizardOnMachine : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    LoadAxisNames();
    LoadLptPinNames();
    LoadSignalNameSets();
  }
  void TearDown() override {
    SetDialogRunner(nullptr);
    ConfigFixture::TearDown();
  }
};

TEST_F(WizardOnMachine, ScriptedUserConfiguresADifferentlyWiredMachine) {
  // Geared 0.8 counts per micrometre on X, 1.25 on Y; the engine's defaults
  // assume 1.
  const std::string ini = (dir_ / "machine.ini").string();
  ASSERT_TRUE(plat::write_file_atomic(ini, "[X]\r\nRESLEN=1000\r\nRESCNT=800\r\nMIN=0\r\nSTART=150000\r\n"
                                           "[Y]\r\nRESLEN=800\r\nRESCNT=1000\r\nMIN=0\r\nSTART=100000\r\n"
                                           "[Z]\r\nRESCNT=1000\r\nMIN=0\r\nSTART=60000\r\n"));
  machine::MachineConfig mc = machine::default_config();
  std::string error;
  ASSERT_TRUE(machine::load_config(ini, mc, &error)) << error;
  machine::Machine m(mc);
  const machine::PinMap wiring = machine_wiring();
  SimPort port(m, wiring);

  std::int32_t before[3] = {};
  std::function<void()> release;  // lets go of the sensor the user holds
  SetDialogRunner([&](QDialog& d) {
    auto& f = dynamic_cast<SetupWizardForm&>(d);
    for (int i = 0; i < 3000 && page_of(f) != WP_COMPLETE; ++i) {
      const int page = page_of(f);
      const int n = f.Flow().Step().signal;
      if (release && page != WP_INPUTON) {
        release();
        release = nullptr;
      }
      if (f.TimerRunning()) {
        if (page == WP_INPUTON && !release) {
          // Press the sensor the page names.
          if (n == 30) {
            m.set_emergency(true);
            release = [&m] { m.set_emergency(false); };
          } else {
            const int axis = n == 18 ? 2 : n / 2;
            const std::int32_t at = m.position_um(axis);
            const std::int32_t to = n == 18 ? mc.table_z_um : (n % 2 == 0 ? mc.axis[axis].max_um + 500 : -500);
            m.set_position_um(axis, to);
            release = [&m, axis, at] { m.set_position_um(axis, at); };
          }
        }
        if (page != WP_INPUTON && page != WP_INTRTEST && f.ui()->Button_Next->isEnabled())
          f.ui()->Button_Next->click();  // the user has seen enough of the jog
        f.TimerTick();
        continue;
      }
      auto* page_w = f.CurrentPage();
      auto combo = [&](int id) { return page_w->findChild<QComboBox*>(QStringLiteral("Combo_%1").arg(id)); };
      switch (page) {
        case WP_OUTPUTMANUAL:  // from the machine's wiring diagram
          combo(1001)->setCurrentIndex(static_cast<int>(wiring.out[n] & 0x1F));
          break;
        case WP_AXISPORT:  // the pins, but not which way the motor turns
          combo(1006)->setCurrentIndex(static_cast<int>(wiring.out[2 * n] & 0x1F));
          combo(40621)->setCurrentIndex(static_cast<int>(wiring.out[2 * n + 1] & 0x1F));
          break;
        case WP_SPINPWMENABLE: radio(f, 1002)->setChecked(true); break;
        case WP_AXISMINUREADY:
        case WP_AXISMINU2READY:
        case WP_AXISPULSREADY:
        case WP_AXISRESOREADY: before[n] = m.position_um(n); break;
        case WP_AXISMINUPROMPT: radio(f, m.position_um(n) < before[n] ? 1003 : 1002)->setChecked(true); break;
        case WP_AXISMINU2PROMPT: radio(f, m.position_um(n) < before[n] ? 1000 : 1003)->setChecked(true); break;
        case WP_AXISPULSPROMPT: radio(f, m.position_um(n) > before[n] ? 1004 : 1005)->setChecked(true); break;
        case WP_AXISRESOPROMPT:
          radio(f, std::abs(m.position_um(n) - before[n] - 10000) <= 2 ? 1003 : 1004)->setChecked(true);
          break;
        case WP_AXISRESOLENGTH:
          page_w->findChild<QLineEdit*>(QStringLiteral("Edit_1003"))
              ->setText(QString::number((m.position_um(n) - before[n]) / 1000.0, 'f', 3));
          break;
        default: break;
      }
      EXPECT_TRUE(f.ui()->Button_Next->isEnabled()) << WizardPageName(page);
      if (!f.ui()->Button_Next->isEnabled()) break;
      f.ui()->Button_Next->click();
    }
    EXPECT_EQ(page_of(f), WP_COMPLETE);
    f.ui()->Button_Finish->click();
    return d.result();
  });

  HardwareConfig hw = DefaultLptConfig();
  StageAttribute stage = DefaultStageAttribute();
  ASSERT_TRUE(RunSetupWizardOn(port, nullptr, cfg_.c_str(), hw, stage));

  EXPECT_EQ(hw.INTRFREQ, 40u);
  EXPECT_EQ(hw.SIGIN[30], SIG_ENABLED | SIG_INVERTED | 4);
  EXPECT_EQ(hw.SIGIN[18], SIG_ENABLED | 3);
  EXPECT_EQ(hw.SIGOUT[14], SIG_ENABLED | 10);
  EXPECT_EQ(hw.SIGOUT[1], SIG_ENABLED | SIG_INVERTED | 3);  // found by watching X go the wrong way
  EXPECT_EQ(hw.SIGOUT[3], SIG_ENABLED | 1);
  // Resolutions measured by the 10 mm moves.
  EXPECT_EQ(std::int64_t{stage.axis[0].logical} * 1000 / stage.axis[0].physical, 800);
  EXPECT_EQ(std::int64_t{stage.axis[1].logical} * 1000 / stage.axis[1].physical, 1250);
  EXPECT_EQ(stage.axis[2].logical, stage.axis[2].physical);

  // Under the written sections the machine lands on target.
  HardwareConfig hw_file{};
  StageAttribute stage_file{};
  ASSERT_TRUE(LptConfigRead(cfg_.c_str(), hw_file));
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), stage_file));
  ASSERT_TRUE(port.Start(hw_file, stage_file));
  port.AutoZero(stage_file);
  ASSERT_FALSE(port.FuncError());
  const std::int32_t zero[3] = {m.position_um(0), m.position_um(1), m.position_um(2)};
  port.MoveAxis(0, 50000, 0, 0, 0, 0, 0);
  port.MoveAxis(1, 30000, 0, 0, 0, 0, 0);
  port.MoveAxis(2, 20000, 0, 0, 0, 0, 0);
  EXPECT_NEAR(m.position_um(0) - zero[0], 50000, 2);
  EXPECT_NEAR(m.position_um(1) - zero[1], 30000, 2);
  EXPECT_NEAR(m.position_um(2) - zero[2], 20000, 2);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(stage_file.axis[a].LMTMAX, mc.axis[a].max_um - zero[a], 2) << a;
}

}  // namespace
