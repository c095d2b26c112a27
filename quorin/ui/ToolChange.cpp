// ToolChange - thin: the checks and the questions are in quorin/app/promptrules.
#include "quorin/ui/ToolChange.h"

#include "quorin/machining/gcomm.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/zsearch.h"
#include "ui_TForm_ToolChange.h"

namespace {

double Num(const QLineEdit* e) { return StrToFloatChecked(e->text().toStdString()); }
QString Mm(double v) { return QString::fromStdString(FormatMm(v)); }

}  // namespace

TForm_ToolChange::TForm_ToolChange(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm_ToolChange>()) {
  ui_->setupUi(this);
  Bind(ui_->Edit_ZeroZ, ui_->Edit_LimitZ, ui_->Button1, ui_->Button2);
  key_filter_.Attach(ui_->Edit_ZeroZ);
  key_filter_.Attach(ui_->Edit_MoveZ);
  key_filter_.Attach(ui_->Edit_LimitZ);
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm_ToolChange::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TForm_ToolChange::Button2Click);
  connect(ui_->Button_Remocon, &QPushButton::clicked, this, &TForm_ToolChange::Button_RemoconClick);
  connect(ui_->Button_Limit_Remote, &QPushButton::clicked, this, &TForm_ToolChange::Button_Limit_RemoteClick);
  connect(ui_->Button_Move_Remote, &QPushButton::clicked, this, &TForm_ToolChange::Button_Move_RemoteClick);
  connect(ui_->Button_Auto, &QPushButton::clicked, this, &TForm_ToolChange::Button_AutoClick);
  connect(ui_->Button_Limit_Auto, &QPushButton::clicked, this, &TForm_ToolChange::Button_Limit_AutoClick);
  // Also fires when the code itself changes the text, which is why Execute clears the flag after
  // filling the edits.
  connect(ui_->Edit_ZeroZ, &QLineEdit::textChanged, this, [this] { RefZEdited = true; });
}

TForm_ToolChange::~TForm_ToolChange() = default;

bool TForm_ToolChange::Execute(TToolChangeValues& v) {
  // -1 drops the step of an earlier run; Advance below starts the walk again once the edits hold
  // their values.
  Walk.Step = -1;
  CenterOverMainForm(this);
  Tool = v.Tool;
  ZSearchOffset = v.ZSearchOffset;
  pause_ = v.Pause;
  limit_check_ = v.LimitCheck;
  depth_ = v.GreatestDepth;
  if (v.Pause) {
    ui_->Label_ToolType->clear();
    ui_->Label_ToolTitle->hide();
    ui_->Label_ToolType->hide();
    ui_->Label_ToolChangeTitle->hide();
    ui_->Label_PauseTitle->show();
  } else {
    ui_->Label_ToolType->setText(QString::fromStdString(FormatToolLabel(v.Tool)));
    ui_->Label_ToolTitle->show();
    ui_->Label_ToolType->show();
    ui_->Label_ToolChangeTitle->show();
    ui_->Label_PauseTitle->hide();
  }
  ui_->Edit_ZeroZ->setText(Mm(v.RefZ));
  ui_->Edit_MoveZ->setText(Mm(v.MoveZ));
  ui_->Edit_LimitZ->setText(v.LimitCheck ? Mm(v.LimitZ) : QString());
  RefZEdited = false;
  Walk.Advance(*this);
  int r;
  {
    // The inner block ends the scope as soon as exec() returns, so the hot keys are given back
    // before the values are read.
    THotKeyOwnerScope keys(this, 27);
    r = exec();
  }
  // 1 is what Button1Click passes to done() and 2 what Button2Click does; on a result other than
  // 1, v keeps its old values.
  if (r != 1) return false;
  v.RefZ = Num(ui_->Edit_ZeroZ);
  v.LimitZ = LimitZFromEdit(ui_->Edit_LimitZ->text().toStdString(), v.LimitZ);
  v.MoveZ = Num(ui_->Edit_MoveZ);
  return true;
}

void TForm_ToolChange::Button1Click() {
  const TZValues z{Num(ui_->Edit_ZeroZ), Num(ui_->Edit_MoveZ), Num(ui_->Edit_LimitZ), limit_check_,
                   RefZEdited};
  // A refused confirmation keeps the dialog open and takes the operator through the steps again.
  if (ToolChangeConfirm(z, depth_, pause_, Ask()))
    done(1);
  else
    Walk.Restart(*this);
}

// Escape and the window's close button come here too, through reject(). The dialog ends only when
// the operator declines to go on; done(2) does not pass through reject(), so the question is not
// repeated.
void TForm_ToolChange::Button2Click() {
  if (!Ask().AskCutContinue()) done(2);
}

void TForm_ToolChange::Button_RemoconClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(ui_->Edit_ZeroZ);
  if (JogWorkZ(z)) {
    ui_->Edit_ZeroZ->setText(Mm(z));
    // Set by hand because a jog that ends at the same height leaves the text equal, and
    // textChanged is then not emitted.
    RefZEdited = true;
  }
  // The remote's display was given an empty text before the jog, so the prompt of the current step
  // is shown again, whether or not the jog gave a value.
  ShowStepPrompt(Walk.Step);
}

void TForm_ToolChange::Button_Limit_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(ui_->Edit_LimitZ);
  if (JogTableZ(z)) ui_->Edit_LimitZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_ToolChange::Button_Move_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(ui_->Edit_MoveZ);
  if (JogMoveZ(z)) ui_->Edit_MoveZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_ToolChange::Button_AutoClick() {
  double z = 0;
  // A failed search keeps the old reference Z; the 0 in z is not copied to the edit.
  if (RunZSearch(ZSearchOffset, false, z)) {
    ui_->Edit_ZeroZ->setText(Mm(z));
    RefZEdited = true;
  }
}

void TForm_ToolChange::Button_Limit_AutoClick() {
  double z = 0;
  // The same search with the same offset, but the result is a limit, so RefZEdited stays as it is.
  if (RunZSearch(ZSearchOffset, false, z)) ui_->Edit_LimitZ->setText(Mm(z));
}
