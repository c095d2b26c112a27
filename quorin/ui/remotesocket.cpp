// remotesocket - the session window: one session per Execute, polled by a
// 100 ms timer inside the modal loop so the program stays responsive.
#include "quorin/ui/remotesocket.h"

#include <QCloseEvent>

#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/mainform.h"

namespace {

// The main window's machine readout is fed only by a running cut; a session
// moves the machine too, so it is shown here while and after the operator
// moves it.
void ShowMachinePosition(double x, double y, double z) {
  if (TForm_Main* f = MainWindow()) f->ShowMachineAt(x, y, z);
}

}  // namespace

TForm_RemoteSocket::TForm_RemoteSocket(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), Timer1(new QTimer(this)) {
  setupUi(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TForm_RemoteSocket::Timer1Timer);
  connect(Button_Close, &QPushButton::clicked, this, &TForm_RemoteSocket::Button_CloseClick);
}

TForm_RemoteSocket::~TForm_RemoteSocket() = default;

void TForm_RemoteSocket::ShowFailed() {
  Button_Close->show();
  Label_Error->show();
  Label_Run->hide();
}

bool TForm_RemoteSocket::Execute(TRemoteParams& params) {
  may_close_ = false;
  failed_ = false;
  CenterOverMainForm(this);
  session_ = std::make_unique<TRemoteSession>(params);
  if (!session_->Begin()) {
    failed_ = true;
    ShowFailed();
    exec();
    may_close_ = true;
    session_.reset();
    return false;
  }
  Button_Close->hide();
  Label_Error->hide();
  Label_Run->show();
  Timer1->start();
  int result;
  {
    THotKeyOwnerScope keys(this, 0);
    result = exec();
  }
  Timer1->stop();
  // A confirmed session whose position could not be read taught nothing.
  const bool read = session_->Finish(!failed_);
  if (read) ShowMachinePosition(params.x, params.y, params.z);
  session_.reset();
  may_close_ = true;
  return !failed_ && result == QDialog::Accepted && read;
}

void TForm_RemoteSocket::Timer1Timer() {
  if (!session_) return;
  switch (session_->Poll()) {
    case TRemoteOutcome::Running: {
      double x = 0, y = 0, z = 0, a = 0;
      if (session_->LivePosition(x, y, z, a)) ShowMachinePosition(x, y, z);
      return;
    }
    case TRemoteOutcome::Confirmed:
      Timer1->stop();
      may_close_ = true;
      done(QDialog::Accepted);
      return;
    case TRemoteOutcome::Cancelled:
      Timer1->stop();
      may_close_ = true;
      done(QDialog::Rejected);
      return;
    case TRemoteOutcome::Failed:
      // The link is gone: the engine's answer can never come, so the
      // operator gets the failure and the way out.
      Timer1->stop();
      failed_ = true;
      ShowFailed();
      return;
  }
}

void TForm_RemoteSocket::Button_CloseClick() {
  may_close_ = true;
  done(kCloseResult);
}

void TForm_RemoteSocket::closeEvent(QCloseEvent* e) {
  if (may_close_)
    QDialog::closeEvent(e);
  else
    e->ignore();
}

void TForm_RemoteSocket::reject() {
  if (may_close_) QDialog::reject();
}

bool TRemote::Execute() {
  TRemoteParams p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.a = a;
  p.Prompt = Prompt;
  p.DisplayText = DisplayText;
  p.DisplayCode = DisplayCode;
  p.Mode = Mode;
  p.Value = Value;
  TForm_RemoteSocket form(MainForm());
  if (!form.Execute(p)) return false;
  x = p.x;
  y = p.y;
  z = p.z;
  a = p.a;
  return true;
}
