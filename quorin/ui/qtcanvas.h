// qtcanvas - the view's canvases on a QPainter.
#pragma once

#include <QPainter>
#include <array>

#include "quorin/ui/viewpaint.h"

QColor ToQColor(TColor c);

class TQtViewCanvas final : public TViewCanvas {
 public:
  explicit TQtViewCanvas(QPainter& p) : p_(p) {}
  void HatchAll(int width, int height, TColor back, TColor hatch) override;
  void FillPolygon(const TPxPoint* pts, int n, TColor fill) override;
  void Polyline(const TPxPoint* pts, int n, TColor colour, int width, bool dashed) override;
  void Circle(TPxPoint centre, double radius, TColor colour, int width, bool filled) override;
  void Text(TPxPoint at, const std::string& text, TColor colour) override;
  void Image(int index, TPxPoint at) override;

 private:
  void UsePen(TColor colour, int width, bool dashed);
  QPainter& p_;
  std::vector<QPointF> buf_;
  bool penset_ = false;
  TColor pencolour_ = 0;
  int penwidth_ = 0;
  bool pendashed_ = false;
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
