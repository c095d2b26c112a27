// qtcanvas - the view's canvases on a QPainter.
#pragma once

#include <QPainter>
#include <array>

#include "quorin/app/viewpaint.h"

QColor ToQColor(TColor c);

// Primitives of one colour are gathered and drawn in a few calls when the
// colour changes (or before text, images and large polygons): the view hands
// over tens of thousands of small lines, arrowheads and circles, and within
// one colour their order cannot change the picture.
class TQtViewCanvas final : public TViewCanvas {
 public:
  // With a clip, only the pixels inside it change, each as without it.
  explicit TQtViewCanvas(QPainter& p, const QRect& clip = QRect());
  ~TQtViewCanvas() override { Flush(); }
  void HatchAll(int width, int height, TColor back, TColor hatch) override;
  void FillPolygon(const TPxPoint* pts, int n, TColor fill) override;
  void Polyline(const TPxPoint* pts, int n, TColor colour, int width, bool dashed) override;
  void Circle(TPxPoint centre, double radius, TColor colour, int width, bool filled) override;
  void Text(TPxPoint at, const std::string& text, TColor colour) override;
  void Image(int index, TPxPoint at) override;
  // Draws what is gathered.
  void Flush();

 private:
  void Use(TColor colour);
  // One-pixel lines straight into a 32-bit image (Bresenham, ends included).
  void DirectLines(const std::vector<QLineF>& lines, QRgb rgb);
  // Triangles likewise: the pixels whose centres lie inside.
  void DirectTriangles(const std::vector<QPointF>& corners, QRgb rgb);
  QPainter& p_;
  QImage* image_ = nullptr;  // the painter's image, when lines may go into it directly
  QRect bounds_;            // the pixels direct writes may change
  bool pending_ = false;
  TColor colour_ = 0;
  std::array<std::vector<QLineF>, 4> lines_;  // by pen width 1..3 (0: dashed)
  std::vector<QPointF> triangles_;            // three points each
  struct Ring {
    QPointF centre;
    double radius;
    int width;
    bool filled;
  };
  std::vector<Ring> rings_;
  std::vector<QPointF> buf_;
};

class TQtRulerCanvas final : public TRulerCanvas {
 public:
  explicit TQtRulerCanvas(QPainter& p) : p_(p) {}
  void Fill(int width, int height, TColor colour) override;
  void Line(int x1, int y1, int x2, int y2, TColor colour) override;
  void Label(int x, int y, const std::string& text, bool vertical) override;

 private:
  QPainter& p_;
};

// The main window's image list: glyphs of the tool buttons and the view's
// marks (0 tap, 9 slot).
QImage MainImage(int index);

// The program's icon (32 x 32), for the windows and the about box.
QImage ProgramImage();
