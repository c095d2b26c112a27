#include "loader/splash.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <xcb/xcb.h>

TSplash::TSplash(QImage picture, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      picture_(std::move(picture)) {
  setObjectName(QStringLiteral("pulseloader_belmora"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const TSplashRect r = SplashPlacement(area.width(), area.height(), picture_.width(), picture_.height());
  setGeometry(area.x() + r.x, area.y() + r.y, r.width, r.height);
  ticks_.Reset();
  timer_ = new QTimer(this);
  timer_->setInterval(TSplashTicks::kIntervalMs);
  connect(timer_, &QTimer::timeout, this, &TSplash::TimerTick);
  timer_->start();
}

void TSplash::TimerTick() {
  raise();
  // Nothing else makes the splash talk to the display while it stands still:
  // without a window manager to answer, the raise would wait in the
  // connection's buffer and the windows shown since stay over it.
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
      xcb_flush(x11->connection());
  if (!ticks_.Tick()) return;
  timer_->stop();
  ending_ = true;
  close();
  emit finished();
}

void TSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!picture_.isNull()) p.drawImage(0, 0, picture_);
}

void TSplash::closeEvent(QCloseEvent* event) {
  // The user cannot close it before its time.
  if (ending_)
    event->accept();
  else
    event->ignore();
}

QImage SplashPicture() {
  QImage img(320, 160, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // A work piece with a contour being cut.
  p.fillRect(QRect(0, 0, 320, 6), QColor(0, 0, 192));
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(QColor(235, 238, 245));
  p.drawRect(QRectF(200.5, 40.5, 100, 80));
  p.setPen(QPen(QColor(220, 0, 0), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(215, 55, 70, 50), 10, 10);
  p.setPen(QPen(Qt::black, 1));
  p.drawEllipse(QPointF(250, 80), 8, 8);
  QFont f = p.font();
  f.setPixelSize(34);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(30, 30, 30));
  p.drawText(QRect(20, 45, 180, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kelvane"));
  f.setPixelSize(12);
  f.setBold(false);
  p.setFont(f);
  p.setPen(QColor(90, 90, 90));
  p.drawText(QRect(22, 92, 180, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("起動しています..."));
  return img;
}
