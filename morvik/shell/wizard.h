// wizard - the setup wizard: a dialog with a stack of 47 pages, the view of
// wizflow's page rules. Each page asks one thing or runs one hardware test
// on the working records; Back and Next follow the table, not a history.
// The live records are made active again after the wizard whatever
// happened.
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

class SetupWizardForm : public QDialog, private WizardView {
  Q_OBJECT
 public:
  SetupWizardForm(QWidget* owner, WizardMachine& machine, const HardwareConfig& live_hw,
                  const StageAttribute& live_stage);
  ~SetupWizardForm() override;

  Ui::SetupWizard* ui() const { return ui_.get(); }
  const WizardFlow& Flow() const { return pages_.Flow(); }
  const HardwareConfig& WorkHardware() const { return pages_.WorkHardware(); }
  const StageAttribute& WorkStage() const { return pages_.WorkStage(); }
  bool Finished() const { return finished_; }
  bool EngineStarted() const { return pages_.EngineStarted(); }
  // The page widget of a page index, and the current one.
  QWidget* Page(int page) const;
  QWidget* CurrentPage() const;
  // One tick of the page timer (tests drive it); false when no timer runs.
  bool TimerTick() { return pages_.Tick(); }
  bool TimerRunning() const { return timer_.isActive(); }
  // Ends a hardware run the wizard started.
  void WizardStopEngine() { pages_.StopEngine(); }
  // Makes step id current and activates its page.
  void WizardGotoStep(int id) { pages_.Go(id); }

 public slots:
  void Button_NextClick();
  void Button_BackClick();
  void Button_FinishClick();
  void reject() override;

 private:
  void build_pages();
  template <typename T>
  T* child(const char* kind, int id) const;

  void ShowPage(int page) override;
  void SetPrompt(const std::string& text) override;
  void SetButtons(bool back, bool next, bool finish) override;
  void SetLabel(int id, const std::string& text) override;
  std::string EditText(int id) override;
  void SetEditText(int id, const std::string& text) override;
  bool RadioChecked(int id) override;
  void CheckRadio(int id) override;
  void EnableRadio(int id, bool on) override;
  int ComboIndex(int id) override;
  void SetComboIndex(int id, int index) override;
  bool CheckBoxChecked(int id) override;
  void SetCheckBox(int id, bool on) override;
  void StartTimer() override;
  void StopTimer() override;
  bool TimerActive() override;
  void Message(const std::string& text) override;

  std::unique_ptr<Ui::SetupWizard> ui_;
  QTimer timer_;
  bool finished_ = false;
  WizardPages pages_;
};

// Runs the wizard over owner on the live parallel-port record and stage;
// true when it was finished (the records and the file then hold the result).
bool RunSetupWizard(QWidget* owner, const char* cfg, HardwareConfig& lpt, StageAttribute& stage);
// The same on a given machine (tests).
bool RunSetupWizardOn(WizardMachine& machine, QWidget* owner, const char* cfg, HardwareConfig& lpt,
                      StageAttribute& stage);
bool SetupWizardAvailable();
