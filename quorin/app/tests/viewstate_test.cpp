// The drawing view's state: zoom steps about a point, the wheel, and the
// pointer gestures from press to release.
#include <gtest/gtest.h>

#include <vector>

#include "quorin/app/viewstate.h"
#include "quorin/model/rotate.h"

namespace {

using Kind = TGestureStep::Kind;

constexpr int kHeight = 500;  // the view's height in every case (pixels)

// A view at 0.5 mm per pixel whose lower-left corner shows (-10, -20).
TViewState State() {
  TViewState s;
  s.originx = -10, s.originy = -20;
  s.scale = 0.5;
  s.zoomindex = 31;
  return s;
}

TEST(ViewState, WheelZoomsAboutThePointerNearTheViewElseAboutTheMiddle) {
  struct Case {
    const char* name;
    int delta, px, py;
    int index;            // zoom step after the notch
    int keptx, kepty;     // the pixel (from the top) whose drawing point stays
  } cases[] = {
      {"away from the user: finer", 120, 40, 470, 30, 40, 470},
      {"toward the user: coarser", -120, 40, 470, 32, 40, 470},
      {"10 pixels left of and above the view", 120, -10, -10, 30, -10, -10},
      {"11 pixels outside: the middle", 120, -11, 100, 30, 300, 250},
      {"9 pixels right of and below the view", -120, 609, 509, 32, 609, 509},
      {"10 pixels right of the view: the middle", -120, 610, 100, 32, 300, 250},
  };
  for (const Case& c : cases) {
    TViewState s = State();
    const TViewTransform before = s.Transform(600, kHeight);
    ASSERT_TRUE(s.Wheel(c.delta, c.px, c.py, 600, kHeight)) << c.name;
    EXPECT_EQ(s.zoomindex, c.index) << c.name;
    EXPECT_DOUBLE_EQ(s.scale, ZoomStep(c.index)) << c.name;
    const TViewTransform after = s.Transform(600, kHeight);
    EXPECT_NEAR(after.WorldX(c.keptx), before.WorldX(c.keptx), 1e-9) << c.name;
    EXPECT_NEAR(after.WorldY(c.kepty), before.WorldY(c.kepty), 1e-9) << c.name;
  }
  TViewState s = State();
  EXPECT_FALSE(s.Wheel(0, 10, 10, 600, kHeight));
  EXPECT_EQ(s.zoomindex, 31);
  // The steps end at both ends of the table.
  s.ZoomTo(0, 0, 0);
  s.Wheel(120, 10, 10, 600, kHeight);
  EXPECT_EQ(s.zoomindex, 0);
  s.ZoomTo(kZoomCount - 1, 0, 0);
  s.Wheel(-120, 10, 10, 600, kHeight);
  EXPECT_EQ(s.zoomindex, kZoomCount - 1);
}

// One pointer event of a gesture.
struct Event {
  enum Type { Press, Move, Release } type;
  int x, y;
  TPointerButton button = TPointerButton::Left;
  bool ctrl = false;
};

struct GestureCase {
  const char* name;
  TOriginPick pick;
  std::vector<Event> events;
  Kind last;                 // what the last event made of the gesture
  bool additive = false;
  double x = 0, y = 0;       // its point (drawing mm)
  double x0 = 0, y0 = 0;     // a rectangle's first corner
};

TGestureStep RunGesture(TViewState& s, const GestureCase& c, const TROTATE& rotation) {
  TGestureStep step;
  for (const Event& e : c.events) {
    switch (e.type) {
      case Event::Press: step = s.Press(e.button, e.x, e.y, kHeight, e.ctrl, c.pick); break;
      case Event::Move: step = s.Move(e.x, e.y, kHeight, rotation); break;
      case Event::Release: step = s.Release(e.x, e.y, kHeight, c.pick.active, rotation); break;
    }
  }
  return step;
}

// Pixel (100, 300) is drawing point (40, 80); each pixel is half a millimetre.
TEST(ViewState, GesturesEndAsClicksRectanglesPansAndOriginPicks) {
  const TOriginPick none;
  const TOriginPick offframe{true, false, 5, 6};
  const TOriginPick onframe{true, true, 5, 6};
  using E = Event;
  const TPointerButton right = TPointerButton::Right;
  const GestureCase cases[] = {
      {"a press and a release 3 pixels apart is a click", none,
       {{E::Press, 100, 300}, {E::Move, 103, 300}, {E::Release, 103, 297}}, Kind::Click, false, 41.5, 81.5},
      {"4 pixels apart is a rectangle", none,
       {{E::Press, 100, 300}, {E::Release, 104, 300}}, Kind::Rectangle, false, 42, 80, 40, 80},
      {"Ctrl makes a click add to the selection", none,
       {{E::Press, 100, 300, TPointerButton::Left, true}, {E::Release, 100, 300}}, Kind::Click, true, 40, 80},
      {"Ctrl makes a rectangle add", none,
       {{E::Press, 100, 300, TPointerButton::Left, true}, {E::Move, 140, 260}, {E::Release, 140, 260}},
       Kind::Rectangle, true, 60, 100, 40, 80},
      {"a drag that comes back is still a click", none,
       {{E::Press, 100, 300}, {E::Move, 130, 300}, {E::Release, 102, 301}}, Kind::Click, false, 41, 79.5},
      {"the left press itself starts the selection", none, {{E::Press, 100, 300, TPointerButton::Left, true}},
       Kind::SelectPress, true},
      {"a right click asks for the menu", none,
       {{E::Press, 100, 300, right}, {E::Release, 97, 303, right}}, Kind::RightClick, false, 38.5, 78.5},
      {"a right drag pans and ends as nothing", none,
       {{E::Press, 100, 300, right}, {E::Move, 200, 250, right}, {E::Release, 200, 250, right}}, Kind::None},
      {"a middle press starts nothing", none,
       {{E::Press, 100, 300, TPointerButton::Other}, {E::Move, 200, 300}, {E::Release, 200, 300}}, Kind::None},
      {"a release without a press does nothing", none, {{E::Release, 100, 300}}, Kind::None},
      {"picking: a click puts the origin there", offframe,
       {{E::Press, 100, 300}, {E::Release, 101, 300}}, Kind::OriginClick, false, 40.5, 80},
      {"picking: a drag off the frame moves nothing", offframe,
       {{E::Press, 100, 300}, {E::Move, 150, 300}}, Kind::None},
      {"picking: a drag off the frame is no rectangle", offframe,
       {{E::Press, 100, 300}, {E::Release, 150, 300}}, Kind::None},
      {"picking: a drag on the frame moves the origin with the pointer", onframe,
       {{E::Press, 100, 300}, {E::Move, 120, 290}}, Kind::OriginMove, false, 15, 11},
      {"picking: within 3 pixels the frame stays", onframe,
       {{E::Press, 100, 300}, {E::Move, 103, 297}}, Kind::None},
      {"picking: a right drag still pans", onframe,
       {{E::Press, 100, 300, right}, {E::Move, 120, 290, right}}, Kind::Pan},
  };
  const TROTATE identity;
  for (const GestureCase& c : cases) {
    TViewState s = State();
    const TGestureStep step = RunGesture(s, c, identity);
    EXPECT_EQ(step.kind, c.last) << c.name;
    EXPECT_EQ(step.additive, c.additive) << c.name;
    if (c.last == Kind::None || c.last == Kind::SelectPress || c.last == Kind::Pan) continue;
    EXPECT_DOUBLE_EQ(step.x, c.x) << c.name;
    EXPECT_DOUBLE_EQ(step.y, c.y) << c.name;
    if (c.last != Kind::Rectangle) continue;
    EXPECT_DOUBLE_EQ(step.x0, c.x0) << c.name;
    EXPECT_DOUBLE_EQ(step.y0, c.y0) << c.name;
  }
}

// The view's origin follows a right drag from where it was at the press.
TEST(ViewState, RightDragPansFromThePress) {
  TViewState s = State();
  const TROTATE identity;
  s.Press(TPointerButton::Right, 100, 100, kHeight, false, {});
  EXPECT_EQ(s.Move(150, 100, kHeight, identity).kind, Kind::Pan);
  EXPECT_EQ(s.Move(200, 80, kHeight, identity).kind, Kind::Pan);
  EXPECT_DOUBLE_EQ(s.originx, -10 - 100 * 0.5);
  EXPECT_DOUBLE_EQ(s.originy, -20 - 20 * 0.5);
  s.Release(200, 80, kHeight, false, identity);
  EXPECT_EQ(s.Move(300, 80, kHeight, identity).kind, Kind::None);
  EXPECT_DOUBLE_EQ(s.originx, -60);
}

// The band shows from the first move 4 pixels away and keeps its corner
// while the pointer is back near the press; the release takes it away.
TEST(ViewState, BandFollowsThePointerOnceItLeftTheClickSquare) {
  TViewState s = State();
  const TROTATE identity;
  s.Press(TPointerButton::Left, 100, 300, kHeight, false, {});
  EXPECT_EQ(s.Move(103, 303, kHeight, identity).kind, Kind::None);
  EXPECT_FALSE(s.Band().shown);
  EXPECT_EQ(s.Move(96, 300, kHeight, identity).kind, Kind::Band);
  EXPECT_TRUE(s.Band().shown);
  EXPECT_EQ(s.Move(150, 340, kHeight, identity).kind, Kind::Band);
  EXPECT_EQ(s.Move(101, 301, kHeight, identity).kind, Kind::None);
  const TBand b = s.Band();
  EXPECT_TRUE(b.shown);
  EXPECT_EQ(b.x0, 100);
  EXPECT_EQ(b.y0, 300);
  EXPECT_EQ(b.x1, 150);
  EXPECT_EQ(b.y1, 340);
  s.Release(101, 301, kHeight, false, identity);
  EXPECT_FALSE(s.Band().shown);
  // A new press starts without a band.
  s.Press(TPointerButton::Left, 10, 10, kHeight, false, {});
  EXPECT_FALSE(s.Band().shown);
}

// After an angle correction the origin lies in the work frame: a pick there
// and a drag of the frame are turned into it as the frame was turned out.
TEST(ViewState, OriginPickInTheWorkFrame) {
  TROTATE quarter;
  quarter.SetRotation(0, 0, 3.14159265358979323846 / 2);
  TViewState s = State();
  s.Press(TPointerButton::Left, 100, 300, kHeight, false, {true, false, 5, 6});
  TGestureStep step = s.Release(100, 300, kHeight, true, quarter);
  ASSERT_EQ(step.kind, Kind::OriginClick);
  double wx = 40, wy = 80;
  quarter.RotateInPlace(wx, wy);
  EXPECT_NEAR(step.x, wx, 1e-9);
  EXPECT_NEAR(step.y, wy, 1e-9);

  // A drag of 10 mm to the right moves the origin 10 mm along the work
  // frame's turned axis, from where the origin was at the press.
  s.Press(TPointerButton::Left, 100, 300, kHeight, false, {true, true, 5, 6});
  step = s.Move(120, 300, kHeight, quarter);
  ASSERT_EQ(step.kind, Kind::OriginMove);
  double dx = 10, dy = 0, zx = 0, zy = 0;
  quarter.RotateInPlace(dx, dy);
  quarter.RotateInPlace(zx, zy);
  EXPECT_NEAR(step.x, 5 + (dx - zx), 1e-9);
  EXPECT_NEAR(step.y, 6 + (dy - zy), 1e-9);
  // The release of that drag picks nothing more.
  EXPECT_EQ(s.Release(120, 300, kHeight, true, quarter).kind, Kind::None);
}

}  // namespace
