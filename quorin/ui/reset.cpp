// reset - the worker's one message shows the outcome and the close button.
#include "quorin/ui/reset.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "quorin/ui/formhost.h"

namespace {

constexpr int kCaptionHeight = 20;  // px, inside the 1 px border

}  // namespace

TForm_Reset::TForm_Reset(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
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

void TForm_Reset::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // A window manager may still iconify it from its own menu, and with it
  // the main window it belongs to: the program would vanish until the
  // reset ends. It comes back at once.
  if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    QTimer::singleShot(0, this, [this] {
      setWindowState(windowState() & ~Qt::WindowMinimized);
      raise();
      activateWindow();
    });
  }
}

QRect TForm_Reset::CaptionRect() const { return QRect(1, 1, width() - 2, kCaptionHeight); }

void TForm_Reset::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  QPainter p(this);
  const QRect cap = CaptionRect();
  p.fillRect(cap, palette().color(QPalette::Active, QPalette::Highlight));
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
  p.drawText(cap.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
  p.setPen(palette().color(QPalette::Shadow));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TForm_Reset::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && CaptionRect().contains(e->position().toPoint())) {
    dragging_ = true;
    drag_offset_ = e->globalPosition().toPoint() - pos();
    return;
  }
  QDialog::mousePressEvent(e);
}

void TForm_Reset::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_ && (e->buttons() & Qt::LeftButton)) {
    move(e->globalPosition().toPoint() - drag_offset_);
    return;
  }
  QDialog::mouseMoveEvent(e);
}

void TForm_Reset::mouseReleaseEvent(QMouseEvent* e) {
  if (dragging_ && e->button() == Qt::LeftButton) {
    dragging_ = false;
    return;
  }
  QDialog::mouseReleaseEvent(e);
}
