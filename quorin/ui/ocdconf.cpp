// ocdconf - copy in, run, copy back on "変換". A text that is no number is
// reported when "変換" is pressed and the dialog stays open, so the caller's
// condition only ever receives a fully read one.
#include "quorin/ui/ocdconf.h"

#include "platform/framework/convert.h"
#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/mainactions.h"
#include "quorin/app/plainnumber.h"
#include "quorin/ui/formhost.h"

TForm_OcdConf::TForm_OcdConf(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(Button1, &QPushButton::clicked, this, &TForm_OcdConf::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

std::array<QLineEdit*, kOcdValueCount> TForm_OcdConf::Edits() const {
  return {Edit_ToolWidth, Edit_DepthEnd,   Edit_DepthStep,     Edit_ZSpeed,
          Edit_XYSpeed,   Edit_RSpeed,     Edit_DepthMove,     Edit_DepthBegin,
          Edit_FinishXYSpeed, Edit_FinishRSpeed, Edit_FinishWidth};
}

void TForm_OcdConf::ShowValues() {
  const TOcdTexts t = OcdShowValues(working_);
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i) edits[i]->setText(QString::fromStdString(t[i]));
}

void TForm_OcdConf::ReadValues() {
  TOcdTexts t;
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i) t[i] = edits[i]->text().toStdString();
  OcdReadValues(t, working_);
}

bool TForm_OcdConf::Execute(TCUTCONDITION& condition, const std::string& identifier) {
  CenterOverMainForm(this);
  setWindowTitle(QString::fromUtf8("変換値の微調整"));
  Label_Name->setText(QString::fromUtf8("テンプレートID : ") + QString::fromStdString(identifier));
  Button1->setText(QString::fromUtf8("変換"));
  working_ = condition;
  ShowValues();
  if (exec() != QDialog::Accepted) return false;
  condition = working_;
  return true;
}

void TForm_OcdConf::Button1Click() {
  const TCUTCONDITION before = working_;
  try {
    ReadValues();
  } catch (const EConvertError&) {
    working_ = before;  // nothing half read survives
    // Named in the program's language, and the edit that holds it gets the focus.
    QLineEdit* bad = nullptr;
    for (QLineEdit* e : Edits()) {
      double v = 0;
      if (!TryStrToFloat(e->text().toStdString(), v)) {
        bad = e;
        break;
      }
    }
    const std::string text = bad ? bad->text().toStdString() : std::string();
    plat::ui::message_box(this, QString::fromStdString(NotANumberMessage(text)), QString::fromUtf8(kApplicationTitle),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    if (bad) {
      bad->setFocus();
      bad->selectAll();
    }
    return;
  }
  accept();
}
