// posconf - copy in, run, copy back on OK; the teaching handlers only touch
// the edits, so Cancel drops whatever was taught.
#include "quorin/ui/posconf.h"

#include "platform/ui/msgbox.h"
#include "quorin/app/plainnumber.h"
#include "quorin/app/promptrules.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/remotesocket.h"
#include "quorin/ui/zsearch.h"

namespace {

double Num(const QLineEdit* e) { return StrToFloatChecked(e->text().toStdString()); }

// What Num reads as the number written: empty (0) or digits with at most one
// point and a leading sign.
bool IsPlainDecimal(const std::string& text) {
  double v = 0;
  return text.empty() ||
         (text.find_first_not_of("+-.0123456789") == std::string::npos && PlainNumber(text, v));
}
void Put(QLineEdit* e, double v) { e->setText(QString::fromStdString(FormatMm(v))); }

}  // namespace

TForm_PosConf::TForm_PosConf(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  for (QLineEdit* e : {Edit_HomeX, Edit_HomeY, Edit_HomeZ, Edit_RefZ, Edit_MoveZ, Edit_SetRpm,
                       Edit_TouchXY, Edit_TouchZ})
    key_filter_.Attach(e);
  connect(Button1, &QPushButton::clicked, this, &TForm_PosConf::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button_Home_Remote, &QPushButton::clicked, this, &TForm_PosConf::Button_Home_RemoteClick);
  connect(Button_RefZ_Remote, &QPushButton::clicked, this, &TForm_PosConf::Button_RefZ_RemoteClick);
  connect(Button_MoveZ_Remote, &QPushButton::clicked, this, &TForm_PosConf::Button_MoveZ_RemoteClick);
  connect(Button_RefZ_Auto, &QPushButton::clicked, this, &TForm_PosConf::Button_RefZ_AutoClick);
}

bool TForm_PosConf::Execute(TPosConfValues& v) {
  CenterOverMainForm(this);
  Put(Edit_HomeX, v.HomeX);
  Put(Edit_HomeY, v.HomeY);
  Put(Edit_HomeZ, v.HomeZ);
  CheckBox_DisableHome->setChecked(v.DisableHome);
  Put(Edit_RefZ, v.RefZ);
  Put(Edit_MoveZ, v.MoveZ);
  Edit_SetRpm->setText(QString::number(v.Rpm));
  Edit_SpindleDelay->setText(QString::number(v.SpindleDelay));
  Put(Edit_TouchXY, v.TouchXY);
  Put(Edit_TouchZ, v.TouchZ);
  Put(Edit_WorkTableDiff, v.WorkTableDiff);
  Put(Edit_XYEdgeDepth, v.XYEdgeDepth);
  if (exec() != QDialog::Accepted) return false;
  v.HomeX = Num(Edit_HomeX);
  v.HomeY = Num(Edit_HomeY);
  v.HomeZ = Num(Edit_HomeZ);
  v.DisableHome = CheckBox_DisableHome->isChecked();
  v.RefZ = Num(Edit_RefZ);
  v.MoveZ = Num(Edit_MoveZ);
  v.Rpm = TruncToInt32(Num(Edit_SetRpm));
  v.SpindleDelay = TruncToInt32(Num(Edit_SpindleDelay));
  v.TouchXY = Num(Edit_TouchXY);
  v.TouchZ = Num(Edit_TouchZ);
  v.WorkTableDiff = Num(Edit_WorkTableDiff);
  v.XYEdgeDepth = Num(Edit_XYEdgeDepth);
  return true;
}

void TForm_PosConf::Button1Click() {
  // Read leniently, "1.2.34.000" would be 0 and overwrite a probing constant
  // without a word.
  for (QLineEdit* e : {Edit_HomeX, Edit_HomeY, Edit_HomeZ, Edit_RefZ, Edit_MoveZ, Edit_SetRpm, Edit_SpindleDelay,
                       Edit_TouchXY, Edit_TouchZ, Edit_WorkTableDiff, Edit_XYEdgeDepth}) {
    const std::string text = e->text().toStdString();
    if (IsPlainDecimal(text)) continue;
    e->setFocus();
    e->selectAll();
    plat::ui::message_box(this, QString::fromStdString(NotANumberMessage(text)), windowTitle(),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    return;
  }
  if (PosConfAsksLowSpeed(Edit_SetRpm->text().toStdString()) &&
      plat::ui::message_box(this, QString::fromUtf8("回転速度が2000[RPM]未満ですが、続行してもよろしいですか？"),
                            windowTitle(), plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::None) != plat::ui::MsgResult::Yes)
    return;
  accept();
}

void TForm_PosConf::Button_Home_RemoteClick() {
  TRemote r;
  r.x = Num(Edit_HomeX);
  r.y = Num(Edit_HomeY);
  r.z = Num(Edit_HomeZ);
  r.Mode = 5;
  r.Value = 1;
  if (!r.Execute()) return;
  Put(Edit_HomeX, r.x);
  Put(Edit_HomeY, r.y);
  Put(Edit_HomeZ, r.z);
}

namespace {

void TeachZ(QLineEdit* edit) {
  TRemote r;
  r.z = Num(edit);
  r.Mode = 5;
  r.Value = 1;
  if (r.Execute()) Put(edit, r.z);
}

}  // namespace

void TForm_PosConf::Button_RefZ_RemoteClick() { TeachZ(Edit_RefZ); }
void TForm_PosConf::Button_MoveZ_RemoteClick() { TeachZ(Edit_MoveZ); }

void TForm_PosConf::Button_RefZ_AutoClick() {
  double z = 0;
  if (RunZSearch(Num(Edit_TouchZ), false, z)) Put(Edit_RefZ, z);
}
