// cutexec - thin: the checks and the questions are in quorin/app/promptrules.
#include "quorin/ui/cutexec.h"

#include "quorin/machining/gcomm.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/zsearch.h"

namespace {

double Num(const QLineEdit* e) { return StrToFloatChecked(e->text().toStdString()); }
QString Mm(double v) { return QString::fromStdString(FormatMm(v)); }

}  // namespace

TForm_CutExec::TForm_CutExec(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  Bind(Edit_RefZ, Edit_LimitZ, Button1, Button2);
  key_filter_.Attach(Edit_RefZ);
  key_filter_.Attach(Edit_MoveZ);
  connect(Button1, &QPushButton::clicked, this, &TForm_CutExec::Button1Click);
  connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
  connect(Button_RefZ_Remote, &QPushButton::clicked, this, &TForm_CutExec::Button_RefZ_RemoteClick);
  connect(Button_MoveZ_Remote, &QPushButton::clicked, this, &TForm_CutExec::Button_MoveZ_RemoteClick);
  connect(Button_Limit_Remote, &QPushButton::clicked, this, &TForm_CutExec::Button_Limit_RemoteClick);
  connect(Button_RefZ_Auto, &QPushButton::clicked, this, &TForm_CutExec::Button_RefZ_AutoClick);
  connect(Button_LimitZ_Auto, &QPushButton::clicked, this, &TForm_CutExec::Button_LimitZ_AutoClick);
  connect(Edit_RefZ, &QLineEdit::textChanged, this, [this] {
    RefZEdited = true;
    UpdateBottom();
  });
  connect(Edit_LimitZ, &QLineEdit::textChanged, this, [this] {
    limit_check_ = !Edit_LimitZ->text().isEmpty();
    UpdateBottom();
  });
}

TZValues TForm_CutExec::Current() const {
  return {Num(Edit_RefZ), Num(Edit_MoveZ), Num(Edit_LimitZ), limit_check_, RefZEdited};
}

void TForm_CutExec::UpdateBottom() {
  const double bottom = BottomPosition(Num(Edit_RefZ), depth_);
  bottom_ok_ = BottomAcceptable(bottom, machine_max_z_, limit_check_, Num(Edit_LimitZ));
  Label_BottomPos->setText(Mm(bottom) + "mm");
  Label_BottomPos->setStyleSheet(bottom_ok_ ? "font-weight: bold;" : "font-weight: bold; color: red;");
}

bool TForm_CutExec::Execute(TCutExecValues& v) {
  Walk.Step = -1;
  CenterOverMainForm(this);
  TGCOMM::RemoteLedOnce(0, 2);
  Tool = v.Tool;
  ZSearchOffset = v.ZSearchOffset;
  depth_ = v.GreatestDepth;
  machine_max_z_ = v.MachineMaxZ;
  Label_Time->setText(QString::fromStdString(SecondsToText(static_cast<long long>(TruncToInt32(v.EstimatedTime)))));
  Label_Depth->setText(Mm(v.GreatestDepth) + "mm");
  Label_ToolAttr->setText(QString::fromStdString(FormatToolLabel(v.Tool)));
  Edit_RefZ->setText(Mm(v.RefZ));
  Edit_MoveZ->setText(Mm(v.MoveZ));
  Edit_LimitZ->setText(v.LimitCheck ? Mm(v.LimitZ) : QString());
  limit_check_ = v.LimitCheck;
  CheckBox_DisableHome->setChecked(v.NoHome);
  CheckBox_Reverse->setChecked(v.Mirror);
  UpdateBottom();
  RefZEdited = false;
  Walk.Advance(*this);
  int r;
  {
    THotKeyOwnerScope keys(this, 27);
    r = exec();
  }
  TGCOMM::RemoteLedOnce(0, 0);
  TGCOMM::RemoteItemOnce("");
  v.RefZ = Num(Edit_RefZ);
  v.MoveZ = Num(Edit_MoveZ);
  v.LimitZ = LimitZFromEdit(Edit_LimitZ->text().toStdString(), v.LimitZ);
  v.LimitCheck = limit_check_;
  v.NoHome = CheckBox_DisableHome->isChecked();
  v.Mirror = CheckBox_Reverse->isChecked();
  return r == 1;
}

void TForm_CutExec::Button1Click() {
  if (CutExecConfirm(Current(), bottom_ok_, Ask()))
    done(1);
  else
    Walk.Restart(*this);
}

void TForm_CutExec::Button_RefZ_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(Edit_RefZ);
  if (JogWorkZ(z)) {
    Edit_RefZ->setText(Mm(z));
    RefZEdited = true;
  }
  ShowStepPrompt(Walk.Step);
}

void TForm_CutExec::Button_MoveZ_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(Edit_MoveZ);
  if (JogMoveZ(z)) Edit_MoveZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_CutExec::Button_Limit_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(Edit_LimitZ);
  if (JogTableZ(z)) Edit_LimitZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_CutExec::Button_RefZ_AutoClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = 0;
  if (RunZSearch(ZSearchOffset, false, z)) {
    Edit_RefZ->setText(Mm(z));
    RefZEdited = true;
    ShowStepPrompt(Walk.Step);
  }
}

void TForm_CutExec::Button_LimitZ_AutoClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = 0;
  if (RunZSearch(ZSearchOffset, false, z)) {
    Edit_LimitZ->setText(Mm(z));
    ShowStepPrompt(Walk.Step);
  }
}
