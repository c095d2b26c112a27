// The figure list's cells, the grid's values and checks, grid edits, the
// editing commands and the view's hit tests, on small jobs built here.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>

#include "quorin/app/cutcontrol.h"
#include "quorin/app/figurelist.h"
#include "quorin/app/jobedit.h"
#include "quorin/app/viewhit.h"
#include "quorin/app/viewpaint.h"
#include "quorin/app/viewstate.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"
#include "quorin/model/utils.h"

namespace {

const char* kSquare =
    "L,0.000,0.000,10.000,0.000,1:L,10.000,0.000,10.000,10.000,1:"
    "L,10.000,10.000,0.000,10.000,1:L,0.000,10.000,0.000,0.000,1";

// A job whose conditions pass every check unless a test changes them.
class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int c = 0; c < 256; ++c) {
      visible_[static_cast<std::size_t>(c)] = IsColourVisible(c);
      selectable_[static_cast<std::size_t>(c)] = IsColourSelectable(c);
      SetColourVisible(c, true);
      SetColourSelectable(c, true);
    }
    ctx.job = &job;
    ctx.order = &order;
    ctx.range = {-100, 100, -100, 100, 0, 0, 0, 0};
    ctx.motorrpm = 5000;
  }
  void TearDown() override {
    for (int c = 0; c < 256; ++c) {
      SetColourVisible(c, visible_[static_cast<std::size_t>(c)]);
      SetColourSelectable(c, selectable_[static_cast<std::size_t>(c)]);
    }
  }

  // Adds an item with the contour text (source and working), built with type.
  TPOLYITEM& Add(int type, const char* contour, int parent = -1) {
    auto item = std::make_unique<TPOLYITEM>();
    item->parent = parent;
    item->closed = item->wasclosed = true;
    item->source.FromText(contour);
    item->working.FromText(contour);
    TCUTCONDITION& c = item->condition;
    c.toolwidth = 1, c.depth = 1, c.zstep = 0.5, c.zspeed = 100, c.xyspeed = 300, c.rspeed = 300;
    c.fastzpos = -2, c.beginzpos = 0, c.lastxyspeed = 100, c.lastrspeed = 100, c.lastwidth = 0.1;
    c.spinspeed = 10000;
    const int index = job.Add(std::move(item));
    order.Add(index);
    BuildItemToolPath(job, index, type, false, false);
    return *job.GetItem(index);
  }

  TPOLYITEMS job;
  TCUTORDER order;
  TFigureListContext ctx;

 private:
  std::array<bool, 256> visible_{}, selectable_{};
};

using FigureList = JobFixture;

TEST_F(FigureList, RowCellsOfAnOrdinaryAndAPatternItem) {
  Add(kCutOutside, kSquare);
  Add(kCutPattern, kSquare).incomplete = false;  // its paths come from the merger
  order.Exchange(0, 1);  // the pattern item first
  const char* ordinary[kFigureListColumns] = {"2", "4", "外側", "しない", "CCW", "1", "0", "する", "しない", ""};
  const char* pattern[kFigureListColumns] = {"1", "", "PCB", "", "", "2", "0", "", "", ""};
  for (int c = 0; c < kFigureListColumns; ++c) {
    EXPECT_EQ(FigureListCell(ctx, 1, c), ordinary[c]) << "column " << c;
    EXPECT_EQ(FigureListCell(ctx, 0, c), pattern[c]) << "column " << c;
  }
}

TEST_F(FigureList, ErrorColumnAndTheSearchesAgree) {
  TPOLYITEM& good = Add(kCutOutside, kSquare);
  TPOLYITEM& bad = Add(kCutOutside, kSquare);
  EXPECT_EQ(FindInvalidItem(ctx), -1);  // valid items are not flagged
  EXPECT_FALSE(ValidateItem(ctx, good));
  bad.condition.xyspeed = 0.5;
  EXPECT_EQ(FigureListCell(ctx, 1, 9), "設定.");
  EXPECT_EQ(FindInvalidItem(ctx), 1);
  bad.enabled = false;  // what is not cut is not looked at
  EXPECT_EQ(FindInvalidItem(ctx), -1);
  good.incomplete = true;
  EXPECT_EQ(FigureListCell(ctx, 0, 0), "E1");
  EXPECT_EQ(FigureListCell(ctx, 0, 9), "パス1.");
  EXPECT_EQ(FindInvalidItem(ctx), 0);
  ctx.range = {20, 100, 20, 100, 0, 0, 0, 0};
  EXPECT_EQ(FigureListCell(ctx, 0, 9), "パス1.範囲.");
  EXPECT_EQ(FindItemOutsideRange(ctx), 0);
  ctx.offsetx = ctx.offsety = -30;  // the range moves with the drawing offset
  EXPECT_EQ(FindItemOutsideRange(ctx), -1);
}

// The list's range finding, the warning before a cut and the frame the view
// draws follow one rule, mirrored or not: a drawing point x is cut at machine
// X = ±(x - offset X).
TEST_F(FigureList, RangeFindingWarningAndFrameAgreeWithTheMirror) {
  struct Frame final : TViewCanvas {
    void HatchAll(int, int, TColor, TColor) override {}
    void FillPolygon(const TPxPoint*, int, TColor) override {}
    void Polyline(const TPxPoint* p, int n, TColor colour, int, bool) override {
      if (colour == kColourFrame) pts.assign(p, p + n);
    }
    void Circle(TPxPoint, double, TColor, int, bool) override {}
    void Text(TPxPoint, const std::string&, TColor) override {}
    void Image(int, TPxPoint) override {}
    std::vector<TPxPoint> pts;
  };
  const struct {
    const char* contour;  // a centre line, so the path is the contour
    double offsetx;
    bool mirror;
    bool outside;
  } cases[] = {
      // Drawing X 20..40, offset 50: machine X -30..-10, mirrored 10..30.
      {"L,20.000,10.000,40.000,10.000,1", 50, false, true},
      {"L,20.000,10.000,40.000,10.000,1", 50, true, false},
      // Drawing X 60..80: machine X 10..30, mirrored -30..-10.
      {"L,60.000,10.000,80.000,10.000,1", 50, false, false},
      {"L,60.000,10.000,80.000,10.000,1", 50, true, true},
      // Up to the flipped range's edges: machine X 0..100 mirrored.
      {"L,-50.000,10.000,50.000,10.000,1", 50, true, false},
      {"L,-50.100,10.000,50.000,10.000,1", 50, true, true},
  };
  ctx.range = {0, 100, 0, 100, 0, 0, 0, 0};
  for (const auto& k : cases) {
    job.Clear();
    order.Clear();
    Add(kCutCentre, k.contour);
    ctx.offsetx = k.offsetx;
    ctx.mirror = k.mirror;
    const std::string what = std::string(k.contour) + (k.mirror ? " mirrored" : "");
    EXPECT_EQ(FigureListCell(ctx, 0, 9), k.outside ? "範囲." : "") << what;
    EXPECT_EQ(FindItemOutsideRange(ctx), k.outside ? 0 : -1) << what;
    EXPECT_EQ(FindItemOutsideRange(job, order, ctx.range, ctx.offsetx, ctx.offsety, k.mirror), k.outside ? 0 : -1)
        << what;
    // The frame at 1 mm per pixel: X from offset - 100 to offset mirrored,
    // from offset to offset + 100 otherwise.
    TViewModel m;
    m.t = {-200, -50, 1, 500, 200};
    m.range = ctx.range;
    m.originx = k.offsetx;
    m.mirror = k.mirror;
    Frame frame;
    PaintView(m, frame);
    ASSERT_EQ(frame.pts.size(), 5u) << what;
    const double left = k.mirror ? k.offsetx - 100 : k.offsetx, right = left + 100;
    EXPECT_EQ(frame.pts[0].x, m.t.PxX(left)) << what;
    EXPECT_EQ(frame.pts[1].x, m.t.PxX(right)) << what;
    TROTATE none;
    EXPECT_TRUE(IsOnWorkAreaFrame(ctx.range, k.offsetx, 0, k.mirror, none, left, 50, 0.5)) << what;
    EXPECT_TRUE(IsOnWorkAreaFrame(ctx.range, k.offsetx, 0, k.mirror, none, right, 50, 0.5)) << what;
  }
}

TEST_F(FigureList, CheckTable) {
  TPOLYITEM& item = Add(kCutOutside, kSquare);
  struct Case {
    int row;
    void (*change)(TCUTCONDITION&);
    const char* text;
  } cases[] = {
      {2, [](TCUTCONDITION& c) { c.toolwidth = 0; }, "ツール幅が0.0以下です"},
      {3, [](TCUTCONDITION& c) { c.beginzpos = 2; }, "切削開始位置が切削深さより深いです"},
      {4, [](TCUTCONDITION& c) { c.zstep = 0; }, "ステップが0.0以下です小さすぎます"},
      {5, [](TCUTCONDITION& c) { c.zspeed = 0.05; }, "Z速度が0.1未満です"},
      {6, [](TCUTCONDITION& c) { c.xyspeed = 0.9; }, "XY速度が1.0未満です"},
      {7, [](TCUTCONDITION& c) { c.rspeed = 0.9; }, "R速度が1.0未満です"},
      {8, [](TCUTCONDITION& c) { c.fastzpos = 1; }, "高速移動位置が切削開始位置より深いです"},
      {10, [](TCUTCONDITION& c) { c.lastxyspeed = 0; }, "XY速度が1.0未満です"},
      {11, [](TCUTCONDITION& c) { c.lastrspeed = 0; }, "R速度が1.0未満です"},
      {12, [](TCUTCONDITION& c) { c.lastwidth = 0; }, "仕上げ幅が0.0以下です"},
      {13, [](TCUTCONDITION& c) { c.spinspeed = 1999; }, "速度が2000RPM未満です"},
      {13, [](TCUTCONDITION& c) { c.spinspeed = 0; }, "5000RPM で切削します"},
  };
  const TCUTCONDITION original = item.condition;
  for (const Case& k : cases) {
    item.condition = original;
    k.change(item.condition);
    std::string text;
    EXPECT_TRUE(ItemCheck(ctx, item, k.row, text)) << k.text;
    EXPECT_EQ(text, k.text);
    // The spindle row is shown but never makes an item invalid.
    EXPECT_EQ(ValidateItem(ctx, item), k.row != 13) << k.text;
  }
  item.condition = original;
  item.condition.depth = 5;
  ctx.zeroz = -10, ctx.tablez = -6;
  std::string text;
  EXPECT_FALSE(ItemCheck(ctx, item, 3, text));
  ctx.limitz = true;
  EXPECT_TRUE(ItemCheck(ctx, item, 3, text));
  EXPECT_EQ(text, "切削深さがテーブルより深いです");
}

TEST_F(FigureList, SpiralFeedOfASingleCircle) {
  TPOLYITEM& item = Add(kCutCentre, "A,2.000,0.000,2.000,0.000,-2.000,0.000,0,3");
  item.condition.rspeed = 600, item.condition.zstep = 0.5, item.condition.depth = 1.0;
  item.condition.zspeed = 10;
  std::string text;
  EXPECT_TRUE(ItemCheck(ctx, item, 5, text));
  EXPECT_EQ(text, "Z速度(23.873)が設定値を超えます");
  item.condition.zspeed = 30;
  EXPECT_FALSE(ItemCheck(ctx, item, 5, text));
  EXPECT_EQ(text, "スパイラル時Z速度=23.873");
  EXPECT_EQ(FigurePropValue(item, 1), "3");
}

TEST_F(FigureList, GridValuesAndEdits) {
  TPOLYITEM& item = Add(kCutOutside, kSquare);
  struct Case {
    int row;
    const char* typed;
    const char* shown;
  } cases[] = {
      {2, "0", "0.010"},        {2, "-5", "0.010"},   {2, "2.5", "2.500"},
      {3, "+1.5", "+1.500"},    {3, "-", "+0.000"},   {3, "-0.25", "-0.250"},
      {4, "", "0.000"},         {9, ".", "+0.000"},   {13, "12000.9", "12000"},
      {13, "99999999999", "2147483647"}, {13, "-99999999999", "-2147483648"},
  };
  for (const Case& k : cases) {
    TPropEditResult r = SetFigurePropValue(ctx, job, false, 0, k.row, k.typed);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.refused, "");
    EXPECT_EQ(r.repaint, k.row == 2 || k.row == 3 || k.row == 12);
    EXPECT_EQ(FigurePropValue(item, k.row), k.shown) << k.row << " " << k.typed;
  }
  // Neither a current row nor a selection: nothing is written.
  EXPECT_FALSE(SetFigurePropValue(ctx, job, false, -1, 2, "7").changed);
  EXPECT_FALSE(SetFigurePropValue(ctx, job, false, 0, 1, "7").changed);
  EXPECT_EQ(FigurePropValue(item, 2), "2.500");
  EXPECT_EQ(TruncToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Which in-place boxes the current row shows, by cut type: the columns of
// cut type, finishing, direction, cut or not and the pause before.
TEST_F(FigureList, InPlaceBoxesByCutType) {
  TPOLYITEM& item = Add(kCutOutside, kSquare);
  auto shown = [&] {
    std::string columns;
    const auto show = InPlaceBoxesShown(item);
    for (int c = 0; c < kFigureListColumns; ++c)
      if (show[static_cast<std::size_t>(c)]) columns += std::to_string(c);
    return columns;
  };
  const struct {
    int type;
    const char* columns;
  } cases[] = {
      {kCutNone, "248"},       {kCutCentre, "23478"},  {kCutOutside, "23478"}, {kCutSlope, "23478"},
      {kCutSlot, "23478"},     {kCutPattern, ""},      {kCutPatternPath, "478"},
  };
  for (const auto& k : cases) {
    item.type = k.type;
    EXPECT_EQ(shown(), k.columns) << k.type;
  }
  // A figure of a hidden colour is not cut: no box says otherwise.
  SetColourVisible(ItemColour(item), false);
  item.type = kCutOutside;
  EXPECT_EQ(shown(), "2348");
}

// Text that is no number is refused with the dialogs' message and changes
// no selected item, where it used to be stored as 0 (0.01 mm for a tool).
TEST_F(FigureList, GridRefusesTextThatIsNoNumber) {
  TPOLYITEM& a = Add(kCutOutside, kSquare);
  TPOLYITEM& b = Add(kCutOutside, kSquare);
  a.selected = b.selected = true;
  a.condition.toolwidth = b.condition.toolwidth = 3;
  BuildItemToolPath(job, 0, kCutOutside, false, false);
  const std::string path = a.toolpath.ToText();
  const struct {
    int row;
    const char* typed;
  } cases[] = {{2, "3,0"}, {2, "1.2.3"}, {3, "1-2"}, {4, "abc"}, {6, "1e3"},
               {9, "+"},   {12, "-."},   {13, "2000rpm"}, {7, "1 5"}};
  for (const auto& k : cases) {
    for (bool multi : {false, true}) {
      const std::string before = FigurePropValue(a, k.row);
      const TPropEditResult r = SetFigurePropValue(ctx, job, multi, 0, k.row, k.typed);
      EXPECT_EQ(r.refused, std::string("'") + k.typed + "' は正しい数値ではありません") << k.typed;
      EXPECT_FALSE(r.changed || r.repaint || r.restartpattern) << k.typed;
      EXPECT_EQ(FigurePropValue(a, k.row), before) << k.typed;
      EXPECT_EQ(FigurePropValue(b, k.row), before) << k.typed;
    }
  }
  EXPECT_EQ(a.toolpath.ToText(), path);
  double v = 1;
  EXPECT_TRUE(FigurePropNumber("+-0.5", v));  // what StrToFloatChecked reads as -0.5
  EXPECT_EQ(v, -0.5);
}

TEST_F(FigureList, MultiSelectionShowsCommonValuesAndEditsAll) {
  TPOLYITEM& a = Add(kCutOutside, kSquare);
  Add(kCutOutside, kSquare);
  TPOLYITEM& c = Add(kCutOutside, kSquare);
  a.selected = c.selected = true;
  c.condition.toolwidth = 2;
  EXPECT_EQ(FigurePropCommonValue(ctx, 2), "");
  EXPECT_EQ(FigurePropCommonValue(ctx, 3), "+1.000");
  EXPECT_EQ(SelectedPositionsText(ctx), "1,3");
  TPropEditResult r = SetFigurePropValue(ctx, job, true, -1, 2, "3");
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(FigurePropCommonValue(ctx, 2), "3.000");
  EXPECT_EQ(FigurePropValue(*job.GetItem(1), 2), "1.000");  // not selected
  for (int i = 0; i < 5; ++i) Add(kCutOutside, kSquare).selected = true;
  EXPECT_EQ(SelectedPositionsText(ctx), "1,3,4,5,6...");
}

TEST_F(FigureList, PatternItemValuesReachThePatternPaths) {
  TPOLYITEM& pattern = Add(kCutPattern, kSquare);
  TPOLYITEM& path = Add(kCutPatternPath, kSquare);
  TPropEditResult r = SetFigurePropValue(ctx, job, false, 0, 6, "750");
  EXPECT_FALSE(r.restartpattern);
  EXPECT_EQ(path.condition.xyspeed, 750);
  r = SetFigurePropValue(ctx, job, false, 0, 2, "0.2345");
  EXPECT_TRUE(r.restartpattern);
  EXPECT_EQ(r.patternwidth_um, 234);
  EXPECT_EQ(path.condition.toolwidth, 1);  // the stage makes new paths
  EXPECT_EQ(pattern.condition.toolwidth, 0.2345);
}

TEST_F(FigureList, AreaCutAroundAnEditedItemIsRebuilt) {
  Add(kCutFaceHorizontal,
      "L,-20.000,-20.000,30.000,-20.000,1:L,30.000,-20.000,30.000,30.000,1:"
      "L,30.000,30.000,-20.000,30.000,1:L,-20.000,30.000,-20.000,-20.000,1");
  TPOLYITEM& inner = Add(kCutOutside, kSquare, 0);
  TPOLYITEM& outer = *job.GetItem(0);
  outer.toolpath.Clear();  // a stale path shows whether the area cut was rebuilt
  inner.selected = true;
  SetFigurePropValue(ctx, job, true, -1, 12, "0.2");
  EXPECT_GT(outer.toolpath.Count(), 0);
}

// ---- editing commands -------------------------------------------------------

using JobEdit = JobFixture;

TEST_F(JobEdit, CutOrderMoves) {
  for (int i = 0; i < 3; ++i) Add(kCutOutside, kSquare);  // A, B, C
  auto values = [this] { return order.Values(); };
  EXPECT_EQ(CutListUp(order, 1), 0);
  EXPECT_EQ(values(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(CutListUp(order, 0), 0);  // the first row stays
  EXPECT_EQ(CutListDown(order, 2), 2);  // so does the last
  EXPECT_EQ(values(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(CutListLast(order, job, false, 0), 2);
  EXPECT_EQ(values(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(CutListTop(order, job, false, 2), 0);
  EXPECT_EQ(values(), (std::vector<int>{1, 0, 2}));
  // A and C selected: Top gives A, C, B; Last gives B, A, C.
  job.GetItem(0)->selected = job.GetItem(2)->selected = true;
  EXPECT_EQ(CutListTop(order, job, true, -1), 0);
  EXPECT_EQ(values(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(CutListLast(order, job, true, -1), 2);
  EXPECT_EQ(values(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(CutListUp(order, -1), -1);  // no current row: nothing moves
}

TEST_F(JobEdit, SlopeOnlyForItemsClosedWhenConverted) {
  TPOLYITEM& open = Add(kCutCentre, "L,0.000,0.000,10.000,0.000,1");
  TPOLYITEM& closed = Add(kCutCentre, kSquare);
  open.wasclosed = false;
  open.selected = closed.selected = true;
  EXPECT_TRUE(SetCutType(job, order, true, -1, kCutSlope));
  EXPECT_EQ(open.type, kCutCentre);
  EXPECT_EQ(closed.type, kCutSlope);
  EXPECT_TRUE(SetCutEnabled(job, order, true, -1, false));
  EXPECT_FALSE(open.enabled || closed.enabled);
  EXPECT_TRUE(SetPauseBefore(job, order, false, 1, true));
  EXPECT_TRUE(closed.pause);
  EXPECT_FALSE(open.pause);
  int count = 0;
  EXPECT_EQ(SelectedPosition(job, order, count), -1);
  EXPECT_EQ(count, 2);
}

TEST_F(JobEdit, PropertyTargetsAreTheCurrentItemOrASelectionOfOneCutType) {
  TPOLYITEM& a = Add(kCutFaceHorizontal, kSquare);
  TPOLYITEM& b = Add(kCutFaceHorizontal, kSquare);
  TPOLYITEM& c = Add(kCutTap, kSquare);
  EXPECT_EQ(FigurePropTargets(job, 2), (std::vector<int>{2}));  // the current one, selection aside
  EXPECT_TRUE(FigurePropTargets(job, -1).empty());               // nothing selected
  a.selected = b.selected = true;
  EXPECT_EQ(FigurePropTargets(job, -1), (std::vector<int>{0, 1}));
  c.selected = true;
  EXPECT_TRUE(FigurePropTargets(job, -1).empty());  // two cut types
  EXPECT_EQ(FigurePropTargets(job, 0), (std::vector<int>{0}));
}

TEST_F(JobEdit, TapTableReachesOnlyNamedItems) {
  TPOLYITEM& known = Add(kCutTap, kSquare);
  TPOLYITEM& unknown = Add(kCutTap, kSquare);
  known.condition.SetTapName("M3");
  unknown.condition.SetTapName("M99");
  unknown.condition.tappitch = 7;
  TTAPCONFIG table(TTAPCONFIG::kTap);
  table.Append({"M3", 2.5, 100, 3, 0.5, 2.5, 0.1});
  EXPECT_EQ(ApplyTapTable(job, table), 1);
  EXPECT_EQ(known.condition.tappitch, 0.5);
  EXPECT_EQ(unknown.condition.tappitch, 7);
  EXPECT_TRUE(JobHasTap(job));
}

// The shipped tables share their names: a male thread must never take the
// tap's entry of the same name, nor a tap the male thread's.
TEST_F(JobEdit, EachTableReachesOnlyItsOwnCutType) {
  TPOLYITEM& tap = Add(kCutTap, kSquare);
  TPOLYITEM& male = Add(kCutMaleThread, kSquare);
  TPOLYITEM& outside = Add(kCutOutside, kSquare);
  for (TPOLYITEM* item : {&tap, &male, &outside}) {
    item->condition.SetTapName("M2.5");
    item->condition.taptool = 9;
  }
  TTAPCONFIG taps(TTAPCONFIG::kTap);
  taps.Append({"M2.5", 1.5, 100, 2.5, 0.45, 2.05, 0.2});
  TTAPCONFIG males(TTAPCONFIG::kMaleThread);
  males.Append({"M2.5", 2.0, 100, 2.5, 0.45, 1.948, 0.2});

  struct Case {
    const TTAPCONFIG* table;
    int copied;
    double tap, male;  // taptool afterwards
  } cases[] = {{&taps, 1, 1.5, 9}, {&males, 1, 1.5, 2.0}, {&taps, 1, 1.5, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table->Kind());
    EXPECT_EQ(ApplyTapTable(job, *c.table), c.copied);
    EXPECT_EQ(tap.condition.taptool, c.tap);
    EXPECT_EQ(male.condition.taptool, c.male);
    EXPECT_EQ(outside.condition.taptool, 9);  // no thread: neither table
  }
  EXPECT_EQ(male.condition.tappilot, 1.948);
  EXPECT_EQ(tap.condition.tappilot, 2.05);

  EXPECT_TRUE(JobHasMaleThread(job));
  male.type = kCutInside;
  EXPECT_FALSE(JobHasMaleThread(job));
  EXPECT_TRUE(JobHasTap(job));
}

// ---- hit tests --------------------------------------------------------------

using ViewHit = JobFixture;

TEST_F(ViewHit, PickableColoursAndTheWorkFrame) {
  Add(kCutOutside, kSquare);  // colour 1
  Add(kCutOutside, "L,20.000,0.000,30.000,0.000,5");
  const std::vector<TItemBox> boxes = ItemBoxes(job);
  EXPECT_EQ(HitTestItem(job, boxes, 10.5, 5, 1), 0);
  EXPECT_EQ(HitTestItem(job, boxes, 25, 0.5, 1), 1);
  EXPECT_EQ(HitTestItem(job, boxes, 15, 5, 1), -1);
  SetColourVisible(5, false);
  EXPECT_EQ(HitTestItem(job, boxes, 25, 0.5, 1), -1);
  SetColourVisible(5, true);
  SetColourSelectable(1, false);
  EXPECT_EQ(HitTestItem(job, {}, 10.5, 5, 1), -1);
  SetColourSelectable(1, true);
  // After an angle correction the view shows the work turned back: the line
  // at y = 0 from x = 20 to 30 appears turned by -90 degrees about the origin.
  job.rotation.SetRotation(0, 0, kQuarterTurnRad);
  double x = 25, y = 0;
  job.rotation.RotateBack(x, y, x, y);
  EXPECT_EQ(HitTestItem(job, boxes, x, y, 1), 1);
  EXPECT_EQ(HitTestItem(job, boxes, 25, 0, 1), -1);
}

TEST(ViewGeometry, WorkAreaFrameAndLayerSelector) {
  TROTATE rot;
  const std::array<double, 8> range{0, 100, 0, 50, 0, 0, 0, 0};
  EXPECT_TRUE(IsOnWorkAreaFrame(range, 10, 10, false, rot, 60, 61, 2));
  EXPECT_TRUE(IsOnWorkAreaFrame(range, 10, 10, false, rot, 111, 30, 2));
  EXPECT_FALSE(IsOnWorkAreaFrame(range, 10, 10, false, rot, 60, 30, 2));
  EXPECT_FALSE(IsOnWorkAreaFrame(range, 0, 0, false, rot, 60, 63, 2));
  EXPECT_TRUE(IsClickDistance(3, -3));
  EXPECT_FALSE(IsClickDistance(4, 0));
  EXPECT_FALSE(IsClickDistance(0, -4));
  EXPECT_EQ(LayerRowCount(400), 20);
  EXPECT_EQ(LayerRowCount(401), 21);
  EXPECT_EQ(LayerScrollMaximum(400), 236);
  EXPECT_EQ(LayerScrollMaximum(5200), 0);
  EXPECT_EQ(LayerColourAt(45, 10), 12);
  EXPECT_EQ(LayerZoneAt(19), TLayerZone::None);
  EXPECT_EQ(LayerZoneAt(20), TLayerZone::Visible);
  EXPECT_EQ(LayerZoneAt(36), TLayerZone::Selectable);
  EXPECT_EQ(LayerZoneAt(52), TLayerZone::None);
}

}  // namespace
