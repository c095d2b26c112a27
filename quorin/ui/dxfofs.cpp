// dxfofs - the origin window. Typing follows leniently (a half-typed number
// counts as 0 while typing); OK takes only real numbers.
#include "quorin/ui/dxfofs.h"

#include <utility>

#include "platform/framework/convert.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/plainnumber.h"
#include "quorin/model/utils.h"

// Couples two number edits to a stored origin and passes the results on through hooks. Each text
// change is parsed at once into x_ or y_ and reported through OnChange, unless SetOffset is
// filling the edits. OK parses both texts again strictly before OnOk, and closing the dialog leads
// through finished to FormClose and OnClose.
TForm_DxfOffset::TForm_DxfOffset(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  key_filter_.Attach(Edit_X);
  key_filter_.Attach(Edit_Y);
  connect(Button1, &QPushButton::clicked, this, &TForm_DxfOffset::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm_DxfOffset::Button2Click);
  connect(Edit_X, &QLineEdit::textChanged, this, &TForm_DxfOffset::Edit_XChange);
  connect(Edit_Y, &QLineEdit::textChanged, this, &TForm_DxfOffset::Edit_YChange);
  connect(this, &QDialog::finished, this, &TForm_DxfOffset::FormClose);
}

void TForm_DxfOffset::SetOffset(double x, double y) {
  x_ = x;
  y_ = y;
  // setText fires textChanged before it returns, so the flag must span both calls; otherwise a
  // picked point would be reported back as typing.
  setting_ = true;
  Edit_X->setText(QString::fromStdString(FloatToText(x, 3)));
  Edit_Y->setText(QString::fromStdString(FloatToText(y, 3)));
  setting_ = false;
}

void TForm_DxfOffset::Edit_XChange() {
  x_ = StrToFloatChecked(Edit_X->text().toStdString());
  if (!setting_ && OnChange) OnChange();
}

void TForm_DxfOffset::Edit_YChange() {
  y_ = StrToFloatChecked(Edit_Y->text().toStdString());
  if (!setting_ && OnChange) OnChange();
}

void TForm_DxfOffset::Button1Click() {
  double x = 0, y = 0;
  // The first text that is no number gets the message and leaves the window open, so OnOk receives
  // both values or is not called.
  for (auto [edit, value] : {std::pair{Edit_X, &x}, std::pair{Edit_Y, &y}}) {
    const std::string text = edit->text().toStdString();
    if (TryStrToFloat(text, *value)) continue;
    plat::ui::message_box(this, QString::fromStdString(NotANumberMessage(text)), windowTitle(),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    return;
  }
  x_ = x;
  y_ = y;
  if (OnOk) OnOk(x, y);
  close();
}

void TForm_DxfOffset::Button2Click() { close(); }

void TForm_DxfOffset::FormClose() {
  if (OnClose) OnClose();
}
