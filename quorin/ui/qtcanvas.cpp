/*
 * Gathers the view's primitives by colour and draws them in batches, either straight into a 32-bit
 * image or through the painter; it also draws rulers, tool glyphs and the program's icon. Use
 * opens or continues a batch, and Flush empties it in a fixed order: lines, triangles, then rings.
 * Calls that paint at once, such as Text and Image, flush first so that earlier primitives stay
 * beneath them. The painter and its image are borrowed and must outlive the canvas, whose
 * destructor draws whatever is left.
 */
#include "quorin/ui/qtcanvas.h"

#include <QPainterPath>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>

#include "quorin/model/polypoint.h"

namespace {
// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, so pixel spacing stays even
// across the origin.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }
}  // namespace

QColor ToQColor(TColor c) { return QColor(ColorR(c), ColorG(c), ColorB(c)); }

TQtViewCanvas::TQtViewCanvas(QPainter& p, const QRect& clip) : p_(p) {
  // The raster engine draws at once, so lines written into the image between
  // its calls keep their order. Anything else (a transform, a clip of the
  // caller's, another device) goes through the painter.
  QPaintDevice* d = p.device();
  if (d && d->devType() == QInternal::Image && p.transform().isIdentity() && !p.hasClipping()) {
    auto* img = static_cast<QImage*>(d);
    // In both formats a pixel is one 32-bit QRgb, and with full alpha the premultiplied value
    // equals the plain one, so a colour can be stored as it is.
    if (img->format() == QImage::Format_RGB32 || img->format() == QImage::Format_ARGB32_Premultiplied) {
      image_ = img;
      bounds_ = img->rect();
    }
  }
  // Our own clip: the painter's for what it draws, the same bounds for what
  // is written directly, so a partial repaint matches a whole one pixel for pixel.
  if (clip.isValid()) {
    // Set only after the hasClipping test above; set earlier, our own clip would rule out direct
    // drawing.
    p_.setClipRect(clip);
    bounds_ = bounds_.intersected(clip);
  }
}

void TQtViewCanvas::DirectLines(const std::vector<QLineF>& lines, QRgb rgb) {
  const int bx = bounds_.left(), by = bounds_.top();
  const unsigned w = static_cast<unsigned>(bounds_.width()), h = static_cast<unsigned>(bounds_.height());
  uchar* bits = image_->bits();
  const qsizetype stride = image_->bytesPerLine();
  auto plot = [&](int x, int y) {
    // One unsigned comparison tests both ends of an axis. With bx = 10 and w = 5, x = 14 gives 4
    // and passes, while x = 9 gives -1, which wraps to a huge number and fails. Empty bounds let
    // nothing through.
    if (static_cast<unsigned>(x - bx) < w && static_cast<unsigned>(y - by) < h)
      reinterpret_cast<QRgb*>(bits + y * stride)[x] = rgb;
  };
  for (const QLineF& l : lines) {
    // The view hands over clipped coordinates, so these fit an int.
    int x0 = Round(l.x1()), y0 = Round(l.y1());
    const int x1 = Round(l.x2()), y1 = Round(l.y2());
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // err decides which axis steps. From (0,0) to (3,1) it starts at 3 - 1 = 2, and the pixels are
    // (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
      plot(x0, y0);
      // Tested after plotting, so a line of no length still leaves one pixel.
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
}

// Fills row by row, between the long side and whichever short side is at that height. Needs image_
// to be set; Flush checks that.
void TQtViewCanvas::DirectTriangles(const std::vector<QPointF>& c, QRgb rgb) {
  const int left = bounds_.left(), top = bounds_.top(), right = bounds_.right(), bottom = bounds_.bottom();
  uchar* bits = image_->bits();
  const qsizetype stride = image_->bytesPerLine();
  for (std::size_t i = 0; i + 2 < c.size(); i += 3) {
    // Corners by height; the long side runs from the top to the bottom one.
    QPointF a = c[i], b = c[i + 1], d = c[i + 2];
    if (b.y() < a.y()) std::swap(a, b);
    if (d.y() < b.y()) std::swap(b, d);
    if (b.y() < a.y()) std::swap(a, b);
    const double ya = a.y(), yb = b.y(), yd = d.y();
    if (!(yd > ya)) continue;  // no height (or not a number)
    const double slong = (d.x() - a.x()) / (yd - ya);
    // With a flat top or bottom one short side has no height. Its slope becomes 0 instead of a
    // division by zero, and the row loop never depends on it.
    const double s1 = yb > ya ? (b.x() - a.x()) / (yb - ya) : 0.0;
    const double s2 = yd > yb ? (d.x() - b.x()) / (yd - yb) : 0.0;
    // A row counts when its centre y + 0.5 lies between the top and bottom corners. For ya = 2 and
    // yd = 5, row0 = ceil(1.5) = 2 and row1 = floor(4.5) = 4.
    const int row0 = std::max(top, static_cast<int>(std::ceil(ya - 0.5)));
    const int row1 = std::min(bottom, static_cast<int>(std::floor(yd - 0.5)));
    for (int y = row0; y <= row1; ++y) {
      const double yc = y + 0.5;
      const double xl0 = a.x() + (yc - ya) * slong;
      const double xs = yc < yb ? a.x() + (yc - ya) * s1 : b.x() + (yc - yb) * s2;
      const double xl = std::min(xl0, xs), xr = std::max(xl0, xs);
      // The same centre rule across the row. A sliver from 3.6 to 4.4 gives x0 = 4 and x1 = 3, so
      // the loop draws nothing there.
      const int x0 = std::max(left, static_cast<int>(std::ceil(xl - 0.5)));
      const int x1 = std::min(right, static_cast<int>(std::floor(xr - 0.5)));
      QRgb* line = reinterpret_cast<QRgb*>(bits + y * stride);
      for (int x = x0; x <= x1; ++x) line[x] = rgb;
    }
  }
}

// Must be called before anything is gathered: Flush paints with colour_, which still holds the old
// colour at that moment.
void TQtViewCanvas::Use(TColor colour) {
  if (pending_ && colour != colour_) Flush();
  colour_ = colour;
  pending_ = true;
}

void TQtViewCanvas::Flush() {
  if (!pending_) return;
  pending_ = false;
  const QColor c = ToQColor(colour_);
  for (int w = 0; w < 4; ++w) {
    std::vector<QLineF>& v = lines_[static_cast<std::size_t>(w)];
    if (v.empty()) continue;
    if (w == 1 && image_) {
      DirectLines(v, c.rgb() | 0xFF000000u);
      // Clearing keeps the vector's capacity, so the next batch of similar size needs no new
      // memory.
      v.clear();
      continue;
    }
    // Width 1 is the cosmetic pen: the rasteriser's fast path.
    QPen pen(c, w <= 1 ? 0 : w, w == 0 ? Qt::DashLine : Qt::SolidLine,
             w <= 1 ? Qt::FlatCap : Qt::RoundCap, Qt::RoundJoin);
    p_.setPen(pen);
    p_.drawLines(v.data(), static_cast<int>(v.size()));
    v.clear();
  }
  if (!triangles_.empty() && image_) {
    DirectTriangles(triangles_, c.rgb() | 0xFF000000u);
    triangles_.clear();
  }
  if (!triangles_.empty()) {
    // One path of all arrowheads: one pass of the rasteriser instead of one
    // call per triangle.
    QPainterPath path;
    // Under the default odd-even rule the area shared by two overlapping arrowheads would come out
    // as a hole.
    path.setFillRule(Qt::WindingFill);
    for (std::size_t i = 0; i + 2 < triangles_.size(); i += 3) {
      path.moveTo(triangles_[i]);
      path.lineTo(triangles_[i + 1]);
      path.lineTo(triangles_[i + 2]);
      path.closeSubpath();
    }
    p_.fillPath(path, c);
    triangles_.clear();
  }
  if (!rings_.empty()) {
    // No ring can want -1, so the first one sets pen and brush; after that they change only when
    // the wanted state does.
    int state = -1;  // 0 filled, else the pen width
    for (const Ring& r : rings_) {
      // An outline is raised to at least 1, so one of width 0 is not taken for the filled state.
      const int want = r.filled ? 0 : std::max(1, r.width);
      if (want != state) {
        state = want;
        p_.setPen(r.filled ? QPen(Qt::NoPen) : QPen(c, want <= 1 ? 0 : want));
        p_.setBrush(r.filled ? QBrush(c) : QBrush(Qt::NoBrush));
      }
      p_.drawEllipse(r.centre, r.radius, r.radius);
    }
    p_.setBrush(Qt::NoBrush);
    rings_.clear();
  }
}

// The cross pattern leaves the gaps between its lines unpainted, so the background is filled
// first.
void TQtViewCanvas::HatchAll(int width, int height, TColor back, TColor hatch) {
  Flush();
  p_.fillRect(QRect(0, 0, width, height), ToQColor(back));
  QBrush b(ToQColor(hatch), Qt::DiagCrossPattern);
  p_.fillRect(QRect(0, 0, width, height), b);
}

void TQtViewCanvas::FillPolygon(const TPxPoint* pts, int n, TColor fill) {
  // Three points join the colour's batch. Any other count is drawn at once, which needs the Flush
  // below to keep the order with what was gathered before.
  if (n == 3) {
    Use(fill);
    for (int i = 0; i < 3; ++i) triangles_.emplace_back(pts[i].x, pts[i].y);
    return;
  }
  Flush();
  buf_.clear();
  for (int i = 0; i < n; ++i) buf_.emplace_back(pts[i].x, pts[i].y);
  p_.setPen(Qt::NoPen);
  p_.setBrush(ToQColor(fill));
  p_.drawPolygon(buf_.data(), n);
  p_.setBrush(Qt::NoBrush);
}

void TQtViewCanvas::Polyline(const TPxPoint* pts, int n, TColor colour, int width, bool dashed) {
  Use(colour);
  // The clamp keeps the index inside lines_: width 0 goes to slot 1 and width 7 to slot 3. A
  // dashed line goes to slot 0 and its width is dropped.
  std::vector<QLineF>& v = lines_[static_cast<std::size_t>(dashed ? 0 : std::clamp(width, 1, 3))];
  // n points make n - 1 separate segments, and fewer than two make none.
  for (int i = 1; i < n; ++i) v.emplace_back(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
}

void TQtViewCanvas::Circle(TPxPoint centre, double radius, TColor colour, int width, bool filled) {
  Use(colour);
  // Written as !(radius > 0) so that a radius that is not a number also goes to the painter
  // instead of into the chord count.
  if (filled || radius > 64 || !(radius > 0)) {
    rings_.push_back({QPointF(centre.x, centre.y), radius, width, filled});
    return;
  }
  // A small outline is a polygon of chords about two pixels long, drawn with
  // the lines of its colour.
  const int n = std::clamp(static_cast<int>(std::ceil(radius * 3.2)), 8, 256);
  // Radius 10 gives 32 chords of about 1.96 pixels. Radius 1 is raised to 8 chords, and radius 64,
  // the largest to get here, needs 205.
  std::vector<QLineF>& v = lines_[static_cast<std::size_t>(std::clamp(width, 1, 3))];
  // Sine and cosine are taken once; each chord then turns the radius vector by the same step.
  const double step = 2 * kPi / n, cs = std::cos(step), sn = std::sin(step);
  double vx = radius, vy = 0;
  QPointF prev(centre.x + vx, centre.y);
  for (int i = 1; i <= n; ++i) {
    // Held in x because the next line still needs the old vx.
    const double x = vx * cs - vy * sn;
    vy = vx * sn + vy * cs;
    vx = x;
    // The last chord ends exactly on the starting point, so rounding errors gathered over n turns
    // cannot leave the circle open.
    const QPointF next = i == n ? QPointF(centre.x + radius, centre.y) : QPointF(centre.x + vx, centre.y + vy);
    v.emplace_back(prev, next);
    prev = next;
  }
}

void TQtViewCanvas::Text(TPxPoint at, const std::string& text, TColor colour) {
  Flush();
  p_.setPen(ToQColor(colour));
  // The point is the text's top-left corner, as the view has always placed it.
  const QFontMetrics fm = p_.fontMetrics();
  // drawText takes the baseline, so the ascent is added: a top at 100 with an ascent of 12 puts
  // the baseline at 112.
  p_.drawText(QPointF(at.x, at.y + fm.ascent()), QString::fromStdString(text));
}

void TQtViewCanvas::Image(int index, TPxPoint at) {
  Flush();
  p_.drawImage(QPointF(at.x, at.y), MainImage(index));
}

// Ruler calls are not gathered but painted in the order they come, so a Fill after the marks would
// cover them.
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
    // x is the middle of the label: a text 30 wide at x = 100 starts at 85.
    p_.drawText(x - w / 2, y + fm.ascent() - 2, s);
    return;
  }
  // Save and restore keep the shift and turn away from later marks. Turned by -90 degrees, the
  // text reads upwards, with its middle at y and its baseline one pixel left of x.
  p_.save();
  p_.translate(x, y);
  p_.rotate(-90);
  p_.drawText(-w / 2, -1, s);
  p_.restore();
}

// ---- image list -------------------------------------------------------------------------

namespace {

// The coordinates in Glyph are written for this size and do not scale with it.
constexpr int kGlyph = 20;

QImage Glyph(int index) {
  QImage pm(kGlyph, kGlyph, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so it must be cleared before anything is drawn over it.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 40, 40);
  const QColor folder(230, 190, 80);
  auto arrow = [&p](QPointF a, QPointF b, const QColor& col) {
    p.setPen(QPen(col, 2));
    p.drawLine(a, b);
    // Runs from the tip back to the tail, because setLength and setAngle keep the first point.
    // Both barbs therefore stay on the tip b, 35 degrees to either side of the shaft.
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
      // The .5 puts a one-pixel pen on whole pixels; on whole numbers antialiasing would spread it
      // over two.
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
        // The line only serves to find the tooth's place: its end lies 9 from the centre, just
        // outside the disk of radius 7, once every 45 degrees.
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
      // Angles are in sixteenths of a degree. The rectangle is centred on (3,17), where the two
      // lines meet, and 42 degrees comes close to the upper line's slope of about 42.7.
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
      // The outer pair, 13 and 16, get a bar at the arrow's tip; 14 and 15 are the plain arrows.
      if (index == 13) p.drawRect(QRectF(3, 2, 14, 2));
      if (index == 16) p.drawRect(QRectF(3, 16, 14, 2));
      break;
    }
    // An unknown index gives a fully transparent image of the usual size, not a null one.
    default:
      break;
  }
  return pm;
}

}  // namespace

// Drawn afresh on every call, unlike the glyphs of MainImage.
QImage ProgramImage() {
  // An end mill over a work piece.
  QImage pm(32, 32, QImage::Format_ARGB32_Premultiplied);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(QColor(120, 150, 190));
  p.drawRect(QRectF(2.5, 22.5, 27, 7));
  p.setBrush(QColor(200, 200, 205));
  p.drawRect(QRectF(11.5, 1.5, 9, 8));
  p.setBrush(QColor(230, 230, 235));
  p.drawRect(QRectF(13.5, 9.5, 5, 12));
  p.setPen(QPen(QColor(90, 90, 90), 1));
  for (int y = 11; y < 21; y += 3) p.drawLine(QPointF(13.5, y + 2), QPointF(18.5, y));
  p.setPen(QPen(QColor(200, 0, 0), 1.5));
  p.drawLine(QPointF(6, 22.5), QPointF(12, 22.5));
  return pm;
}

namespace {

}  // namespace

QImage MainImage(int index) {
  // Images, not pixmaps: they may outlive the application object.
  static std::map<int, QImage> cache;
  auto it = cache.find(index);
  // Each index is drawn once, blank ones for unknown indices included. Returned copies share the
  // cached pixels until someone changes them. No lock guards the map, so calls must not overlap
  // between threads.
  if (it == cache.end()) it = cache.emplace(index, Glyph(index)).first;
  return it->second;
}
