/*
 * Paints the background of the work view and the two rulers beside it. PaintView hatches the whole
 * view first and then lays the white, framed work range over it, so hatching remains only outside
 * the range. Both rulers get their ticks from RulerTicks and shift them to their own origin; major
 * ticks are longer and carry the label.
 */
#include "quorin/ui/viewpaint.h"

#include <algorithm>
#include <cmath>

#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfitem.h"
#include "quorin/model/polyitem.h"

namespace {

// ---- background ---------------------------------------------------------------------

void PaintBackground(const TViewModel& m, TViewCanvas& c) {
  c.HatchAll(m.t.width, m.t.height, kColourWhite, kColourHatch);
  const double xs[4] = {m.range[0], m.range[1], m.range[1], m.range[0]};
  const double ys[4] = {m.range[2], m.range[2], m.range[3], m.range[3]};
  TPxPoint pts[5];
  for (int i = 0; i < 4; ++i) {
    double x = xs[i] + m.originx, y = ys[i] + m.originy;
    // A job may be rotated, so each corner is turned by itself and the range is drawn as a
    // polygon, not as an upright rectangle.
    if (m.job) m.job->rotation.RotateBack(x, y, x, y);
    pts[i] = {m.t.PxX(x), m.t.PxY(y)};
  }
  pts[4] = pts[0];
  c.FillPolygon(pts, 4, kColourWhite);
  c.Polyline(pts, 5, kColourFrame, 1, false);
}

}  // namespace

void PaintView(const TViewModel& m, TViewCanvas& c) { PaintBackground(m, c); }

void PaintRulerH(const TViewTransform& t, int width, int height, int vrulerwidth, TRulerCanvas& c) {
  c.Fill(width, height, kColourWhite);
  c.Line(0, 0, width, 0, kColourBlack);
  c.Line(vrulerwidth, 0, vrulerwidth, height, kColourBlack);
  for (const TRulerTick& k : RulerTicks(t.ox, t.scale, width - vrulerwidth)) {
    const int x = k.offset + vrulerwidth;
    c.Line(x, 0, x, k.major ? 10 : 5, kColourBlack);
    if (k.major) c.Label(x, 10, k.label, false);
  }
}

void PaintRulerV(const TViewTransform& t, int width, int height, TRulerCanvas& c) {
  c.Fill(width, height, kColourWhite);
  c.Line(width - 1, 0, width - 1, height, kColourBlack);
  for (const TRulerTick& k : RulerTicks(t.oy, t.scale, t.height)) {
    // Offsets count up from the bottom while pixels count down: with t.height 400, offset 30 lands
    // on y 370.
    const int y = t.height - k.offset;
    c.Line(width - 1, y, width - 1 - (k.major ? 10 : 5), y, kColourBlack);
    if (k.major) c.Label(width - 12, y, k.label, true);
  }
}
