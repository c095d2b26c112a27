#include "quorin/ui/qtcanvas.h"

#include <QPainterPath>
#include <QImage>
#include <map>

QColor ToQColor(TColor c) { return QColor(ColorR(c), ColorG(c), ColorB(c)); }

void TQtViewCanvas::HatchAll(int width, int height, TColor back, TColor hatch) {
  p_.fillRect(QRect(0, 0, width, height), ToQColor(back));
  QBrush b(ToQColor(hatch), Qt::DiagCrossPattern);
  p_.fillRect(QRect(0, 0, width, height), b);
  penset_ = false;
}

void TQtViewCanvas::FillPolygon(const TPxPoint* pts, int n, TColor fill) {
  buf_.clear();
  for (int i = 0; i < n; ++i) buf_.emplace_back(pts[i].x, pts[i].y);
  p_.setPen(Qt::NoPen);
  p_.setBrush(ToQColor(fill));
  p_.drawPolygon(buf_.data(), n);
  p_.setBrush(Qt::NoBrush);
  penset_ = false;
}

void TQtViewCanvas::UsePen(TColor colour, int width, bool dashed) {
  if (penset_ && colour == pencolour_ && width == penwidth_ && dashed == pendashed_) return;
  QPen pen(ToQColor(colour), width, dashed ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap,
           Qt::RoundJoin);
  p_.setPen(pen);
  penset_ = true;
  pencolour_ = colour, penwidth_ = width, pendashed_ = dashed;
}

void TQtViewCanvas::Polyline(const TPxPoint* pts, int n, TColor colour, int width, bool dashed) {
  UsePen(colour, width, dashed);
  buf_.clear();
  for (int i = 0; i < n; ++i) buf_.emplace_back(pts[i].x, pts[i].y);
  p_.drawPolyline(buf_.data(), n);
}

void TQtViewCanvas::Circle(TPxPoint centre, double radius, TColor colour, int width, bool filled) {
  if (filled) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(ToQColor(colour));
    p_.drawEllipse(QPointF(centre.x, centre.y), radius, radius);
    p_.setBrush(Qt::NoBrush);
    penset_ = false;
  } else {
    UsePen(colour, width, false);
    p_.drawEllipse(QPointF(centre.x, centre.y), radius, radius);
  }
}

void TQtViewCanvas::Text(TPxPoint at, const std::string& text, TColor colour) {
  penset_ = false;
  p_.setPen(ToQColor(colour));
  // The point is the text's top-left corner, as the view has always placed it.
  const QFontMetrics fm = p_.fontMetrics();
  p_.drawText(QPointF(at.x, at.y + fm.ascent()), QString::fromStdString(text));
}

void TQtViewCanvas::Image(int index, TPxPoint at) {
  p_.drawImage(QPointF(at.x, at.y), MainImage(index));
}

void TQtRulerCanvas::Fill(int width, int height, TColor colour) {
  p_.fillRect(QRect(0, 0, width, height), ToQColor(colour));
}

void TQtRulerCanvas::Line(int x1, int y1, int x2, int y2, TColor colour) {
  p_.setPen(ToQColor(colour));
  p_.drawLine(x1, y1, x2, y2);
}

void TQtRulerCanvas::Label(int x, int y, const std::string& text, bool vertical) {
  const QString s = QString::fromStdString(text);
  const QFontMetrics fm = p_.fontMetrics();
  const int w = fm.horizontalAdvance(s);
  p_.setPen(Qt::black);
  if (!vertical) {
    p_.drawText(x - w / 2, y + fm.ascent() - 2, s);
    return;
  }
  p_.save();
  p_.translate(x, y);
  p_.rotate(-90);
  p_.drawText(-w / 2, -1, s);
  p_.restore();
}

// ---- image list -------------------------------------------------------------------------

namespace {

constexpr int kGlyph = 20;

QImage Glyph(int index) {
  QImage pm(kGlyph, kGlyph, QImage::Format_ARGB32_Premultiplied);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 40, 40);
  const QColor folder(230, 190, 80);
  auto arrow = [&p](QPointF a, QPointF b, const QColor& col) {
    p.setPen(QPen(col, 2));
    p.drawLine(a, b);
    QLineF l(b, a);
    QLineF h1 = l, h2 = l;
    h1.setLength(5), h2.setLength(5);
    h1.setAngle(l.angle() + 35), h2.setAngle(l.angle() - 35);
    p.drawLine(h1), p.drawLine(h2);
  };
  switch (index) {
    case 0: {  // tap: a screw
      p.setPen(QPen(ink, 1.2));
      p.setBrush(QColor(200, 200, 210));
      p.drawRect(QRectF(7, 2, 6, 5));
      p.drawLine(QPointF(8, 7), QPointF(8, 17));
      p.drawLine(QPointF(12, 7), QPointF(12, 17));
      for (int y = 8; y < 17; y += 3) p.drawLine(QPointF(8, y + 2), QPointF(12, y));
      break;
    }
    case 1: {  // import: a drawing sheet with an arrow into it
      p.setPen(QPen(ink, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6.5, 2.5, 11, 15));
      p.setPen(QPen(QColor(0, 0, 200), 1));
      p.drawEllipse(QPointF(12, 8), 3, 3);
      p.drawLine(QPointF(9, 14), QPointF(16, 14));
      arrow(QPointF(1, 10), QPointF(8, 10), QColor(0, 140, 0));
      break;
    }
    case 2: {  // convert: drawing to path
      p.setPen(QPen(QColor(0, 0, 200), 1.5));
      p.drawRect(QRectF(2.5, 2.5, 7, 7));
      p.setPen(QPen(QColor(200, 0, 0), 1.5));
      p.drawRect(QRectF(10.5, 10.5, 7, 7));
      arrow(QPointF(8, 12), QPointF(12, 8), ink);
      break;
    }
    case 3: {  // open: a folder
      p.setPen(QPen(ink, 1));
      p.setBrush(folder);
      p.drawRect(QRectF(2.5, 6.5, 15, 10));
      p.drawRect(QRectF(2.5, 4.5, 6, 2));
      break;
    }
    case 4: {  // save: a disk
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(60, 90, 160));
      p.drawRect(QRectF(2.5, 2.5, 15, 15));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(5.5, 2.5, 9, 6));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(5.5, 11.5, 9, 6));
      break;
    }
    case 5: {  // cut: start
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 150, 0));
      const QPointF tri[3] = {{5, 3}, {17, 10}, {5, 17}};
      p.drawPolygon(tri, 3);
      break;
    }
    case 6:  // stop
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(200, 0, 0));
      p.drawRect(QRectF(4, 4, 12, 12));
      break;
    case 7:  // pause / resume
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(210, 150, 0));
      p.drawRect(QRectF(4, 4, 4, 12));
      p.drawRect(QRectF(12, 4, 4, 12));
      break;
    case 8: {  // remote: the pendant's short name
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(235, 235, 235));
      p.drawRoundedRect(QRectF(1.5, 3.5, 17, 13), 2, 2);
      QFont f = p.font();
      f.setPixelSize(10);
      p.setFont(f);
      p.drawText(QRectF(1, 3, 18, 14), Qt::AlignCenter, QString::fromUtf8("ﾘﾓ"));
      break;
    }
    case 9: {  // slot: a slitting saw
      p.setPen(QPen(ink, 1.2));
      p.setBrush(QColor(200, 200, 210));
      p.drawEllipse(QPointF(10, 10), 7, 7);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(10, 10), 2, 2);
      for (int k = 0; k < 8; ++k) {
        QLineF l(QPointF(10, 10), QPointF(18, 10));
        l.setAngle(k * 45.0);
        l.setLength(9);
        p.drawPoint(l.p2());
      }
      break;
    }
    case 10: {  // origin correction: a cross hair
      p.setPen(QPen(QColor(200, 0, 0), 1.5));
      p.drawEllipse(QPointF(10, 10), 5, 5);
      p.drawLine(QPointF(10, 1), QPointF(10, 19));
      p.drawLine(QPointF(1, 10), QPointF(19, 10));
      break;
    }
    case 11: {  // angle correction
      p.setPen(QPen(ink, 1.5));
      p.drawLine(QPointF(3, 17), QPointF(18, 17));
      p.drawLine(QPointF(3, 17), QPointF(16, 5));
      p.setPen(QPen(QColor(200, 0, 0), 1.5));
      p.drawArc(QRectF(-5, 9, 16, 16), 0, 42 * 16);
      break;
    }
    case 12: {  // preview: a magnifier
      p.setPen(QPen(ink, 2));
      p.drawEllipse(QPointF(8, 8), 5, 5);
      p.drawLine(QPointF(12, 12), QPointF(18, 18));
      break;
    }
    case 13: case 14: case 15: case 16: {  // list moves
      const QColor c(30, 80, 180);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      const bool up = index == 13 || index == 14;
      const QPointF triup[3] = {{10, 4}, {17, 13}, {3, 13}};
      const QPointF tridn[3] = {{10, 16}, {17, 7}, {3, 7}};
      p.drawPolygon(up ? triup : tridn, 3);
      if (index == 13) p.drawRect(QRectF(3, 2, 14, 2));
      if (index == 16) p.drawRect(QRectF(3, 16, 14, 2));
      break;
    }
    default:
      break;
  }
  return pm;
}

}  // namespace

QImage MainImage(int index) {
  // Images, not pixmaps: they may outlive the application object.
  static std::map<int, QImage> cache;
  auto it = cache.find(index);
  if (it == cache.end()) it = cache.emplace(index, Glyph(index)).first;
  return it->second;
}
