// The drawing view's geometry and what it draws, through a recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "quorin/app/viewgeom.h"
#include "quorin/app/viewpaint.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfitem.h"
#include "quorin/model/polyarc.h"
#include "quorin/model/polyitem.h"

namespace {

// ---- geometry ------------------------------------------------------------------------------

TEST(ViewGeometry, TransformTruncatesTowardZero) {
  const TViewTransform t{0, 0, 0.4, 600, 500};
  EXPECT_EQ(t.PixelX(10.1), 25);
  EXPECT_EQ(t.PixelY(10.1), 475);
  EXPECT_EQ(t.PixelX(-0.3), 0);  // not -1
  EXPECT_EQ(t.PixelY(-0.3), 500);
  EXPECT_DOUBLE_EQ(t.WorldX(25), 10.0);
  EXPECT_DOUBLE_EQ(t.WorldY(475), 10.0);
  const TViewTransform moved{-20, 5, 0.5, 600, 500};
  EXPECT_EQ(moved.PixelX(0), 40);
  EXPECT_EQ(moved.PixelY(5), 500);
}

TEST(ViewGeometry, FarPointsSaturateInsteadOfOverflowing) {
  const TViewTransform t{0, 0, 0.0001, 600, 500};  // the finest zoom
  EXPECT_EQ(t.PixelX(1e6), INT_MAX);   // 1e10 pixels
  EXPECT_EQ(t.PixelX(-1e6), INT_MIN);
  EXPECT_EQ(t.PixelY(-1e6), INT_MAX);
  EXPECT_EQ(t.PixelX(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(t.PxX(1e6), 1e10);  // the painter works on the exact value
}

TEST(ViewGeometry, ZoomTable) {
  struct Case {
    int index;
    double step;
    const char* text;
  } cases[] = {{0, 0.0001, "0.0001"}, {1, 0.0002, "0.0002"}, {8, 0.0009, "0.0009"},
               {9, 0.001, "0.0010"},  {30, 0.4, "0.4000"},   {35, 0.9, "0.9000"},
               {36, 1, "1.0000"},     {45, 10, "10.0000"},   {53, 90, "90.0000"}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ZoomStep(c.index), c.step) << c.index;
    EXPECT_EQ(ZoomStepText(c.index), c.text) << c.index;
  }
  for (int i = 1; i < kZoomCount; ++i) EXPECT_LT(ZoomStep(i - 1), ZoomStep(i)) << i;
  // The wheel stops at both ends.
  EXPECT_EQ(ClampZoomIndex(0 - 1), 0);
  EXPECT_EQ(ClampZoomIndex(53 + 1), 53);
}

TEST(ViewGeometry, ZoomKeepsThePointUnderThePointer) {
  double ox = 12.5, oy = -40;
  const double px = 130, py = 77;  // py from the bottom
  const double wx = px * 0.4 + ox, wy = py * 0.4 + oy;
  ZoomAbout(ox, oy, 0.4, 0.5, px, py);
  EXPECT_NEAR(px * 0.5 + ox, wx, 1e-9);
  EXPECT_NEAR(py * 0.5 + oy, wy, 1e-9);
}

std::vector<double> Values(const std::vector<TRulerTick>& ticks, bool major) {
  std::vector<double> v;
  for (const TRulerTick& t : ticks)
    if (t.major == major) v.push_back(t.value);
  return v;
}

TEST(ViewGeometry, RulerTicksAtThreeZooms) {
  // 0.4 mm per pixel: 0.4 x 64 = 25.6, major step 100, minor every 10 mm.
  auto t = RulerTicks(0, 0.4, 500);
  ASSERT_GE(t.size(), 21u);
  EXPECT_EQ(t[0].label, "0");
  EXPECT_EQ(t[0].offset, 0);
  EXPECT_FALSE(t[1].major);
  EXPECT_DOUBLE_EQ(t[1].value, 10);
  EXPECT_EQ(t[1].offset, 25);
  EXPECT_EQ(t[10].label, "100");
  EXPECT_EQ(t[10].offset, 250);
  EXPECT_EQ(Values(t, true), (std::vector<double>{0, 100, 200}));
  EXPECT_LE(t.back().offset, 500);

  // Negative origins start one step lower, even on a step.
  EXPECT_DOUBLE_EQ(RulerTicks(-250, 0.4, 500)[0].value, -300);
  EXPECT_DOUBLE_EQ(RulerTicks(-200, 0.4, 500)[0].value, -300);
  EXPECT_EQ(RulerTicks(-250, 0.4, 500)[0].offset, -125);
  EXPECT_EQ(RulerTicks(-250, 0.4, 500)[0].label, "-300");

  // 0.001 mm per pixel: 0.064, major 0.1 with one decimal.
  t = RulerTicks(2.05, 0.001, 300);
  EXPECT_DOUBLE_EQ(t[0].value, 2.0);
  EXPECT_EQ(t[0].label, "2.0");
  EXPECT_EQ(t[0].offset, -49);  // -49.99..., cut toward zero
  EXPECT_EQ(Values(t, true).size(), 4u);  // 2.0 to 2.3 (2.35 is the far end)
  EXPECT_EQ(t[10].label, "2.1");

  // 20 mm per pixel: 1280, major 10000.
  t = RulerTicks(0, 20, 600);
  EXPECT_DOUBLE_EQ(t[1].value, 1000);
  EXPECT_EQ(t[1].offset, 50);
  EXPECT_EQ(t[10].label, "10000");
}

TEST(ViewGeometry, RulerStepTable) {
  struct Case {
    double scale, major;
    int decimals;
  } cases[] = {{0.0001, 0.01, 2}, {0.00001, 0.001, 3}, {0.001, 0.1, 1}, {0.01, 1, 0},
               {0.1, 10, 0},      {0.4, 100, 0},       {2, 1000, 0},    {90, 10000, 0}};
  for (const Case& c : cases) {
    double major = 0;
    int decimals = -1;
    RulerStep(c.scale, major, decimals);
    EXPECT_DOUBLE_EQ(major, c.major) << c.scale;
    EXPECT_EQ(decimals, c.decimals) << c.scale;
  }
}

TEST(ViewGeometry, ArrowheadCorners) {
  TPxPoint l, r;
  ArrowheadCorners({20, 100}, 1, 0, l, r);
  EXPECT_NEAR(l.x, 20 - 9.330, 1e-3);
  EXPECT_NEAR(r.x, 20 - 9.330, 1e-3);
  EXPECT_NEAR(std::fabs(l.y - 100), 2.5, 1e-9);
  EXPECT_NEAR(l.y + r.y, 200, 1e-9);  // one on each side
  // Travelling up the screen: the corners lie below the tip.
  ArrowheadCorners({50, 50}, 0, -3, l, r);
  EXPECT_NEAR(l.y, 59.330, 1e-3);
  EXPECT_NEAR(std::fabs(l.x - 50), 2.5, 1e-9);
}

TEST(ViewGeometry, RowColours) {
  const TColor lred = LightenColor(kColourRed), lblack = LightenColor(kColourBlack);
  struct Case {
    int n, e, row, line;
    bool selected, active;
    TColor expect;
  } cases[] = {
      {2, 0, 2, 3, false, true, kColourRed},     // current row
      {2, 3, 2, 3, false, true, kColourBlue},    // its current line
      {1, 3, 2, 3, true, true, kColourBlack},    // another row, selected or not
      {1, 0, -1, -1, true, true, kColourRed},    // no current row: selection
      {1, 4, -1, 4, true, true, kColourBlue},
      {1, 0, -1, -1, false, true, kColourBlack},
      {1, 0, -1, -1, true, false, lred},         // inactive: lightened
      {1, 0, 2, -1, false, false, lblack},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RowColour(c.n, c.e, c.row, c.line, c.selected, c.active), c.expect) << c.n << c.e;
}

TEST(ViewGeometry, ViewTessellationKeepsEveryKthDegree) {
  // Large on the screen: every degree.
  std::vector<TPxPoint> fine, view;
  TessellateArc(0, 0, 10, 0, kPi, fine);
  TessellateArcForView(0, 0, 10, 0, kPi, 5000, view);
  ASSERT_EQ(view.size(), fine.size());
  // Small: fewer points, each one of the one-degree points, the end exact,
  // and every chord within a tenth of a pixel of the arc.
  view.clear();
  const double rpx = 20;
  TessellateArcForView(0, 0, 10, 0, kPi, rpx, view);
  ASSERT_LT(view.size(), fine.size() / 4);
  ASSERT_GE(view.size(), 8u);
  for (std::size_t i = 0; i + 1 < view.size(); ++i) {
    bool among = false;
    for (const TPxPoint& p : fine) among |= std::hypot(p.x - view[i].x, p.y - view[i].y) < 1e-9;
    EXPECT_TRUE(among) << i;
    const double mx = (view[i].x + view[i + 1].x) / 2, my = (view[i].y + view[i + 1].y) / 2;
    EXPECT_LE((10 - std::hypot(mx, my)) * rpx / 10, 0.1) << i;
  }
  EXPECT_NEAR(view.back().x, -10, 1e-12);
  EXPECT_NEAR(view.back().y, 0, 1e-9);
}

TEST(ViewGeometry, ArcTessellationEndsOnItsEnd) {
  std::vector<TPxPoint> pts;
  TessellateArc(0, 0, 10, 0, kPi / 2, pts);
  ASSERT_EQ(pts.size(), 91u);
  EXPECT_NEAR(pts[1].x, 10 * std::cos(kOneDegreeRad), 1e-9);
  EXPECT_NEAR(pts[1].y, 10 * std::sin(kOneDegreeRad), 1e-9);
  EXPECT_NEAR(pts.back().x, 0, 1e-12);
  EXPECT_NEAR(pts.back().y, 10, 1e-12);
  pts.clear();
  TessellateArc(0, 0, 10, 0, -0.5 * kOneDegreeRad * 5, pts);  // clockwise 2.5 degrees
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_LT(pts[1].y, 0);
  pts.clear();
  TessellateArc(0, 0, std::nan(""), 0, 1, pts);
  EXPECT_TRUE(pts.empty());
}

// ---- painting --------------------------------------------------------------------------------

struct Call {
  std::string what;  // "hatch", "fill", "line", "circle", "text", "image"
  std::vector<TPxPoint> pts;
  TColor colour = 0;
  int width = 0;
  double radius = 0;
  std::string text;
  int image = -1;
  bool dashed = false, filled = false;
};

class Recorder final : public TViewCanvas {
 public:
  void HatchAll(int, int, TColor, TColor hatch) override { Add("hatch", {}, hatch); }
  void FillPolygon(const TPxPoint* p, int n, TColor fill) override { Add("fill", {p, p + n}, fill); }
  void Polyline(const TPxPoint* p, int n, TColor colour, int width, bool dashed) override {
    Add("line", {p, p + n}, colour).width = width;
    calls.back().dashed = dashed;
  }
  void Circle(TPxPoint centre, double radius, TColor colour, int width, bool filled) override {
    Call& c = Add("circle", {centre}, colour);
    c.width = width, c.radius = radius, c.filled = filled;
  }
  void Text(TPxPoint at, const std::string& text, TColor colour) override {
    Add("text", {at}, colour).text = text;
  }
  void Image(int index, TPxPoint at) override { Add("image", {at}, 0).image = index; }
  std::vector<Call> Of(const std::string& what) const {
    std::vector<Call> v;
    for (const Call& c : calls)
      if (c.what == what) v.push_back(c);
    return v;
  }
  std::vector<Call> calls;

 private:
  Call& Add(const char* what, std::vector<TPxPoint> pts, TColor colour) {
    Call c;
    c.what = what;
    c.pts = std::move(pts);
    c.colour = colour;
    calls.push_back(c);
    return calls.back();
  }
};

class ViewPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    m.t = {0, 0, 0.5, 400, 300};
    m.range = {-1000, 1000, -1000, 1000, 0, 0, 0, 0};  // the work area covers the view
    m.job = &job;
    m.order = &order;
    m.drawing = &drawing;
  }
  TPOLYITEM& AddItem(int type) {
    auto item = std::make_unique<TPOLYITEM>();
    item->type = type;
    item->source.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 1, 0));
    TPOLYITEM& ref = *item;
    order.Add(job.Add(std::move(item)));
    m.hasjob = true;
    m.jobhidden = false;
    return ref;
  }
  Recorder Paint() {
    Recorder r;
    PaintView(m, r);
    return r;
  }
  // Every coordinate a canvas got lies within the clip margin.
  static void ExpectNear(const Recorder& r, const TViewModel& m) {
    for (const Call& c : r.calls)
      for (const TPxPoint& p : c.pts) {
        EXPECT_GE(p.x, -200) << c.what;
        EXPECT_LE(p.x, m.t.width + 200) << c.what;
        EXPECT_GE(p.y, -200) << c.what;
        EXPECT_LE(p.y, m.t.height + 200) << c.what;
      }
  }

  TViewModel m;
  TPOLYITEMS job;
  TCUTORDER order;
  TDXFITEMS drawing;
};

// A board's copper pattern: pads and tracks filled, first grown by the
// pattern tool width in light red, then at their own size in light grey,
// under the drawing and under the job alike.
TEST_F(ViewPaint, CopperPatternUnderDrawingAndJob) {
  m.pcb = true;
  m.drawinghidden = false;
  drawing.Emplace<TDXFITEM_CIRCLE>(1, 10, 10, 0.3, DXF_NO_DEPTH, 1, -1);  // a hole
  m.pattern = {{TRAZEL_PCBPOINT, 10000, 10000, 0, 0, 1000},
               {TRAZEL_PCBPOINTSQ, 20000, 10000, 0, 0, 2000},
               {TRAZEL_PCBLINE, 30000, 10000, 40000, 10000, 500},
               {TRAZEL_PCBLINESQ, 30000, 20000, 30000, 30000, 500}};
  m.patterntoolwidth = 0.25;
  auto fills = [](const Recorder& r, TColor colour) {
    std::vector<Call> v;
    for (const Call& c : r.calls)
      if ((c.what == "fill" || (c.what == "circle" && c.filled)) && c.colour == colour) v.push_back(c);
    return v;
  };
  auto last = [](const Recorder& r, TColor colour) {
    int at = -1;
    for (std::size_t i = 0; i < r.calls.size(); ++i)
      if (r.calls[i].colour == colour) at = static_cast<int>(i);
    return at;
  };
  auto first = [](const Recorder& r, TColor colour) {
    for (std::size_t i = 0; i < r.calls.size(); ++i)
      if (r.calls[i].colour == colour) return static_cast<int>(i);
    return -1;
  };
  {
    const Recorder r = Paint();
    // Round pad: a circle; square pad: a square; each track: its two ends
    // and its body.
    const auto grey = fills(r, kColourLightGrey), red = fills(r, kColourLightRed);
    EXPECT_EQ(grey.size(), 1u + 1u + 3u + 3u);
    EXPECT_EQ(red.size(), grey.size());
    EXPECT_LT(last(r, kColourLightRed), first(r, kColourLightGrey));
    EXPECT_LT(last(r, kColourLightGrey), first(r, kColourBlue));  // the hole over the copper
    ASSERT_EQ(grey[0].what, "circle");
    EXPECT_DOUBLE_EQ(grey[0].radius, 1.0);  // 0.5 mm at 0.5 mm per pixel
    EXPECT_DOUBLE_EQ(red[0].radius, 1.5);   // grown by 0.25 mm
    EXPECT_DOUBLE_EQ(grey[0].pts[0].x, 20);
    ASSERT_EQ(grey[1].pts.size(), 4u);  // the square pad, 2 mm wide
    double minx = 1e9, maxx = -1e9;
    for (const TPxPoint& p : grey[1].pts) minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    EXPECT_DOUBLE_EQ(minx, 38);
    EXPECT_DOUBLE_EQ(maxx, 42);
  }
  m.patterntoolwidth = 0;  // not known: no grown layer
  EXPECT_TRUE(fills(Paint(), kColourLightRed).empty());
  m.drawinghidden = true;
  EXPECT_TRUE(fills(Paint(), kColourLightGrey).empty());
  // Under the job too.
  AddItem(1);
  EXPECT_EQ(fills(Paint(), kColourLightGrey).size(), 8u);
}

TEST_F(ViewPaint, ToolPathLineEndsInAnArrowhead) {
  TPOLYITEM& item = AddItem(1);
  item.toolpath.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 10, 0));
  const Recorder r = Paint();
  std::vector<Call> arrows;
  for (const Call& c : r.Of("fill"))
    if (c.pts.size() == 3) arrows.push_back(c);
  ASSERT_EQ(arrows.size(), 1u);
  const Call& a = arrows[0];
  EXPECT_EQ(a.colour, kColourBlack);  // not selected, no current row
  EXPECT_DOUBLE_EQ(a.pts[0].x, 20);
  EXPECT_DOUBLE_EQ(a.pts[0].y, 300);
  for (int k : {1, 2}) {
    EXPECT_NEAR(a.pts[k].x, 20 - 9.33, 0.01);
    EXPECT_NEAR(std::fabs(a.pts[k].y - 300), 2.5, 1e-9);
  }
  // The start circle of radius 3 at the first element's start.
  bool start = false;
  for (const Call& c : r.Of("circle"))
    start |= c.radius == 3 && c.pts[0].x == 0 && c.pts[0].y == 300;
  EXPECT_TRUE(start);
}

TEST_F(ViewPaint, ArcArrowheadFollowsTheTangent) {
  TPOLYITEM& item = AddItem(1);
  // A counter-clockwise quarter from (10, 0) to (0, 10) about the origin: it
  // arrives travelling in -x.
  item.toolpath.Add(std::make_unique<TPOLYARC>(false, 1, 10, 0, 0, 10, -10, 0));
  m.t = {-20, -20, 0.5, 400, 300};
  const Recorder r = Paint();
  for (const Call& c : r.Of("fill"))
    if (c.pts.size() == 3) {
      EXPECT_DOUBLE_EQ(c.pts[0].x, 40);
      EXPECT_DOUBLE_EQ(c.pts[0].y, 240);
      EXPECT_NEAR(c.pts[1].x, 40 + 9.33, 0.01);
    }
  // One polyline on the circle (20 pixels about (40, 40)) ending exactly on the end point.
  const std::vector<Call> lines = r.Of("line");
  bool found = false;
  for (const Call& c : lines)
    if (c.pts.size() >= 5) {
      found = true;
      EXPECT_DOUBLE_EQ(c.pts.back().x, 40);
      EXPECT_DOUBLE_EQ(c.pts.back().y, 240);
      for (const TPxPoint& p : c.pts) EXPECT_NEAR(std::hypot(p.x - 40, p.y - 260), 20, 1.5);
    }
  EXPECT_TRUE(found);
}

TEST_F(ViewPaint, MarksTapsAndSlots) {
  TPOLYITEM& marked = AddItem(1);
  marked.toolpath.Add(std::make_unique<TPOLYLINE>(1, 10, 10, 20, 10));
  marked.toolpath.GetItem(0)->mark = 1;
  TPOLYITEM& tap = AddItem(7);
  tap.condition.tapname = "M3";
  tap.toolpath.Add(std::make_unique<TPOLYLINE>(1, 40, 40, 50, 40));
  TPOLYITEM& slot = AddItem(9);
  slot.condition.toolwidth = 4;
  slot.toolpath.Add(std::make_unique<TPOLYLINE>(1, 60, 20, 70, 20));
  slot.toolpath.Add(std::make_unique<TPOLYLINE>(1, 80, 20, 90, 20));
  const Recorder r = Paint();

  int white = 0, black = 0;
  for (const Call& c : r.Of("text"))
    if (c.text == "E") (c.colour == kColourWhite ? white : black)++;
  EXPECT_EQ(white, 8);
  EXPECT_EQ(black, 1);

  const std::vector<Call> images = r.Of("image");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].image, kImageTap);  // 4 right of and 15 above the path's end (100, 220)
  EXPECT_DOUBLE_EQ(images[0].pts[0].x, 104);
  EXPECT_DOUBLE_EQ(images[0].pts[0].y, 205);
  EXPECT_EQ(images[1].image, kImageSlot);  // at the first start (120, 260)
  EXPECT_DOUBLE_EQ(images[1].pts[0].x, 124);
  EXPECT_DOUBLE_EQ(images[1].pts[0].y, 245);
  bool name = false;
  for (const Call& c : r.Of("text")) name |= c.text == "M3" && c.pts[0].x == 104 && c.pts[0].y == 217;
  EXPECT_TRUE(name);
  // The slot's outline: two lines 2 mm (4 pixels) either side of its path.
  int outlines = 0;
  for (const Call& c : r.Of("line"))
    if (c.pts.size() == 2 && c.pts[0].x == 120 && c.pts[1].x == 160 &&
        std::fabs(c.pts[0].y - 260) == 4)
      ++outlines;
  EXPECT_EQ(outlines, 2);
}

TEST_F(ViewPaint, AreaHatchOnlyInTheFullView) {
  TPOLYITEM& area = AddItem(4);
  area.toolpath.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 10, 0));
  area.fill.Add({1, 1, 9, 1, 0});
  area.fill.Add({1, 2, 9, 2, 1});
  auto count_wide = [](const Recorder& r) {
    int n = 0;
    for (const Call& c : r.Of("line")) n += c.width == 3;
    return n;
  };
  m.full = false;
  EXPECT_EQ(count_wide(Paint()), 0);
  m.full = true;
  const Recorder full = Paint();
  EXPECT_EQ(count_wide(full), 1);
  // The lifted move runs from the previous end (9, 1) to its own end (9, 2).
  bool lifted = false;
  for (const Call& c : full.Of("line"))
    lifted |= c.width == 1 && c.pts.size() == 2 && c.pts[0].x == 18 && c.pts[0].y == 298 &&
              c.pts[1].y == 296;
  EXPECT_TRUE(lifted);
}

TEST_F(ViewPaint, CurrentRowAndHiddenLayers) {
  TPOLYITEM& a = AddItem(1);
  a.working.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 10, 0));
  a.toolpath.Add(std::make_unique<TPOLYLINE>(1, 0, 1, 10, 1));
  m.currentrow = 0;
  Recorder r = Paint();
  bool contour = false, path = false;
  for (const Call& c : r.Of("line")) {
    contour |= c.colour == LightenColor(kColourRed) && c.width == 2;
    path |= c.colour == kColourRed && c.width == 1;
  }
  EXPECT_TRUE(contour);
  EXPECT_TRUE(path);

  m.jobhidden = true;
  r = Paint();
  EXPECT_TRUE(r.Of("line").empty());  // the work area's frame lies outside the view
}

TEST_F(ViewPaint, FarItemsAtAFineZoomAreSkippedAndLongLinesClipped) {
  m.t = {0, 0, 0.0001, 400, 300};  // 10,000 pixels per millimetre
  TPOLYITEM& far = AddItem(1);
  far.toolpath.Add(std::make_unique<TPOLYARC>(false, 1, 5e5 + 10, 0, 5e5 + 10, 0, -10, 0));
  TPOLYITEM& across = AddItem(1);
  across.toolpath.Add(std::make_unique<TPOLYLINE>(1, -5e5, 0.01, 5e5, 0.01));
  const Recorder r = Paint();
  ExpectNear(r, m);
  int lines = 0;
  for (const Call& c : r.Of("line")) lines += c.colour == kColourBlack;
  EXPECT_EQ(lines, 1);  // the crossing line, clipped; the far circle is never tessellated
}

TEST_F(ViewPaint, DrawingBeforeConversion) {
  drawing.Emplace<TDXFITEM_LINE>(1, 0, 0, 10, 10, DXF_NO_DEPTH, 1, -1);
  drawing.Emplace<TDXFITEM_POINT>(2, 5, 5, DXF_NO_DEPTH, 1, -1);
  drawing.Emplace<TDXFITEM_CIRCLE>(3, 20, 20, 5, DXF_NO_DEPTH, 1, -1);
  drawing.Emplace<TDXFITEM_ARC>(4, 40, 20, 5, 0, 90, DXF_NO_DEPTH, 1, -1);
  m.drawinghidden = false;
  Recorder r = Paint();
  const std::vector<Call> lines = r.Of("line");
  ASSERT_EQ(lines.size(), 2u);  // the line and the arc (the frame lies outside the view)
  EXPECT_EQ(lines[0].colour, AciToColor(1));
  // One-degree steps, repeated pixels dropped, from (90, 260) to (80, 251): with
  // pi taken as 3.14159 the end lies a hair below 25 mm.
  EXPECT_GE(lines[1].pts.size(), 4u);
  for (const TPxPoint& p : lines[1].pts) EXPECT_NEAR(std::hypot(p.x - 80, p.y - 260), 10, 1.5);
  EXPECT_DOUBLE_EQ(lines[1].pts.front().x, 90);
  EXPECT_DOUBLE_EQ(lines[1].pts.front().y, 260);
  EXPECT_DOUBLE_EQ(lines[1].pts.back().x, 80);
  EXPECT_DOUBLE_EQ(lines[1].pts.back().y, 251);
  const std::vector<Call> circles = r.Of("circle");
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[0].radius, 5);  // a point
  EXPECT_EQ(circles[1].radius, 10);
  EXPECT_FALSE(circles[1].filled);

  m.drawinghidden = true;
  EXPECT_TRUE(Paint().Of("line").empty());
}

}  // namespace
