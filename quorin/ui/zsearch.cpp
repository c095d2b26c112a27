// zsearch - the window reacts to the worker's messages by the table in
// quorin/app/promptrules.
#include "quorin/ui/zsearch.h"

#include <QCloseEvent>

#include "quorin/app/promptrules.h"
#include "quorin/import/dxfread.h"
#include "quorin/machining/postedum.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/remotesocket.h"
#include "ui_TForm_SearchZ.h"

namespace {

// Far beyond any screen.
constexpr QPoint kOutOfSight(-32000, -32000);

}  // namespace

TForm_SearchZ::TForm_SearchZ(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TForm_SearchZ>()),
      rx_(this, [this](const plat::PostedMessage& m) { OnNotify(m); }) {
  ui_->setupUi(this);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &TForm_SearchZ::Button_CancelClick);
  connect(ui_->Button_Ok, &QPushButton::clicked, this, &TForm_SearchZ::Button_OkClick);
}

TForm_SearchZ::~TForm_SearchZ() = default;

bool TForm_SearchZ::Execute() {
  CenterOverMainForm(this);
  offset_text_ = QString::fromStdString(FormatMm(Offset));
  ui_->Label_Info->setText(QString::fromUtf8("原点を探しています。"));
  ui_->Button_Cancel->setVisible(true);
  ui_->Button_Cancel->setEnabled(true);
  ui_->Button_Ok->setVisible(false);
  thread_ = std::make_unique<TZSearchThread>(rx_.handle(), SkipPendant);
  done_ = false;
  ended_ = false;
  thread_->Start();
  int r;
  {
    THotKeyOwnerScope keys(this, 1);
    r = exec();
  }
  const bool ok = r == QDialog::Accepted && done_;
  if (ok) {
    DetectedZ = thread_->ContactZ();
    Result = DetectedZ + StrToFloatChecked(offset_text_.toStdString());
  }
  SkipPendant = false;
  thread_->Wait();
  thread_.reset();
  // The readout is fed only by a running cut; the search moved the machine
  // too (part way also when it failed or was cancelled).
  if (TForm_Main* f = MainWindow()) f->ReadAndShowPosition();
  return ok;
}

void TForm_SearchZ::OnNotify(const plat::PostedMessage& m) {
  if (m.message != WM_NOTIFY_READER) return;
  const TZSearchView v = ZSearchViewOf(m.wparam, m.lparam);
  if (m.wparam <= 1 || m.wparam >= 5) ended_ = true;
  if (m.wparam == 4) {
    // The tool stands on the sensor now, on its way back.
    if (TForm_Main* f = MainWindow()) f->ShowMachineAt(f->PosX, f->PosY, PostedUmToMm(m.lparam));
  }
  if (v.Pendant) {
    ui_->Label_Info->setText(QString::fromStdString(v.Text));
    PendantStep();
    return;
  }
  if (!v.Text.empty()) ui_->Label_Info->setText(QString::fromStdString(v.Text));
  ui_->Button_Cancel->setVisible(v.CancelVisible);
  if (v.CancelVisible) ui_->Button_Cancel->setEnabled(true);
  ui_->Button_Ok->setVisible(v.OkVisible);
  if (v.Ends == TZSearchView::EndOk) {
    done_ = true;
    done(QDialog::Accepted);
  } else if (v.Ends == TZSearchView::EndCancel) {
    done_ = false;
    done(QDialog::Rejected);
  }
}

void TForm_SearchZ::PendantStep() {
  ui_->Button_Cancel->hide();
  ui_->Button_Ok->hide();
  // Moved away: hiding a dialog would end its modal loop, and transparency
  // needs a compositing window manager.
  const QPoint sight = pos();
  move(kOutOfSight);
  TRemote remote;
  remote.Prompt = "センサ上へ移動してください";
  remote.Mode = 9;
  remote.Value = 1;
  if (!remote.Execute()) thread_->Cancel();
  thread_->Resume();
  move(sight);
  ui_->Button_Cancel->show();
  ui_->Button_Cancel->setEnabled(true);
  raise();
  activateWindow();
}

void TForm_SearchZ::Button_CancelClick() {
  // Also after an error, when the worker has ended: the button only greys,
  // and the close box ends the window.
  if (thread_) thread_->Cancel();
  ui_->Button_Cancel->setEnabled(false);
}

void TForm_SearchZ::Button_OkClick() {
  if (done_) done(QDialog::Accepted);
}

std::intptr_t TForm_SearchZ::HotKeyHandler(std::uintptr_t wParam, std::intptr_t) {
  if (wParam == 0 && ui_->Button_Cancel->isVisible() && ui_->Button_Cancel->isEnabled())
    ui_->Button_Cancel->click();
  return 0;
}

void TForm_SearchZ::closeEvent(QCloseEvent* e) {
  // While the worker runs, closing asks it to stop; its last message ends the window.
  if (ended_) {
    QDialog::closeEvent(e);
    return;
  }
  e->ignore();
  if (thread_) {
    thread_->Cancel();
    ui_->Button_Cancel->setEnabled(false);
  }
}

void TForm_SearchZ::reject() {
  if (ended_)
    QDialog::reject();
  else if (thread_)
    Button_CancelClick();
}

bool RunZSearch(double offset, bool skip_pendant, double& z) {
  TForm_SearchZ form(MainForm());
  form.Offset = offset;
  form.SkipPendant = skip_pendant;
  if (!form.Execute()) return false;
  z = form.Result;
  return true;
}
