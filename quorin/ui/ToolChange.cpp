// ToolChange - thin: the checks and the questions are in quorin/app/promptrules.
#include "quorin/ui/ToolChange.h"

#include "quorin/machining/gcomm.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/zsearch.h"

namespace {

double Num(const QLineEdit* e) { return StrToFloatChecked(e->text().toStdString()); }
QString Mm(double v) { return QString::fromStdString(FormatMm(v)); }

}  // namespace

TForm_ToolChange::TForm_ToolChange(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  Bind(Edit_ZeroZ, Edit_LimitZ, Button1, Button2);
  key_filter_.Attach(Edit_ZeroZ);
  key_filter_.Attach(Edit_MoveZ);
  key_filter_.Attach(Edit_LimitZ);
  connect(Button1, &QPushButton::clicked, this, &TForm_ToolChange::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm_ToolChange::Button2Click);
  connect(Button_Remocon, &QPushButton::clicked, this, &TForm_ToolChange::Button_RemoconClick);
  connect(Button_Limit_Remote, &QPushButton::clicked, this, &TForm_ToolChange::Button_Limit_RemoteClick);
  connect(Button_Move_Remote, &QPushButton::clicked, this, &TForm_ToolChange::Button_Move_RemoteClick);
  connect(Button_Auto, &QPushButton::clicked, this, &TForm_ToolChange::Button_AutoClick);
  connect(Button_Limit_Auto, &QPushButton::clicked, this, &TForm_ToolChange::Button_Limit_AutoClick);
  connect(Edit_ZeroZ, &QLineEdit::textChanged, this, [this] { RefZEdited = true; });
}

bool TForm_ToolChange::Execute(TToolChangeValues& v) {
  Walk.Step = -1;
  CenterOverMainForm(this);
  Tool = v.Tool;
  ZSearchOffset = v.ZSearchOffset;
  pause_ = v.Pause;
  limit_check_ = v.LimitCheck;
  depth_ = v.GreatestDepth;
  if (v.Pause) {
    Label_ToolType->clear();
    Label_ToolTitle->hide();
    Label_ToolType->hide();
    Label_ToolChangeTitle->hide();
    Label_PauseTitle->show();
  } else {
    Label_ToolType->setText(QString::fromStdString(FormatToolLabel(v.Tool)));
    Label_ToolTitle->show();
    Label_ToolType->show();
    Label_ToolChangeTitle->show();
    Label_PauseTitle->hide();
  }
  Edit_ZeroZ->setText(Mm(v.RefZ));
  Edit_MoveZ->setText(Mm(v.MoveZ));
  Edit_LimitZ->setText(v.LimitCheck ? Mm(v.LimitZ) : QString());
  RefZEdited = false;
  Walk.Advance(*this);
  int r;
  {
    THotKeyOwnerScope keys(this, 27);
    r = exec();
  }
  if (r != 1) return false;
  v.RefZ = Num(Edit_ZeroZ);
  v.LimitZ = LimitZFromEdit(Edit_LimitZ->text().toStdString(), v.LimitZ);
  v.MoveZ = Num(Edit_MoveZ);
  return true;
}

void TForm_ToolChange::Button1Click() {
  const TZValues z{Num(Edit_ZeroZ), Num(Edit_MoveZ), Num(Edit_LimitZ), limit_check_, RefZEdited};
  if (ToolChangeConfirm(z, depth_, pause_, Ask()))
    done(1);
  else
    Walk.Restart(*this);
}

void TForm_ToolChange::Button2Click() {
  if (!Ask().AskCutContinue()) done(2);
}

void TForm_ToolChange::Button_RemoconClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(Edit_ZeroZ);
  if (JogWorkZ(z)) {
    Edit_ZeroZ->setText(Mm(z));
    RefZEdited = true;
  }
  ShowStepPrompt(Walk.Step);
}

void TForm_ToolChange::Button_Limit_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(Edit_LimitZ);
  if (JogTableZ(z)) Edit_LimitZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_ToolChange::Button_Move_RemoteClick() {
  TGCOMM::RemoteDisplayOnce(0, "");
  double z = Num(Edit_MoveZ);
  if (JogMoveZ(z)) Edit_MoveZ->setText(Mm(z));
  ShowStepPrompt(Walk.Step);
}

void TForm_ToolChange::Button_AutoClick() {
  double z = 0;
  if (RunZSearch(ZSearchOffset, false, z)) {
    Edit_ZeroZ->setText(Mm(z));
    RefZEdited = true;
  }
}

void TForm_ToolChange::Button_Limit_AutoClick() {
  double z = 0;
  if (RunZSearch(ZSearchOffset, false, z)) Edit_LimitZ->setText(Mm(z));
}
