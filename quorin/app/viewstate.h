// viewstate - where the drawing view looks and what the pointer does on it,
// without Qt.
//
// The view shows the drawing from `originx, originy` (the point at its
// lower-left corner) at `scale` millimetres per pixel, one of the zoom steps.
// Pixels count from the top-left corner, so turning a pixel into a drawing
// point takes the view's height; the caller gives the size the widget has
// now, since a hidden window's widget may not have heard its resize yet.
//
// A gesture runs from a press to its release:
//   - A left press starts a selection: released within 3 pixels of the press
//     (4 is too far) it is a click on what lies there, else a rectangle. The
//     band follows the pointer only once it has left that square, and stays
//     where it was while the pointer is back inside it.
//   - While the origin is being picked, a left click puts the origin where it
//     was made, and a left drag that starts on the work area's frame moves
//     the origin with the pointer.
//   - A right drag pans the view; a right click asks for the figure menu.
// The widget turns mouse events into these calls and what they return into
// its signals.
#pragma once

#include "quorin/app/viewgeom.h"

class TROTATE;

// A release this near the press (pixels, in both x and y) is a click.
inline constexpr int kClickPixels = 4;
inline bool IsClickDistance(int dx, int dy) {
  return dx > -kClickPixels && dx < kClickPixels && dy > -kClickPixels && dy < kClickPixels;
}

enum class TPointerButton { Left, Right, Other };

// The origin pick as a press finds it (its dialog is open while it runs).
struct TOriginPick {
  bool active = false;
  bool onframe = false;             // the press lies on the work area's frame
  double offsetx = 0, offsety = 0;  // the origin's offset before the press (mm)
};

// What one pointer event made of the gesture.
struct TGestureStep {
  enum class Kind {
    None,
    SelectPress,  // a left press began a click or a rectangle
    Pan,          // a right drag moved the view's origin
    Band,         // the rubber band moved (the state's Band())
    OriginMove,   // a drag on the frame moved the origin to (x, y)
    Click,        // a left click at drawing point (x, y)
    OriginClick,  // a left click put the origin at (x, y), in the work frame
    RightClick,   // a right click at drawing point (x, y)
    Rectangle,    // a left drag ended: the rectangle from (x0, y0) to (x, y)
  };
  Kind kind = Kind::None;
  bool additive = false;  // Ctrl at the press: the selection grows
  double x = 0, y = 0;
  double x0 = 0, y0 = 0;
};

// The rubber band in view pixels: from the press to the far corner.
struct TBand {
  bool shown = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const TBand&) const = default;
};

class TViewState {
 public:
  double originx = 0.0, originy = 0.0;  // drawing point at the lower-left corner (mm)
  double scale = ZoomStep(kZoomStartIndex);  // mm per pixel
  int zoomindex = kZoomStartIndex;

  TViewTransform Transform(int width, int height) const {
    return {originx, originy, scale, width, height};
  }
  // Zoom step `index` (clamped to the table) about pixel (px, py), py
  // counted from the bottom: the drawing point there stays in place.
  void ZoomTo(int index, double px, double py);
  // Zoom step `index` (clamped) with drawing point (ox, oy) at the lower left.
  void LookAt(int index, double ox, double oy);
  // One wheel notch (delta < 0 toward the user: one step coarser) with the
  // pointer at (px, py) of a view of width × height: about the pointer when
  // it lies within 10 pixels of the view, else about the middle. A zero
  // delta does nothing and gives false.
  bool Wheel(int delta, int px, int py, int width, int height);

  // The gesture, event by event (pixels from the top-left corner, `height`
  // the view's). Moves and releases without a press do nothing.
  TGestureStep Press(TPointerButton button, int px, int py, int height, bool ctrl,
                     const TOriginPick& pick);
  TGestureStep Move(int px, int py, int height, const TROTATE& rotation);
  // `originpick`: the origin is still being picked.
  TGestureStep Release(int px, int py, int height, bool originpick, const TROTATE& rotation);
  bool Pressed() const { return g_.pressed; }
  const TBand& Band() const { return g_.band; }

 private:
  struct Gesture {
    bool pressed = false;
    TPointerButton button = TPointerButton::Left;
    int px = 0, py = 0;                    // the press (pixels)
    double originx = 0, originy = 0;       // the view's origin at the press
    double pickx = 0, picky = 0;           // the picked origin at the press
    double pressx = 0, pressy = 0;         // the press as a drawing point
    bool rectselect = false;               // a left press outside the origin pick
    bool origindrag = false;               // a left press on the frame while picking
    bool additive = false;
    TBand band;
  } g_;
};
