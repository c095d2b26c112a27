// zstepform - the shared step walk of the Z dialogs.
#include "quorin/ui/zstepform.h"

#include "quorin/machining/gcomm.h"
#include "quorin/model/utils.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/remotesocket.h"
#include "quorin/ui/yesno.h"
#include "quorin/ui/zsearch.h"

bool ShowWorkZTool(const TToolInfo& tool) {
  return TGCOMM::RemoteDisplayOnce(5, "set workZ/TOOL:" + FormatToolShortLabel(tool));
}

bool ShowTableZTool(const TToolInfo& tool) {
  return TGCOMM::RemoteDisplayOnce(5, "set tableZ/TOOL:" + FormatToolShortLabel(tool));
}

namespace {

// The jog starts from the caller's z.
bool Jog(double& z, const char* prompt, const char* display) {
  TRemote r;
  r.z = z;
  r.Prompt = prompt;
  r.DisplayText = display;
  r.DisplayCode = 5;
  r.Mode = 5;
  r.Value = 1;
  if (!r.Execute()) return false;
  z = r.z;
  return true;
}

TYesNoAsker g_question_boxes;

}  // namespace

bool JogMoveZ(double& z) { return Jog(z, "XY軸を移動させる時のZ位置までZ軸を移動してください", "Set MOVE Z"); }
bool JogWorkZ(double& z) { return Jog(z, "基準Z位置までZ軸を移動してください", "Set WORK Z"); }
bool JogTableZ(double& z) { return Jog(z, "下限Z位置までZ軸を移動してください", "Set Table Z"); }

// The widgets are not owned. Bind must come before any key or value arrives, because the other
// methods use these pointers unchecked.
void TZStepForm::Bind(QLineEdit* ref, QLineEdit* limit, QPushButton* confirm, QPushButton* cancel) {
  ref_ = ref;
  limit_ = limit;
  confirm_ = confirm;
  cancel_ = cancel;
}

TZAsker& TZStepForm::Ask() { return Asker ? *Asker : g_question_boxes; }

void TZStepForm::ShowStepPrompt(int step) {
  if (step == 0) ShowWorkZTool(Tool);
  if (step == 1) ShowTableZTool(Tool);
}

// Writes to the edit of the current step, not to the dialog's values. RefZEdited records that the
// reference Z was set; past step 1 the value is dropped.
void TZStepForm::TakeValue(double v) {
  const QString text = QString::fromStdString(FormatMm(v));
  if (Walk.Step == 0) {
    ref_->setText(text);
    RefZEdited = true;
  } else if (Walk.Step == 1) {
    limit_->setText(text);
  }
}

std::intptr_t TZStepForm::StepHotKey(std::uintptr_t id) {
  switch (id) {
    case 0: cancel_->click(); break;
    case 1: Walk.Advance(*this); break;
    case 3: {
      double x = 0, y = 0, z = 0, a = 0;
      if (TGCOMM::GetPositionOnce(x, y, z, a)) {
        if (TForm_Main* f = MainWindow()) f->ShowMachineAt(x, y, z);
        TakeValue(z);
        // Must follow TakeValue: advancing first would change Walk.Step and put the value into the
        // wrong edit.
        Walk.Advance(*this);
      }
      break;
    }
    case 4: {
      double z = 0;
      // Passing true skips the pendant positioning. The z returned already includes the offset:
      // contact at 15 with offset 25 gives 40. A failed or cancelled search leaves edit and step
      // alone.
      if (RunZSearch(ZSearchOffset, true, z)) {
        TakeValue(z);
        Walk.Advance(*this);
      }
      break;
    }
    default: break;
  }
  return 0;
}
