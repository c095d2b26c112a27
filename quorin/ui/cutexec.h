// cutexec - the cut-start dialog: the estimate, the first tool, and the Z
// values the job is cut with, walked through on the pendant before the start.
#pragma once

#include <QDialog>
#include <memory>

#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/numberedit.h"
#include "quorin/ui/zstepform.h"

struct TCutExecValues {
  double EstimatedTime = 0;   // s
  double GreatestDepth = 0;   // mm
  TToolInfo Tool;             // the first tool
  double RefZ = 0, MoveZ = 0, LimitZ = 0;  // mm
  bool LimitCheck = false;
  bool NoHome = false;
  bool Mirror = false;
  double MachineMaxZ = 0;     // the engine's range
  double ZSearchOffset = 0;
};

namespace Ui {
class TForm_CutExec;
}

class TForm_CutExec final : public QDialog, public THotKeyOwner, public TZStepForm {
  Q_OBJECT
 public:
  explicit TForm_CutExec(QWidget* parent = nullptr);
  ~TForm_CutExec() override;
  // The form's components, for tests.
  Ui::TForm_CutExec* ui() const { return ui_.get(); }

  // Runs the dialog; the Z values and check boxes are copied back whatever
  // the answer (an empty limit edit keeps the stored limit Z). True: start.
  bool Execute(TCutExecValues& v);
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t) override { return StepHotKey(wParam); }
  bool BottomIsAcceptable() const { return bottom_ok_; }

 public slots:
  void Button1Click();
  void Button_RefZ_RemoteClick();
  void Button_MoveZ_RemoteClick();
  void Button_Limit_RemoteClick();
  void Button_RefZ_AutoClick();
  void Button_LimitZ_AutoClick();
  void UpdateBottom();

 private:
  TZValues Current() const;

  std::unique_ptr<Ui::TForm_CutExec> ui_;
  TNumberKeyFilter key_filter_;
  double depth_ = 0, machine_max_z_ = 0;
  bool limit_check_ = false;
  bool bottom_ok_ = true;
};
