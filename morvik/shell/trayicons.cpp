// trayicons - each icon is drawn on a 32-unit grid and scaled, so the same
// shapes serve 16 px (the tray) and 48 px. The state is told by colour and
// by shape together: grey with a cross for no back end, blue with a pause
// sign for standing by, green with a play sign for running; an alarm adds a
// red warning corner, which stays legible at 16 px.
#include "morvik/shell/trayicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48};

void draw_state(QPainter& p, TrayIcon state) {
  const bool alarm = state == TrayIcon::StandbyAlarm || state == TrayIcon::RunAlarm;
  QColor body = QColor(0x80, 0x80, 0x80);
  if (state == TrayIcon::Standby || state == TrayIcon::StandbyAlarm) body = QColor(0x1f, 0x5f, 0xbf);
  if (state == TrayIcon::Run || state == TrayIcon::RunAlarm) body = QColor(0x1e, 0x9e, 0x3a);

  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);

  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  switch (state) {
    case TrayIcon::Disable: {
      p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9, 9), QPointF(23, 23));
      p.drawLine(QPointF(23, 9), QPointF(9, 23));
      break;
    }
    case TrayIcon::Standby:
    case TrayIcon::StandbyAlarm:
      p.drawRect(QRectF(8, 7, 6, 18));
      p.drawRect(QRectF(18, 7, 6, 18));
      break;
    case TrayIcon::Run:
    case TrayIcon::RunAlarm: {
      QPainterPath tri;
      tri.moveTo(9, 6);
      tri.lineTo(26, 16);
      tri.lineTo(9, 26);
      tri.closeSubpath();
      p.drawPath(tri);
      break;
    }
  }
  if (alarm) {
    QPainterPath warn;
    warn.moveTo(31, 13);
    warn.lineTo(31, 31);
    warn.lineTo(13, 31);
    warn.closeSubpath();
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.0));
    p.setBrush(QColor(0xe0, 0x10, 0x10));
    p.drawPath(warn);
    p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 20), QPointF(26, 25));
    p.drawPoint(QPointF(26, 28.5));
  }
}

void draw_app(QPainter& p) {
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5));
  p.setBrush(QColor(0x24, 0x34, 0x5c));
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  // An end mill over a work piece: shank, fluted cutter, the cut below.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd0, 0xd8, 0xe8));
  p.drawRect(QRectF(13, 4, 6, 7));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(12, 11, 8, 10));
  p.setPen(QPen(QColor(0x24, 0x34, 0x5c), 1.6));
  p.drawLine(QPointF(12, 14), QPointF(20, 12));
  p.drawLine(QPointF(12, 18), QPointF(20, 16));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf0, 0xa0, 0x30));
  p.drawRect(QRectF(5, 23, 22, 5));
  p.setBrush(QColor(0x24, 0x34, 0x5c));
  p.drawRect(QRectF(12, 23, 8, 2));
}

template <typename Draw>
QIcon paint_icon(Draw draw) {
  QIcon icon;
  for (int s : kSizes) {
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(s / 32.0, s / 32.0);
    draw(p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

QIcon TrayStateIcon(TrayIcon state) {
  return paint_icon([state](QPainter& p) { draw_state(p, state); });
}

QIcon EngineAppIcon() {
  return paint_icon([](QPainter& p) { draw_app(p); });
}
