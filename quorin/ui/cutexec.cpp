// cutexec - thin: the checks and the questions are in quorin/app/promptrules.
#include "quorin/ui/cutexec.h"

#include "quorin/machining/gcomm.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/zsearch.h"
#include "ui_TForm_CutExec.h"

namespace {

double Num(const QLineEdit* e) { return StrToFloatChecked(e->text().toStdString()); }
QString Mm(double v) { return QString::fromStdString(FormatMm(v)); }

}  // namespace

TForm_CutExec::TForm_CutExec(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm_CutExec>()) {
  ui_->setupUi(this);
  Bind(ui_->Edit_RefZ, ui_->Edit_LimitZ, ui_->Button1, ui_->Button2);
  key_filter_.Attach(ui_->Edit_RefZ);
  key_filter_.Attach(ui_->Edit_MoveZ);
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm_CutExec::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { done(2); });
  connect(ui_->Button_RefZ_Remote, &QPushButton::clicked, this, &TForm_CutExec::Button_RefZ_RemoteClick);
  connect(ui_->Button_MoveZ_Remote, &QPushButton::clicked, this, &TForm_CutExec::Button_MoveZ_RemoteClick);
  connect(ui_->Button_Limit_Remote, &QPushButton::clicked, this, &TForm_CutExec::Button_Limit_RemoteClick);
  connect(ui_->Button_RefZ_Auto, &QPushButton::clicked, this, &TForm_CutExec::Button_RefZ_AutoClick);
  connect(ui_->Button_LimitZ_Auto, &QPushButton::clicked, this, &TForm_CutExec::Button_LimitZ_AutoClick);
  connect(ui_->Edit_RefZ, &QLineEdit::textChanged, this, [this] {
    RefZEdited = true;
    UpdateBottom();
  });
  connect(ui_->Edit_LimitZ, &QLineEdit::textChanged, this, [this] {
    // The check follows the edit: a value put in by hand, jog or search turns it on, and clearing
    // the edit turns it off. It is set before UpdateBottom, which reads it.
    limit_check_ = !ui_->Edit_LimitZ->text().isEmpty();
    UpdateBottom();
  });
}

TForm_CutExec::~TForm_CutExec() = default;

TZValues TForm_CutExec::Current() const {
  return {Num(ui_->Edit_RefZ), Num(ui_->Edit_MoveZ), Num(ui_->Edit_LimitZ), limit_check_, RefZEdited};
}

// Sets the label and bottom_ok_ together, so the red text and the verdict that Button1Click passes
// on come from the same numbers.
void TForm_CutExec::UpdateBottom() {
  const double bottom = BottomPosition(Num(ui_->Edit_RefZ), depth_);
  bottom_ok_ = BottomAcceptable(bottom, machine_max_z_, limit_check_, Num(ui_->Edit_LimitZ));
  ui_->Label_BottomPos->setText(Mm(bottom) + "mm");
  ui_->Label_BottomPos->setStyleSheet(bottom_ok_ ? "font-weight: bold;" : "font-weight: bold; color: red;");
}

bool TForm_CutExec::Execute(TCutExecValues& v) {
  Walk.Step = -1;
  CenterOverMainForm(this);
  TGCOMM::RemoteLedOnce(0, 2);
  Tool = v.Tool;
  ZSearchOffset = v.ZSearchOffset;
  // depth_ and machine_max_z_ must be set before the edits are filled, because a setText that
  // changes Edit_RefZ or Edit_LimitZ runs UpdateBottom, which uses them.
  depth_ = v.GreatestDepth;
  machine_max_z_ = v.MachineMaxZ;
  ui_->Label_Time->setText(
      QString::fromStdString(SecondsToText(static_cast<long long>(TruncToInt32(v.EstimatedTime)))));
  ui_->Label_Depth->setText(Mm(v.GreatestDepth) + "mm");
  ui_->Label_ToolAttr->setText(QString::fromStdString(FormatToolLabel(v.Tool)));
  ui_->Edit_RefZ->setText(Mm(v.RefZ));
  ui_->Edit_MoveZ->setText(Mm(v.MoveZ));
  ui_->Edit_LimitZ->setText(v.LimitCheck ? Mm(v.LimitZ) : QString());
  limit_check_ = v.LimitCheck;
  ui_->CheckBox_DisableHome->setChecked(v.NoHome);
  ui_->CheckBox_Reverse->setChecked(v.Mirror);
  // Needed although the edits' signals call it too: a job with a new depth but the same Z texts
  // emits no textChanged, and the label would keep the former bottom.
  UpdateBottom();
  // Cleared after the fill, which can raise it through textChanged.
  RefZEdited = false;
  Walk.Advance(*this);
  int r;
  {
    THotKeyOwnerScope keys(this, 27);
    r = exec();
  }
  // Runs however the form was closed, to end the LED state set at the start.
  TGCOMM::RemoteLedOnce(0, 0);
  TGCOMM::RemoteItemOnce("");
  // Written back whatever the result, so a cancelled run changes v too; the return value alone
  // tells the caller whether to start.
  v.RefZ = Num(ui_->Edit_RefZ);
  v.MoveZ = Num(ui_->Edit_MoveZ);
  v.LimitZ = LimitZFromEdit(ui_->Edit_LimitZ->text().toStdString(), v.LimitZ);
  v.LimitCheck = limit_check_;
  v.NoHome = ui_->CheckBox_DisableHome->isChecked();
  v.Mirror = ui_->CheckBox_Reverse->isChecked();
  return r == 1;
}

void TForm_CutExec::Button1Click() {
  // The values are read from the edits at this moment. A refusal keeps the form open and restarts
  // the walk.
  if (CutExecConfirm(Current(), bottom_ok_, Ask()))
    done(1);
  else
    Walk.Restart(*this);
}

void TForm_CutExec::Button_RefZ_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(ui_->Edit_RefZ);
  if (JogWorkZ(z)) {
    ui_->Edit_RefZ->setText(Mm(z));
    // A jog that ends at the same height emits no textChanged, so the flag is raised here as well.
    RefZEdited = true;
  }
  ShowStepPrompt(Walk.Step);
}

void TForm_CutExec::Button_MoveZ_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(ui_->Edit_MoveZ);
  // The move height plays no part in the bottom position, so no flag or label has to follow it.
  if (JogMoveZ(z)) ui_->Edit_MoveZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_CutExec::Button_Limit_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(ui_->Edit_LimitZ);
  // A changed text also switches the limit check on, through the textChanged handler, and may turn
  // the bottom label red.
  if (JogTableZ(z)) ui_->Edit_LimitZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_CutExec::Button_RefZ_AutoClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = 0;
  // The edit is written only on success, so a failed search keeps the old reference Z.
  if (RunZSearch(ZSearchOffset, false, z)) {
    ui_->Edit_RefZ->setText(Mm(z));
    RefZEdited = true;
    ShowStepPrompt(Walk.Step);
  }
}

void TForm_CutExec::Button_LimitZ_AutoClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = 0;
  if (RunZSearch(ZSearchOffset, false, z)) {
    // As with the jog, a found height enables the limit check and updates the bottom label.
    ui_->Edit_LimitZ->setText(Mm(z));
    ShowStepPrompt(Walk.Step);
  }
}
