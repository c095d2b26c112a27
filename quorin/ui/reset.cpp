// reset - the worker's one message shows the outcome and the close button.
#include "quorin/ui/reset.h"

#include <QCloseEvent>

#include "quorin/ui/formhost.h"

TForm_Reset::TForm_Reset(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      rx_(this, [this](const plat::PostedMessage&) {
        if (!thread_) return;
        Label_Run->hide();
        Label_Ok->setVisible(thread_->Result());
        Label_Err->setVisible(!thread_->Result());
        Button_Ok->show();
        may_close_ = true;
      }) {
  setupUi(this);
  connect(Button_Ok, &QPushButton::clicked, this, &TForm_Reset::Button_OkClick);
}

TForm_Reset::~TForm_Reset() = default;

bool TForm_Reset::Execute() {
  CenterOverMainForm(this);
  may_close_ = false;
  thread_ = std::make_unique<TResetThread>(rx_.handle());
  thread_->Start();
  Label_Run->show();
  Label_Ok->hide();
  Label_Err->hide();
  Button_Ok->hide();
  exec();
  thread_->Wait();
  const bool ok = thread_->Result();
  thread_.reset();
  return ok;
}

void TForm_Reset::Button_OkClick() {
  if (may_close_) done(1);
}

// Only "閉じる" ends the window, also once the reset has reported.
void TForm_Reset::closeEvent(QCloseEvent* e) { e->ignore(); }
