// viewpaint - what the drawing view shows, as a list of drawing calls on a
// canvas: the background with the work area, the drawing before conversion,
// the job after it, and the two rulers.
//
// The producer is plain code; a QPainter canvas paints the window and a
// recorder lets tests see every call. Items and elements whose bounds lie
// outside the view are skipped before anything is tessellated, and every
// line is clipped to the view, so far items at a fine zoom cost nothing and
// never reach the canvas with coordinates it cannot take.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quorin/app/viewgeom.h"
#include "quorin/model/utils.h"
#include "trazel/trazel.h"

class TCUTORDER;
class TDXFITEMS;
class TPOLYITEMS;

class TViewCanvas {
 public:
  virtual ~TViewCanvas() = default;
  // The whole view: the diagonal cross hatch in `hatch` on `back`.
  virtual void HatchAll(int width, int height, TColor back, TColor hatch) = 0;
  // A filled polygon without outline.
  virtual void FillPolygon(const TPxPoint* pts, int n, TColor fill) = 0;
  // A polyline (n >= 2); dashed lines for the leader lines.
  virtual void Polyline(const TPxPoint* pts, int n, TColor colour, int width, bool dashed) = 0;
  // A circle's outline, or filled with the outline colour.
  virtual void Circle(TPxPoint centre, double radius, TColor colour, int width, bool filled) = 0;
  virtual void Text(TPxPoint at, const std::string& text, TColor colour) = 0;
  // Image n of the main window's image list with its top-left corner at `at`.
  virtual void Image(int index, TPxPoint at) = 0;
};

// Images of the main window's image list the view uses.
inline constexpr int kImageTap = 0;
inline constexpr int kImageSlot = 9;

// View pixels [x0, x1) x [y0, y1).
struct TPxRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};
TPxRect UniteRects(const TPxRect& a, const TPxRect& b);

struct TViewModel {
  TViewTransform t;
  bool full = false;  // the full view: area-cut hatch and every slope pass

  // A partial repaint: only what can reach these pixels is produced, and the
  // canvas is clipped to them. Empty: the whole view.
  TPxRect only;

  // Background.
  double originx = 0, originy = 0;  // machine origin on the drawing (the drawing offset)
  std::array<double, 8> range{0, 100, 0, 100, 0, 0, 0, 0};
  bool mirror = false;  // the cut is mirrored: the range flips about the origin (workarea)

  // Drawing (before conversion).
  const TDXFITEMS* drawing = nullptr;
  bool drawinghidden = true;
  bool pcb = false;  // a PCB import: drawing items are filled

  // A PCB import's copper pattern (micrometres), under the drawing or the
  // job; grown by the pattern tool width (mm, 0 when not known) in light red.
  std::vector<PCBITEMREC> pattern;
  double patterntoolwidth = 0;

  // Job (after conversion).
  TPOLYITEMS* job = nullptr;  // slope passes are built on the item's cache
  const TCUTORDER* order = nullptr;
  bool hasjob = false;
  bool jobhidden = true;
  int currentrow = -1;
  int currentline = -1;

  // Leader lines (the Alt key in the view): for each visible figure-list row
  // whose item is selected or current, the row's middle (view pixels) and the
  // job item.
  bool leaderlines = false;
  struct LeaderRow {
    int y;
    int item;
  };
  std::vector<LeaderRow> leaderrows;
};

void PaintView(const TViewModel& model, TViewCanvas& canvas);

// The view pixels that cut-order position `row` may draw on (its contour,
// paths and marks), within the view; empty when it draws nothing. A change
// of the cut progress repaints only these pixels of the old and the new row.
TPxRect ViewRowReach(const TViewModel& model, int row);

// What a ruler draws, for one ruler canvas.
class TRulerCanvas {
 public:
  virtual ~TRulerCanvas() = default;
  virtual void Fill(int width, int height, TColor colour) = 0;
  virtual void Line(int x1, int y1, int x2, int y2, TColor colour) = 0;
  // Label centred on `along` (horizontal ruler: under the tick at y; vertical:
  // turned by 90 degrees, centred on the tick).
  virtual void Label(int x, int y, const std::string& text, bool vertical) = 0;
};

// The horizontal ruler, its ticks shifted right by the vertical ruler's width.
void PaintRulerH(const TViewTransform& t, int width, int height, int vrulerwidth, TRulerCanvas& c);
// The vertical ruler beside a view of height t.height.
void PaintRulerV(const TViewTransform& t, int width, int height, TRulerCanvas& c);
