// viewgeom - the geometry of the drawing view: zoom steps, the transform
// between drawing millimetres and view pixels, ruler ticks, arrowheads, row
// colours and arc tessellation. Plain code; the painter and the tests share it.
//
// Pixels are whole numbers cut toward zero, as the view has always placed
// them, but they are computed in double: far items at a fine zoom lie beyond
// the 32-bit range, so conversions to int saturate and the painter clips
// lines to the view before they reach a canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorin/model/utils.h"

inline constexpr int kZoomCount = 54;
inline constexpr int kZoomStartIndex = 30;  // 0.4 mm per pixel

// Step i × 9 + j = (j + 1) × 0.0001 × 10^i mm per pixel; index clamped to 0..53.
double ZoomStep(int index);
int ClampZoomIndex(int index);
// "0.0000" text of a step, as the zoom box lists it.
std::string ZoomStepText(int index);

struct TViewTransform {
  double ox = 0.0, oy = 0.0;  // drawing point at the lower-left corner (mm)
  double scale = 0.4;         // mm per pixel
  int width = 0, height = 0;  // paint box (pixels)

  // trunc((x - ox) / scale) and H - trunc((y - oy) / scale), unclipped.
  double PxX(double x) const { return __builtin_trunc((x - ox) / scale); }
  double PxY(double y) const { return height - __builtin_trunc((y - oy) / scale); }
  // The same, saturated to int.
  int PixelX(double x) const { return TruncToInt32(PxX(x)); }
  int PixelY(double y) const { return TruncToInt32(PxY(y)); }
  // Back: px × scale + ox and (H - py) × scale + oy.
  double WorldX(double px) const { return px * scale + ox; }
  double WorldY(double py) const { return (height - py) * scale + oy; }
};

// New origin that keeps the drawing point under pixel (px, py) — py measured
// from the bottom — in place when the scale changes.
void ZoomAbout(double& ox, double& oy, double oldscale, double newscale, double px, double py);

struct TRulerTick {
  double value;   // mm
  int offset;     // pixels from the origin's edge (trunc((value - origin) / scale))
  bool major;     // every tenth, from the first: long and labelled
  std::string label;
};

// The major step and its label decimals for a scale (from scale × 64).
void RulerStep(double scale, double& major, int& decimals);
// The ticks from the first one up to the ruler's length.
std::vector<TRulerTick> RulerTicks(double origin, double scale, int length);

struct TPxPoint {
  double x, y;
};

// The two base corners of an arrowhead whose tip is at `tip`, for the
// direction of travel (dx, dy) in pixels: 5 pixels back along the travel,
// then 5 pixels at 30 degrees to either side of the backward direction.
void ArrowheadCorners(TPxPoint tip, double dx, double dy, TPxPoint& left, TPxPoint& right);

inline constexpr TColor kColourRed = 0x0000FF;
inline constexpr TColor kColourBlue = 0xFF0000;
inline constexpr TColor kColourGreen = 0x00FF00;
inline constexpr TColor kColourBlack = 0x000000;
inline constexpr TColor kColourWhite = 0xFFFFFF;
inline constexpr TColor kColourFrame = 0xC00000;
inline constexpr TColor kColourHatch = 0xF0F0F0;
inline constexpr TColor kColourLightGrey = 0xC0C0C0;
inline constexpr TColor kColourLightRed = 0xF0F0FF;

// Colour of element e of cut-order position n. currentrow -1: none;
// currentline: the element being cut; selected and active of the row's item.
TColor RowColour(int n, int e, int currentrow, int currentline, bool selected, bool active);

// Points of an arc about (cx, cy) of radius r from angle a0 (radians) over
// sweep (radians, negative clockwise), in steps of one degree, the last point
// exactly the end. Appends to out (the start point too).
void TessellateArc(double cx, double cy, double r, double a0, double sweep,
                   std::vector<TPxPoint>& out);

// The same points, but only every k-th degree (and the exact end), where k
// whole degrees still keep each chord within a tenth of a pixel of the arc for a
// radius of rpx pixels: points a view cannot tell apart are not made.
void TessellateArcForView(double cx, double cy, double r, double a0, double sweep, double rpx,
                          std::vector<TPxPoint>& out);
// The same from the start point's offset from the centre (vx, vy), with no
// trigonometry of the arc's own angles; the caller appends the exact end.
void TessellateArcBodyForView(double cx, double cy, double vx, double vy, double sweep, double rpx,
                              std::vector<TPxPoint>& out);
