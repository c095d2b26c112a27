// viewstate - the drawing view's zoom, origin and pointer gestures.
#include "quorin/app/viewstate.h"

#include "quorin/app/viewhit.h"

// The old scale still has to be in place when ZoomAbout shifts the origin, so the new one is
// stored afterwards. Clamping first keeps scale and zoomindex on the same step.
void TViewState::ZoomTo(int index, double px, double py) {
  index = ClampZoomIndex(index);
  const double newscale = ZoomStep(index);
  ZoomAbout(originx, originy, scale, newscale, px, py);
  scale = newscale;
  zoomindex = index;
}

void TViewState::LookAt(int index, double ox, double oy) {
  zoomindex = ClampZoomIndex(index);
  scale = ZoomStep(zoomindex);
  originx = ox;
  originy = oy;
}

bool TViewState::Wheel(int delta, int px, int py, int width, int height) {
  if (delta == 0) return false;
  const bool near = px >= -10 && px < width + 10 && py >= -10 && py < height + 10;
  // ZoomTo counts y from the bottom, hence the flip: in a view 400 high, py = 100 is passed as
  // 300.
  ZoomTo(zoomindex + (delta < 0 ? 1 : -1), near ? px : width / 2, near ? height - py : height / 2);
  return true;
}

TGestureStep TViewState::Press(TPointerButton button, int px, int py, int height, bool ctrl,
                               const TOriginPick& pick) {
  TGestureStep step;
  if (button == TPointerButton::Other) return step;
  // A new press discards an unfinished gesture, while a press of another button has already
  // returned and leaves it running.
  g_ = Gesture{};
  g_.pressed = true;
  g_.button = button;
  g_.px = px, g_.py = py;
  g_.originx = originx, g_.originy = originy;
  g_.pickx = pick.offsetx, g_.picky = pick.offsety;
  g_.band = {false, px, py, px, py};
  if (button != TPointerButton::Left) return step;
  if (!pick.active) {
    g_.rectselect = true;
    g_.additive = ctrl;
    step.kind = TGestureStep::Kind::SelectPress;
    step.additive = ctrl;
  } else if (pick.onframe) {
    // A left press off the frame sets neither flag during a pick, so moves yield None, yet a
    // release close by still gives OriginClick.
    g_.origindrag = true;
    const TViewTransform t = Transform(0, height);
    g_.pressx = t.WorldX(px), g_.pressy = t.WorldY(py);
  }
  return step;
}

TGestureStep TViewState::Move(int px, int py, int height, const TROTATE& rotation) {
  TGestureStep step;
  if (!g_.pressed) return step;
  const int dx = px - g_.px, dy = py - g_.py;
  if (g_.button == TPointerButton::Right) {
    // Measured from the origin at the press, so repeated moves add up no rounding. At scale 0.5,
    // dragging 10 right and 4 down changes the origin by -5 and +2.
    originx = g_.originx - dx * scale;
    originy = g_.originy + dy * scale;
    step.kind = TGestureStep::Kind::Pan;
  } else if (g_.rectselect) {
    if (IsClickDistance(dx, dy)) return step;
    g_.band = {true, g_.px, g_.py, px, py};
    step.kind = TGestureStep::Kind::Band;
  } else if (g_.origindrag) {
    if (IsClickDistance(dx, dy)) return step;
    // The offset moves in the work frame, where the origin lies.
    const TViewTransform t = Transform(0, height);
    double fromx = g_.pressx, fromy = g_.pressy, tox = t.WorldX(px), toy = t.WorldY(py);
    ToWorkFrame(rotation, fromx, fromy);
    ToWorkFrame(rotation, tox, toy);
    step.kind = TGestureStep::Kind::OriginMove;
    // Both points went through the same rotation, and their difference is added to the offset held
    // at the press, not to the last reported one.
    step.x = g_.pickx + (tox - fromx);
    step.y = g_.picky + (toy - fromy);
  }
  return step;
}

TGestureStep TViewState::Release(int px, int py, int height, bool originpick, const TROTATE& rotation) {
  TGestureStep step;
  if (!g_.pressed) return step;
  // The copy keeps the flags that the next line clears.
  const Gesture g = g_;
  g_.pressed = g_.rectselect = g_.origindrag = g_.additive = false;
  g_.band.shown = false;
  const TViewTransform t = Transform(0, height);
  step.x = t.WorldX(px), step.y = t.WorldY(py);
  step.additive = g.additive;
  const bool left = g.button == TPointerButton::Left;
  // Only the end point counts: a drag that returns close to its press ends as a click.
  if (IsClickDistance(px - g.px, py - g.py)) {
    if (left && originpick) {
      ToWorkFrame(rotation, step.x, step.y);
      step.kind = TGestureStep::Kind::OriginClick;
    } else {
      step.kind = left ? TGestureStep::Kind::Click : TGestureStep::Kind::RightClick;
    }
  } else if (left && g.rectselect) {
    step.kind = TGestureStep::Kind::Rectangle;
    step.x0 = t.WorldX(g.px), step.y0 = t.WorldY(g.py);
  }
  // A pan or a frame drag ends here with kind None.
  return step;
}
