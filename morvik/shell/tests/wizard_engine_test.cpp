// The setup wizard on the whole engine (motion core, automatic functions,
// parallel-port back end, driver module, PC model) in virtual time, over a
// simulated machine that its own machine.ini wires unlike the factory
// configuration: other pins, X's direction line active low, normally-closed
// limits in series, its own gearing on every axis. A scripted user answers
// the pages as a person at the machine would: presses each sensor through
// the machine's input channel (the lines millsim-input sends), watches which
// way an axis went and how far, reads the output pins off the wiring
// diagram. Afterwards linked moves under the saved sections land on the
// count; under a deliberately wrong section the same moves go wrong.
//
// Virtual time runs only while someone waits for it: the drive thread takes
// one pass each time the test, the wizard or the engine's own worker sleeps,
// so a jog goes exactly as far as the user lets it before pressing Next.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/func.h"
#include "morvik/core/lpt.h"
#include "morvik/core/signals.h"
#include "morvik/core/tests/tessal_fixture.h"
#include "morvik/shell/dlgfield.h"
#include "morvik/shell/dlgutil.h"
#include "morvik/shell/enginemain.h"
#include "morvik/shell/mainwnd.h"
#include "morvik/shell/wizard.h"
#include "platform/machine/inputs.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc_clock.h"
#include "platform/text/text.h"
#include "ui_wizard.h"

namespace {

// The streaming drive thread waits at each sleep for a pass granted by a
// sleep of another thread (or step()); the thread that lands the outputs
// at a stop moves time itself.
class SteppedClock final : public plat::Clock {
 public:
  SteppedClock() : owner_(std::this_thread::get_id()) {}
  std::tm local_time() override { return pc_.local_time(); }
  std::uint64_t tick_ms() override {
    if (streaming_thread()) {
      std::lock_guard<std::mutex> lk(m_);
      ++passes_;
      cv_.notify_all();
    }
    return pc::now_ns() / 1000000ull;
  }
  void sleep_ms(std::uint32_t ms) override {
    if (streaming_thread()) {
      std::unique_lock<std::mutex> lk(m_);
      cv_.wait(lk, [&] { return grants_ > 0; });
      --grants_;
    } else if (!lpt_on_drive_thread()) {
      step();
      return;
    }
    pc::advance_ns(std::uint64_t{ms} * 1000000ull);
  }
  std::uint64_t perf_counter() override { return pc::performance_counter(); }
  std::uint64_t perf_frequency() override { return pc::kPerformanceFrequency; }

  // Lets the drive thread begin one more pass and waits until it has (an
  // idle drive thread begins one by itself within its idle wait). False
  // after 10 s without one.
  bool step() {
    std::unique_lock<std::mutex> lk(m_);
    const std::uint64_t from = passes_;
    grants_ = 1;
    cv_.notify_all();
    const bool ok = cv_.wait_for(lk, std::chrono::seconds(10), [&] { return passes_ > from; });
    grants_ = 0;
    return ok;
  }
  // Frees a drive thread that waits at its sleep, for good (the stop).
  void open() {
    std::lock_guard<std::mutex> lk(m_);
    grants_ = 1 << 30;
    cv_.notify_all();
  }

 private:
  bool streaming_thread() const { return lpt_on_drive_thread() && std::this_thread::get_id() != owner_; }

  pc::PcClock pc_;
  const std::thread::id owner_;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t passes_ = 0;
  int grants_ = 0;
};

// The machine as built: 1.25 um a count on X, 0.8 on Y, 2 on Z (the factory
// records assume 1); X steps on D2 with its direction on D3 active low, Y on
// D0/D1, Z on D5/D4; the limits of X on status line 2 and of Y on line 0,
// normally closed in series, Z's normally open on line 1; touch on line 4,
// a normally-closed emergency stop on line 3; spindle enable on control
// bit 2.
constexpr const char* kMachineIni =
    "[X]\r\nRESLEN=1000\r\nRESCNT=800\r\nMIN=0\r\nMAX=50000\r\nHOME=0\r\nSTART=10000\r\n"
    "[Y]\r\nRESLEN=1000\r\nRESCNT=1250\r\nMIN=0\r\nMAX=40000\r\nHOME=0\r\nSTART=10000\r\n"
    "[Z]\r\nRESLEN=1000\r\nRESCNT=500\r\nMIN=0\r\nMAX=60000\r\nHOME=0\r\nSTART=10000\r\n"
    "[WORK]\r\nTABLE=100000\r\nTOP=90000\r\n[PLATE]\r\nHEIGHT=0\r\n"
    "[LPT]\r\nXSTEP=2\r\nXDIR=3 LOW\r\nYSTEP=0\r\nYDIR=1\r\nZSTEP=5\r\nZDIR=4\r\nASTEP=NONE\r\nADIR=NONE\r\n"
    "SPINDLE=10\r\nXPLUS=2 NC\r\nXMINUS=2 NC\r\nYPLUS=0 NC\r\nYMINUS=0 NC\r\nZPLUS=1\r\nZMINUS=1\r\n"
    "TOUCH=4\r\nESTOP=3 NC\r\n";

// What the user types on the speed pages: pulses per second.
constexpr std::uint32_t kTestSpeed = 2000, kSpeed = 6000, kStart = 500, kSlow = 400, kAcc = 50000;
// The interrupt rate the user keeps (kHz): enough for kSpeed, a step being
// two ticks.
constexpr std::uint32_t kIntrKhz = 20;

int page_of(const SetupWizardForm& f) { return f.Flow().Step().page; }

class WizardOnEngine : public TessalFixture {
 protected:
  void SetUp() override {
    TessalFixture::SetUp();
    namespace fs = std::filesystem;
    if (!fs::exists(TESSAL_DRIVER_MODULE_FILE)) GTEST_SKIP() << "no " << TESSAL_DRIVER_MODULE_FILE;
    LoadAxisNames();
    LoadLptPinNames();
    LoadSignalNameSets();
    const fs::path engine = dir_ / "engine";
    fs::create_directories(engine);
    fs::copy_file(TESSAL_DRIVER_MODULE_FILE, engine / "Tessal.sys");
    nt::test::set_module_file_name((engine / "morvik").string());
    const std::string ini = (engine / "machine.ini").string();
    ASSERT_TRUE(plat::write_file_atomic(ini, kMachineIni));
    mc_ = machine::default_config();
    std::string error;
    ASSERT_TRUE(machine::load_config(ini, mc_, &error)) << error;
    machine_ = std::make_unique<machine::Machine>(mc_);
    wiring_ = std::make_unique<machine::LptWiring>(*machine_, mc_.lpt);
    pc::attach_lpt(wiring_.get());
    inputs_.machine = machine_.get();
    plat::set_clock(&clock_);
    lpt_set_startup_wait(plat::WAIT_INFINITE);  // the drive thread's report decides, not a time
    ASSERT_TRUE(OpenBackendTable(LptBackendTable()));
    opened_ = true;
  }
  void TearDown() override {
    SetDialogRunner(nullptr);
    clock_.open();
    if (ctrl_is_inited()) driver_end();
    if (opened_) CloseBackend();
    lpt_set_startup_wait(5000);
    plat::set_clock(nullptr);
    TessalCloseDevice();
    nt::test::reset();
    pc::attach_lpt(nullptr);
    LptConfigApply(DefaultLptConfig());
    AxisConfigApply(DefaultStageAttribute());
    LinkedAxisConfigApply(DefaultLinkedAxisAttribute());
    TessalFixture::TearDown();
  }

  // A line to the machine's input channel, as millsim-input sends it.
  void press(const std::string& line) {
    const std::string reply = machine::apply_input(inputs_, line);
    ASSERT_EQ(reply.rfind("OK", 0), 0u) << line << ": " << reply;
  }
  bool engine_busy() { return ctrl_is_inited() && (ctrl_is_busy() || ctrl_check_driver_busy() || func_is_running()); }
  // Lets virtual time run until the engine rests (bounded).
  void settle() {
    for (int i = 0; i < 200000 && engine_busy(); ++i) ASSERT_TRUE(clock_.step());
    ASSERT_FALSE(engine_busy());
  }

  // The user's walk from the first page to the last. Before a page is
  // answered, interject (when set) may act on it first; true when it has
  // answered the page itself.
  void answer(SetupWizardForm& f);
  std::function<bool(SetupWizardForm& f, int page, int n)> interject_;
  bool stop_walk_ = false;

  // The engine started on the records, the axes homed by the automatic
  // zero, then one linked move to (x, y, z) um; the machine's moves since
  // the zero, in its own counts.
  struct Landing {
    bool homed = false;
    std::int32_t counts[3] = {};
  };
  Landing home_and_move(const HardwareConfig& hw, StageAttribute stage, std::int32_t x, std::int32_t y,
                        std::int32_t z) {
    Landing out;
    EXPECT_TRUE(LptConfigApply(hw));
    EXPECT_TRUE(AxisConfigApply(stage));
    EXPECT_TRUE(driver_start(0));
    for (int n = 0; n < 3; ++n) stage.axis[n].AXISEN = 1;
    EXPECT_TRUE(func_autozero(stage));
    settle();
    out.homed = !func_error();
    std::int32_t zero[3];
    for (int n = 0; n < 3; ++n) zero[n] = machine_->position_count(n);
    std::int32_t lo[CTRL_AXES], hi[CTRL_AXES];
    for (int n = 0; n < CTRL_AXES; ++n) {
      lo[n] = stage.axis[n].LMTMIN;
      hi[n] = stage.axis[n].LMTMAX;
    }
    EXPECT_EQ(ctrl_move_line_um(x, y, z, 0, {30000, 240000, 30000, 2400000, 2400000}, lo, hi), 0);
    settle();
    for (int n = 0; n < 3; ++n) out.counts[n] = machine_->position_count(n) - zero[n];
    driver_end();
    return out;
  }

  SteppedClock clock_;
  machine::MachineConfig mc_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<machine::LptWiring> wiring_;
  machine::InputTargets inputs_;
  bool opened_ = false;
};

void WizardOnEngine::answer(SetupWizardForm& f) {
  const char* const kAxis[3] = {"x", "y", "z"};
  std::int32_t before[3] = {};
  bool holding = false;
  for (int i = 0; i < 5000 && page_of(f) != WP_COMPLETE && !HasFatalFailure() && !stop_walk_; ++i) {
    const int page = page_of(f);
    const int n = f.Flow().Step().signal;
    if (holding && page != WP_INPUTON) {
      press("release");
      holding = false;
    }
    if (f.TimerRunning()) {
      if (page == WP_INPUTON && !holding) {
        // The sensor the page names, by hand.
        press(n == 30 ? "estop on" : n == 18 ? "touch on"
                                             : std::string("limit ") + kAxis[n / 2] + (n % 2 ? "-" : "+") + " on");
        holding = true;
      }
      const bool jog = page == WP_AXISMINUMOVE || page == WP_AXISMINU2MOVE || page == WP_AXISPULSMOVE;
      if (jog && std::abs(machine_->position_um(n) - before[n]) >= 300 && f.ui()->Button_Next->isEnabled())
        f.ui()->Button_Next->click();  // seen which way it goes
      // Off the switch, with room for the 10 mm test moves (12.5 mm on X
      // by the factory's gearing, then 10).
      const bool off_switch = page == WP_AXISPOSMMOVE || page == WP_AXISPOSPMOVE;
      if (off_switch && std::abs(machine_->position_um(n) - before[n]) >= 25000 && f.ui()->Button_Next->isEnabled())
        f.ui()->Button_Next->click();
      for (int k = 0; k < 5 && engine_busy(); ++k) ASSERT_TRUE(clock_.step());
      f.TimerTick();
      continue;
    }
    if (interject_ && interject_(f, page, n)) continue;
    QWidget* w = f.CurrentPage();
    auto combo = [w](int id) { return w->findChild<QComboBox*>(QStringLiteral("Combo_%1").arg(id)); };
    auto radio = [w](int id) { return w->findChild<QRadioButton*>(QStringLiteral("Radio_%1").arg(id)); };
    auto edit = [w](int id) { return w->findChild<QLineEdit*>(QStringLiteral("Edit_%1").arg(id)); };
    auto type = [&](int id, std::uint32_t v) { edit(id)->setText(QString::number(v)); };
    const std::int32_t moved = n >= 0 && n < 3 ? machine_->position_um(n) - before[n] : 0;
    switch (page) {
      case WP_OUTPUTMANUAL:  // off the wiring diagram
        combo(1001)->setCurrentIndex(static_cast<int>(mc_.lpt.out[n] & 0x1F));
        break;
      case WP_INTRPROMPT: type(1003, kIntrKhz); break;
      case WP_SPINPWMENABLE: radio(1002)->setChecked(true); break;
      case WP_AXISTESTFREQ:
        for (int id : {1006, 1008}) type(id, kStart);
        for (int id : {1009, 1010}) type(id, kAcc);
        type(1007, kTestSpeed);
        break;
      case WP_AXISPORT:  // the pins off the diagram; which way the motor turns it does not say
        combo(1006)->setCurrentIndex(static_cast<int>(mc_.lpt.out[2 * n] & 0x1F));
        combo(40621)->setCurrentIndex(static_cast<int>(mc_.lpt.out[2 * n + 1] & 0x1F));
        break;
      case WP_AXISFREQ:
        for (int id : {1004, 1005}) type(id, kStart);
        for (int id : {1007, 1008}) type(id, kAcc);
        for (int id : {1006, 1009, 1001}) type(id, kSpeed);
        type(1010, kSpeed / 2);
        type(1011, kSlow);
        break;
      case WP_AXISMINUREADY:
      case WP_AXISMINU2READY:
      case WP_AXISPULSREADY:
      case WP_AXISRESOREADY:
      case WP_AXISPOSMREADY:
      case WP_AXISPOSPREADY: before[n] = machine_->position_um(n); break;
      case WP_AXISPOSSELECT:  // where the axis stands, as the user sees it
        if (machine_->position_um(n) >= mc_.axis[n].max_um - 1000) radio(1001)->setChecked(true);
        break;
      case WP_AXISMINUPROMPT: radio(moved < 0 ? 1003 : 1002)->setChecked(true); break;
      case WP_AXISMINU2PROMPT: radio(moved < 0 ? 1000 : 1003)->setChecked(true); break;
      case WP_AXISPULSPROMPT: radio(moved > 0 ? 1004 : 1005)->setChecked(true); break;
      case WP_AXISRESOPROMPT: radio(std::abs(moved - 10000) <= 2 ? 1003 : 1004)->setChecked(true); break;
      case WP_AXISRESOLENGTH: edit(1003)->setText(QString::number(moved / 1000.0, 'f', 3)); break;
      default: break;
    }
    ASSERT_TRUE(f.ui()->Button_Next->isEnabled()) << WizardPageName(page);
    f.ui()->Button_Next->click();
  }
  if (!stop_walk_) {
    ASSERT_EQ(page_of(f), WP_COMPLETE);
  }
}

TEST_F(WizardOnEngine, FindsTheMachineAndMovesLandOnlyUnderWhatItSaved) {
  SetDialogRunner([&](QDialog& d) {
    auto& f = dynamic_cast<SetupWizardForm&>(d);
    answer(f);
    if (page_of(f) == WP_COMPLETE) f.ui()->Button_Finish->click();
    else f.reject();
    return d.result();
  });
  HardwareConfig hw = DefaultLptConfig();
  StageAttribute stage = DefaultStageAttribute();
  ASSERT_TRUE(RunSetupWizardOn(CoreWizardMachine(), nullptr, cfg_.c_str(), hw, stage));
  ASSERT_FALSE(ctrl_is_inited());

  HardwareConfig saved{};
  StageAttribute saved_stage{};
  ASSERT_TRUE(LptConfigRead(cfg_.c_str(), saved));
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), saved_stage));
  // The wiring found: output pins as the diagram gave them, X's direction
  // turned by the jog test, every input where its switch is.
  EXPECT_EQ(saved.SIGOUT[0], SIG_ENABLED | 2u);
  EXPECT_EQ(saved.SIGOUT[1], SIG_ENABLED | SIG_INVERTED | 3u);
  EXPECT_EQ(saved.SIGOUT[3], SIG_ENABLED | 1u);
  EXPECT_EQ(saved.SIGOUT[5], SIG_ENABLED | 4u);
  EXPECT_EQ(saved.SIGOUT[14], SIG_ENABLED | 10u);
  EXPECT_EQ(saved.INTRFREQ, kIntrKhz);
  const std::pair<int, std::uint32_t> kInputPins[] = {{0, 2}, {1, 2}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {18, 4}, {30, 3}};
  for (const auto& [signal, pin] : kInputPins) {
    EXPECT_TRUE(saved.SIGIN[signal] & SIG_ENABLED) << signal;
    EXPECT_EQ(SignalPin(saved.SIGIN[signal]), pin) << signal;
  }
  // Normally closed against normally open: the two read with opposite sense.
  EXPECT_NE(saved.SIGIN[0] & SIG_INVERTED, saved.SIGIN[4] & SIG_INVERTED);
  // The gearing measured by the 10 mm moves, in counts per mm.
  for (int n = 0; n < 3; ++n)
    EXPECT_EQ(std::int64_t{saved_stage.axis[n].logical} * 1000 / saved_stage.axis[n].physical,
              std::int64_t{mc_.axis[n].rescnt} * 1000 / mc_.axis[n].reslen_um)
        << n;
  // The travel found between the switches.
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(saved_stage.axis[n].LMTMAX, mc_.axis[n].max_um, 100) << n;

  // Under what was saved, a linked move lands on the count.
  const std::int32_t to[3] = {20000, 12000, 8000};
  auto counts = [&](int n, std::int32_t um) {
    return static_cast<std::int32_t>(std::int64_t{um} * mc_.axis[n].rescnt / mc_.axis[n].reslen_um);
  };
  const Landing good = home_and_move(saved, saved_stage, to[0], to[1], to[2]);
  EXPECT_TRUE(good.homed);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(good.counts[n], counts(n, to[n])) << n;

  // X's direction invert taken out of the file, Y geared as the factory's:
  // the same move goes the wrong way on X and the wrong length on Y.
  HardwareConfig wrong = saved;
  wrong.SIGOUT[1] &= ~SIG_INVERTED;
  StageAttribute wrong_stage = saved_stage;
  wrong_stage.axis[1].logical = wrong_stage.axis[1].physical = 1000;
  ASSERT_TRUE(LptConfigWrite(cfg_.c_str(), wrong));
  ASSERT_TRUE(AxisConfigWrite(cfg_.c_str(), wrong_stage));
  HardwareConfig reread{};
  StageAttribute reread_stage{};
  ASSERT_TRUE(LptConfigRead(cfg_.c_str(), reread));
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), reread_stage));
  const Landing bad = home_and_move(reread, reread_stage, to[0], to[1], to[2]);
  EXPECT_EQ(bad.counts[0], -counts(0, to[0]));
  EXPECT_EQ(bad.counts[1], to[1]);  // one count a micrometre, as the file now says
  EXPECT_EQ(bad.counts[2], counts(2, to[2]));
}

// A 10 mm test move that the plus limit stopped short is no measurement:
// the wizard says so and goes back to the page where the user says where
// the axis is, and moves it off the switch from there; then the test runs
// again. A measured distance of 0,
// or one no resolution can come of, is refused and nothing of it is kept.
TEST_F(WizardOnEngine, TestMoveStoppedByALimitIsRepeatedAndImpossibleDistancesRefused) {
  plat::ui::ScriptedMessageBoxes boxes;
  bool parked = false, limit_said = false;
  int y_length_visits = 0;
  interject_ = [&](SetupWizardForm& f, int page, int n) {
    if (n == 0 && page == WP_AXISRESOREADY && !parked && !limit_said) {
      // Moved by hand to 3 mm short of the plus limit before the test.
      machine_->set_position_um(0, mc_.axis[0].max_um - 3000);
      parked = true;
      return false;
    }
    if (n == 0 && parked) {
      parked = false;
      EXPECT_EQ(page, WP_AXISPOSSELECT) << "after the move the limit stopped: " << WizardPageName(page);
      EXPECT_EQ(f.Flow().Current(), 60);
      if (boxes.shown().size() != 1u || page != WP_AXISPOSSELECT) {
        stop_walk_ = true;
        f.reject();
        return true;
      }
      EXPECT_EQ(boxes.shown()[0].text,
                QString::fromUtf8("X軸がリミットで停止したため、10mm移動できませんでした。"
                                  "X軸の現在の位置を選んで、リミットから離してください。"));
      limit_said = true;
      // At the plus switch: the wizard takes it back toward the origin.
      f.CurrentPage()->findChild<QRadioButton*>(QStringLiteral("Radio_1001"))->setChecked(true);
      f.ui()->Button_Next->click();
      return true;
    }
    if (n == 1 && page == WP_AXISRESOPROMPT && y_length_visits == 0) {
      f.CurrentPage()->findChild<QRadioButton*>(QStringLiteral("Radio_1004"))->setChecked(true);  // no
      f.ui()->Button_Next->click();
      return true;
    }
    if (n == 1 && page == WP_AXISRESOLENGTH && y_length_visits++ == 0) {
      auto* edit = f.CurrentPage()->findChild<QLineEdit*>(QStringLiteral("Edit_1003"));
      const AxisAttribute was = f.WorkStage().axis[1];
      const struct {
        const char* typed;
        const char* said;
      } refused[] = {
          {"0", "Y軸が移動した距離を、0mmより大きい値で入力してください。"},
          {"-2.5", "Y軸が移動した距離を、0mmより大きい値で入力してください。"},
          // 1 um for the test's 10000 counts: a metre of travel would not fit the count.
          {"0.001", "この距離ではY軸の分解能を設定できません。移動した距離を確かめてください。"},
      };
      for (const auto& r : refused) {
        const std::size_t before = boxes.shown().size();
        edit->setText(QString::fromUtf8(r.typed));
        f.ui()->Button_Next->click();
        EXPECT_EQ(f.Flow().Current(), 99) << r.typed;
        EXPECT_EQ(boxes.shown().size(), before + 1) << r.typed;
        if (boxes.shown().size() > before) {
          EXPECT_EQ(boxes.shown().back().text, QString::fromUtf8(r.said));
        }
        EXPECT_EQ(f.WorkStage().axis[1].logical, was.logical) << r.typed;
        EXPECT_EQ(f.WorkStage().axis[1].physical, was.physical) << r.typed;
        if (f.Flow().Current() != 99) {
          stop_walk_ = true;
          f.reject();
          return true;
        }
      }
      return false;  // the distance it really went
    }
    return false;
  };
  SetDialogRunner([&](QDialog& d) {
    auto& f = dynamic_cast<SetupWizardForm&>(d);
    answer(f);
    if (page_of(f) == WP_COMPLETE) f.ui()->Button_Finish->click();
    else f.reject();
    return d.result();
  });
  HardwareConfig hw = DefaultLptConfig();
  StageAttribute stage = DefaultStageAttribute();
  ASSERT_TRUE(RunSetupWizardOn(CoreWizardMachine(), nullptr, cfg_.c_str(), hw, stage));
  EXPECT_TRUE(limit_said);
  EXPECT_EQ(y_length_visits, 1);
  EXPECT_EQ(boxes.shown().size(), 4u);

  StageAttribute saved{};
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), saved));
  for (int n = 0; n < 3; ++n)
    EXPECT_EQ(std::int64_t{saved.axis[n].logical} * 1000 / saved.axis[n].physical,
              std::int64_t{mc_.axis[n].rescnt} * 1000 / mc_.axis[n].reslen_um)
        << n;
}

// The wizard a fresh configuration opens by itself, at the status window's
// first tick: the window goes on showing the engine meanwhile, here the
// interrupt rate of the wizard's own rate test.
TEST_F(WizardOnEngine, StatusWindowGoesOnWhileTheFirstStartWizardRuns) {
  SetStatusInterrupt(0, 0);
  PublishEngineStatus();
  EngineRecords records{DefaultMainWindowConfig(), DefaultRemoteKeyConfig(), DefaultStageAttribute(),
                        DefaultLinkedAxisAttribute(), DefaultLptConfig(), DefaultFtdiConfig()};
  ASSERT_TRUE(records.main.REQSETUP);
  bool opened = false, shown = false;
  std::uint32_t rate_shown = 0;
  SetDialogRunner([&](QDialog& d) {
    auto& f = dynamic_cast<SetupWizardForm&>(d);
    opened = true;
    // Past the welcome and the spindle-enable output into the rate test.
    while (page_of(f) != WP_INTRTEST && f.ui()->Button_Next->isEnabled()) f.ui()->Button_Next->click();
    EXPECT_EQ(page_of(f), WP_INTRTEST);
    auto* w = MainWindow::Instance();
    shown = w && QTest::qWaitFor(
                     [&] {
                       if (!clock_.step()) return false;
                       rate_shown = w->StatusCopy().interrupt_hz;
                       return rate_shown > 0;
                     },
                     20000);
    // The axis at rest before the cancel, which only waits a while for it.
    if (ctrl_is_inited()) ctrl_stop_axis(0);
    settle();
    f.reject();
    return d.result();
  });
  {
    MainWindow w(records, QString::fromStdString(cfg_), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 20000));
  }
  EXPECT_TRUE(shown) << "the status window stood still while the wizard ran";
  EXPECT_FALSE(records.main.REQSETUP);
  SetStatusInterrupt(0, 0);
  PublishEngineStatus();
}

}  // namespace
