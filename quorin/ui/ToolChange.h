// ToolChange - the tool-change and pause dialog the machining thread waits
// on: the new tool (or the pause), and the Z values to go on with.
#pragma once

#include <QDialog>
#include <memory>

#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/numberedit.h"
#include "quorin/ui/zstepform.h"

struct TToolChangeValues {
  bool Pause = false;  // a programmed pause instead of a tool change
  TToolInfo Tool;
  double RefZ = 0, MoveZ = 0, LimitZ = 0;  // mm
  bool LimitCheck = false;
  double GreatestDepth = 0;
  double ZSearchOffset = 0;
};

namespace Ui {
class TForm_ToolChange;
}

class TForm_ToolChange final : public QDialog, public THotKeyOwner, public TZStepForm {
  Q_OBJECT
 public:
  explicit TForm_ToolChange(QWidget* parent = nullptr);
  ~TForm_ToolChange() override;
  // The form's components, for tests.
  Ui::TForm_ToolChange* ui() const { return ui_.get(); }

  // True: go on (the Z values were read back; an empty limit edit keeps the
  // stored limit Z).
  bool Execute(TToolChangeValues& v);
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t) override { return StepHotKey(wParam); }

 public slots:
  void Button1Click();
  void Button2Click();
  void Button_RemoconClick();
  void Button_Limit_RemoteClick();
  void Button_Move_RemoteClick();
  void Button_AutoClick();
  void Button_Limit_AutoClick();

 protected:
  void reject() override { Button2Click(); }

 private:
  std::unique_ptr<Ui::TForm_ToolChange> ui_;
  TNumberKeyFilter key_filter_;
  bool pause_ = false;
  bool limit_check_ = false;
  double depth_ = 0;
};
