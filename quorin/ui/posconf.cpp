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
#include "ui_TForm_PosConf.h"

namespace {

double Num(const QLineEdit* e) { return StrToFloatChecked(e->text().toStdString()); }

// What Num reads as the number written: empty (0) or digits with at most one
// point and a leading sign.
bool IsPlainDecimal(const std::string& text) {
  double v = 0;
  // The character test shuts out exponents and spaces, so 1e3 is refused here whatever PlainNumber
  // makes of it.
  return text.empty() ||
         (text.find_first_not_of("+-.0123456789") == std::string::npos && PlainNumber(text, v));
}
void Put(QLineEdit* e, double v) { e->setText(QString::fromStdString(FormatMm(v))); }

}  // namespace

TForm_PosConf::TForm_PosConf(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm_PosConf>()) {
  ui_->setupUi(this);
  // The key filter covers these eight edits; Button1Click tests the text of all eleven, so pasted
  // or preset text is checked as well.
  for (QLineEdit* e : {ui_->Edit_HomeX, ui_->Edit_HomeY, ui_->Edit_HomeZ, ui_->Edit_RefZ, ui_->Edit_MoveZ,
                       ui_->Edit_SetRpm, ui_->Edit_TouchXY, ui_->Edit_TouchZ})
    key_filter_.Attach(e);
  // OK goes through Button1Click rather than straight to accept, so a bad entry can keep the
  // dialog open.
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm_PosConf::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->Button_Home_Remote, &QPushButton::clicked, this, &TForm_PosConf::Button_Home_RemoteClick);
  connect(ui_->Button_RefZ_Remote, &QPushButton::clicked, this, &TForm_PosConf::Button_RefZ_RemoteClick);
  connect(ui_->Button_MoveZ_Remote, &QPushButton::clicked, this, &TForm_PosConf::Button_MoveZ_RemoteClick);
  connect(ui_->Button_RefZ_Auto, &QPushButton::clicked, this, &TForm_PosConf::Button_RefZ_AutoClick);
}

// Defaulted here because unique_ptr needs the complete Ui class to delete it, and the header only
// declares that class.
TForm_PosConf::~TForm_PosConf() = default;

// Each run refills every edit from v, so text left over from a cancelled run does not come back.
bool TForm_PosConf::Execute(TPosConfValues& v) {
  CenterOverMainForm(this);
  Put(ui_->Edit_HomeX, v.HomeX);
  Put(ui_->Edit_HomeY, v.HomeY);
  Put(ui_->Edit_HomeZ, v.HomeZ);
  ui_->CheckBox_DisableHome->setChecked(v.DisableHome);
  Put(ui_->Edit_RefZ, v.RefZ);
  Put(ui_->Edit_MoveZ, v.MoveZ);
  ui_->Edit_SetRpm->setText(QString::number(v.Rpm));
  ui_->Edit_SpindleDelay->setText(QString::number(v.SpindleDelay));
  Put(ui_->Edit_TouchXY, v.TouchXY);
  Put(ui_->Edit_TouchZ, v.TouchZ);
  Put(ui_->Edit_WorkTableDiff, v.WorkTableDiff);
  Put(ui_->Edit_XYEdgeDepth, v.XYEdgeDepth);
  if (exec() != QDialog::Accepted) return false;
  v.HomeX = Num(ui_->Edit_HomeX);
  v.HomeY = Num(ui_->Edit_HomeY);
  v.HomeZ = Num(ui_->Edit_HomeZ);
  v.DisableHome = ui_->CheckBox_DisableHome->isChecked();
  v.RefZ = Num(ui_->Edit_RefZ);
  v.MoveZ = Num(ui_->Edit_MoveZ);
  // The two spindle values are integers, yet the check in Button1Click lets a decimal point
  // through, so both are brought to 32 bits here.
  v.Rpm = TruncToInt32(Num(ui_->Edit_SetRpm));
  v.SpindleDelay = TruncToInt32(Num(ui_->Edit_SpindleDelay));
  v.TouchXY = Num(ui_->Edit_TouchXY);
  v.TouchZ = Num(ui_->Edit_TouchZ);
  v.WorkTableDiff = Num(ui_->Edit_WorkTableDiff);
  v.XYEdgeDepth = Num(ui_->Edit_XYEdgeDepth);
  return true;
}

// Stops at the first bad edit and accepts only when all are readable and the low-speed question is
// settled. Execute reads the edits after that, so it only meets text that passed.
void TForm_PosConf::Button1Click() {
  // Read leniently, "1.2.34.000" would be 0 and overwrite a probing constant
  // without a word.
  for (QLineEdit* e : {ui_->Edit_HomeX, ui_->Edit_HomeY, ui_->Edit_HomeZ, ui_->Edit_RefZ, ui_->Edit_MoveZ,
                       ui_->Edit_SetRpm, ui_->Edit_SpindleDelay, ui_->Edit_TouchXY, ui_->Edit_TouchZ,
                       ui_->Edit_WorkTableDiff, ui_->Edit_XYEdgeDepth}) {
    const std::string text = e->text().toStdString();
    if (IsPlainDecimal(text)) continue;
    // Focus and selection are set before the box opens, so the operator can type the replacement
    // as soon as it closes.
    e->setFocus();
    e->selectAll();
    plat::ui::message_box(this, QString::fromStdString(NotANumberMessage(text)), windowTitle(),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    return;
  }
  // Asked last, when the speed is known to be a readable number. Any answer but Yes returns
  // without accepting and leaves the edits as typed.
  if (PosConfAsksLowSpeed(ui_->Edit_SetRpm->text().toStdString()) &&
      plat::ui::message_box(this, QString::fromUtf8("回転速度が2000[RPM]未満ですが、続行してもよろしいですか？"),
                            windowTitle(), plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::None) != plat::ui::MsgResult::Yes)
    return;
  accept();
}

// The pendant run starts from what the edits show now, not from the values given to Execute, and
// the three coordinates are replaced together or not at all.
void TForm_PosConf::Button_Home_RemoteClick() {
  TRemote r;
  r.x = Num(ui_->Edit_HomeX);
  r.y = Num(ui_->Edit_HomeY);
  r.z = Num(ui_->Edit_HomeZ);
  r.Mode = 5;
  r.Value = 1;
  if (!r.Execute()) return;
  Put(ui_->Edit_HomeX, r.x);
  Put(ui_->Edit_HomeY, r.y);
  Put(ui_->Edit_HomeZ, r.z);
}

namespace {

// Shared by the reference Z and the travel Z, which differ only in the edit. Only z is loaded and
// read back; x and y play no part in the result.
void TeachZ(QLineEdit* edit) {
  TRemote r;
  r.z = Num(edit);
  r.Mode = 5;
  r.Value = 1;
  if (r.Execute()) Put(edit, r.z);
}

}  // namespace

void TForm_PosConf::Button_RefZ_RemoteClick() { TeachZ(ui_->Edit_RefZ); }
void TForm_PosConf::Button_MoveZ_RemoteClick() { TeachZ(ui_->Edit_MoveZ); }

void TForm_PosConf::Button_RefZ_AutoClick() {
  double z = 0;
  // The search takes Z from the edit, so a value just typed counts before OK. When it returns
  // false the initial 0 in z never reaches Edit_RefZ.
  if (RunZSearch(Num(ui_->Edit_TouchZ), false, z)) Put(ui_->Edit_RefZ, z);
}
