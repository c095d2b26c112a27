// wizard - the setup wizard: a dialog with a stack of 47 pages driven by the
// step table of wizflow. Each page asks one thing or runs one hardware test
// on the working records; Back and Next follow the table, not a history.
// Tests run on the applied records (a snapshot of the working ones, then
// adjusted for the test); the live records are made active again after the
// wizard whatever happened.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/shell/wizflow.h"

namespace Ui {
class SetupWizard;
}

class SetupWizardForm : public QDialog {
  Q_OBJECT
 public:
  SetupWizardForm(QWidget* owner, WizardMachine& machine, const HardwareConfig& live_hw,
                  const StageAttribute& live_stage);
  ~SetupWizardForm() override;

  Ui::SetupWizard* ui() const { return ui_.get(); }
  const WizardFlow& Flow() const { return flow_; }
  const HardwareConfig& WorkHardware() const { return hw_; }
  const StageAttribute& WorkStage() const { return stage_; }
  bool Finished() const { return finished_; }
  bool EngineStarted() const { return started_; }
  // The page widget of a page index, and the current one.
  QWidget* Page(int page) const;
  QWidget* CurrentPage() const;
  // One tick of the page timer (tests drive it); false when no timer runs.
  bool TimerTick();
  bool TimerRunning() const { return timer_.isActive(); }
  // Ends a hardware run the wizard started.
  void WizardStopEngine();
  // Makes step id current and activates its page.
  void WizardGotoStep(int id) { go(id); }

 public slots:
  void Button_NextClick();
  void Button_BackClick();
  void Button_FinishClick();
  void reject() override;

 private:
  enum class Run { None, InputOn, IntrTest, JogUntil, MoveTarget, AutoFunc };
  void build_pages();
  void activate();
  void go(int id);
  void buttons(bool back, bool next, bool finish);
  void prompt(unsigned id, const QString& a1 = QString(), const QString& a2 = QString());
  void snapshot();
  bool start_engine();
  void wait_idle();
  void stop_running();
  bool leave_page(bool next);  // a page's own handling of Next/Back; true when handled
  void intr_start_candidate();
  template <typename T>
  T* child(const char* kind, int id) const;

  std::unique_ptr<Ui::SetupWizard> ui_;
  WizardMachine& m_;
  WizardFlow flow_;
  HardwareConfig hw_, app_hw_;
  StageAttribute stage_, app_stage_;
  bool started_ = false;
  bool finished_ = false;
  QTimer timer_;
  Run run_ = Run::None;
  // Page test state.
  std::uint32_t baseline_ = 0;
  int pending_ = 0;  // a jog page's remembered button: 1 Next, -1 Back
  int intr_phase_ = 0;
  int intr_ticks_ = 0;
  std::uint64_t intr_sum_ = 0;
  std::uint32_t intr_min_ = 0, intr_max_ = 0, intr_used_min_ = 0, intr_size_ = 0;
  IntrSearch intr_;
};

// Runs the wizard over owner on the live parallel-port record and stage;
// true when it was finished (the records and the file then hold the result).
bool RunSetupWizard(QWidget* owner, const char* cfg, HardwareConfig& lpt, StageAttribute& stage);
// The same on a given machine (tests).
bool RunSetupWizardOn(WizardMachine& machine, QWidget* owner, const char* cfg, HardwareConfig& lpt,
                      StageAttribute& stage);
bool SetupWizardAvailable();
