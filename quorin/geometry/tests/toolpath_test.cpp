// Tool paths by cut type, area fills and slope passes, built on small job
// items; plus the cutting order of a whole job after nesting.
#include "quorin/geometry/toolpath.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "quorin/geometry/contain.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/offset.h"
#include "quorin/geometry/polyfill.h"
#include "quorin/model/polyitem.h"
#include "quorin/geometry/slopepass.h"
#include "quorin/geometry/tests/geomfixture.h"

using namespace geomtest;

namespace {

TPOLYITEM& AddItem(TPOLYITEMS& items, std::unique_ptr<TFIGURE> f, double tool = 2.0, int parent = -1) {
  auto it = std::make_unique<TPOLYITEM>();
  it->source.AppendClones(*f);
  it->working.AppendClones(*f);
  const TPOLYPOINT* a = f->GetItem(0);
  const TPOLYPOINT* b = f->GetItem(f->Count() - 1);
  it->closed = it->wasclosed = SamePoint(a->x1, a->y1, b->x2, b->y2) && a->kind != TPolyKind::Point;
  it->keepdirection = true;
  it->parent = parent;
  it->condition.toolwidth = tool;
  it->condition.depth = 1.0;
  TPOLYITEM& ref = *it;
  items.Add(std::move(it));
  return ref;
}

void Build(TPOLYITEMS& items, int i, int type, bool finishing = false) {
  BuildItemToolPath(items, i, type, true, finishing);
}

// Consecutive elements of a path meet.
void ExpectJoined(const TFIGURE& f) {
  for (int i = 1; i < f.Count(); ++i) {
    EXPECT_NEAR(f.GetItem(i)->x1, f.GetItem(i - 1)->x2, 1e-9) << i;
    EXPECT_NEAR(f.GetItem(i)->y1, f.GetItem(i - 1)->y2, 1e-9) << i;
  }
}

TEST(ToolPath, TypeRulesAndOffsets) {
  TPOLYITEMS items;
  AddItem(items, Open({{0, 0}, {5, 0}, {5, 5}}));
  Build(items, 0, kCutInside);
  EXPECT_EQ(items[0]->type, kCutCentre);  // an open contour cannot be cut inside
  EXPECT_EQ(items[0]->toolpath.Count(), 2);

  AddItem(items, Rect(0, 0, 10, 10));
  items[1]->type = kCutPattern;
  Build(items, 1, kCutInside);
  EXPECT_EQ(items[1]->type, kCutPattern);
  EXPECT_TRUE(items[1]->toolpath.Empty());

  AddItem(items, Circle(0, 0, 1));
  Build(items, 2, kCutInside);
  ASSERT_EQ(items[2]->toolpath.Count(), 1);
  EXPECT_EQ(items[2]->toolpath.GetItem(0)->kind, TPolyKind::Point);
  EXPECT_FALSE(items[2]->incomplete);
  items[2]->condition.toolwidth = 3;
  Build(items, 2, kCutInside);
  EXPECT_TRUE(items[2]->toolpath.Empty());
  EXPECT_TRUE(items[2]->incomplete);

  // Finishing: cut at radius + allowance, finish at the plain radius.
  TPOLYITEM& sq = AddItem(items, Rect(0, 0, 10, 10));
  sq.condition.lastwidth = 0.1;
  Build(items, 3, kCutInside, true);
  EXPECT_NEAR(sq.toolpath.GetItem(0)->x1, 1.1, 1e-9);
  EXPECT_NEAR(sq.finishpath.GetItem(0)->x1, 1.0, 1e-9);
  EXPECT_TRUE(sq.condition.finishing);

  Build(items, 3, 42);  // no such type
  EXPECT_TRUE(items[3]->incomplete);
}

TEST(ToolPath, OffsetsThatNeedTheFallbackOrFallApart) {
  TPOLYITEMS items;
  // A pentagon whose inset the element method refused: the path is found
  // and the item is complete.
  AddItem(items, Poly({{17.7, 2.6}, {19.5, 3.1}, {16.7, 3.3}, {2.0, -19.9}, {16.0, -8.1}}), 4.0);
  Build(items, 0, kCutInside);
  EXPECT_FALSE(items[0]->incomplete);
  EXPECT_FALSE(items[0]->toolpath.Empty());
  ExpectJoined(items[0]->toolpath);
  // Two blocks joined by a neck 2 mm wide, cut inside with a 3 mm tool: two
  // regions. The contour cutter would feed across the neck from one to the
  // other, so the item says it is incomplete while the path shows both.
  AddItem(items, Poly({{0, 0}, {0, 10}, {10, 10}, {10, 6}, {14, 6}, {14, 10}, {24, 10}, {24, 0}, {14, 0},
                       {14, 4}, {10, 4}, {10, 0}}),
          3.0);
  Build(items, 1, kCutInside);
  TFIGURES regions;
  SplitRegions(items[1]->toolpath, regions);
  EXPECT_EQ(regions.Count(), 2);
  EXPECT_TRUE(items[1]->incomplete);
  // With a 1 mm tool the neck stays open: one region, complete.
  items[1]->condition.toolwidth = 1.0;
  Build(items, 1, kCutInside);
  SplitRegions(items[1]->toolpath, regions);
  EXPECT_EQ(regions.Count(), 1);
  EXPECT_FALSE(items[1]->incomplete);
}

TEST(ToolPath, TapAndMaleThreadCircles) {
  TPOLYITEMS items;
  TPOLYITEM& it = AddItem(items, Circle(4, 5, 1.5));
  it.condition.tapouter = 3;
  it.condition.taptool = 2;
  Build(items, 0, kCutTap);
  auto* a = As<TPOLYARC>(it.toolpath.GetItem(0));
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->Radius(), 0.5, 1e-12);
  EXPECT_NEAR(a->CentreX(), 4, 1e-12);
  EXPECT_TRUE(a->clockwise);
  Build(items, 0, kCutMaleThread);
  EXPECT_NEAR(As<TPOLYARC>(it.toolpath.GetItem(0))->Radius(), 2.5, 1e-12);
  it.condition.taptool = 3.5;  // a tool wider than the thread does not fit
  Build(items, 0, kCutTap);
  EXPECT_TRUE(it.toolpath.Empty());
  EXPECT_TRUE(it.incomplete);
}

TEST(ToolPath, LineSlotPasses) {
  TFIGURE line;
  line.Add(std::make_unique<TPOLYLINE>(7, 0.0, 0.0, 10.0, 0.0));
  TFIGURE path;
  ASSERT_TRUE(BuildSlotPath(line, path, 1.0, 0.4, 1.0));
  // Link, pass at t = -1, -0.6, -0.2, 0 (right of the line is -y), alternating.
  ASSERT_EQ(path.Count(), 8);
  const double t[] = {-1, -0.6, -0.2, 0};
  for (int k = 0; k < 4; ++k) {
    const TPOLYPOINT* link = path.GetItem(2 * k);
    const TPOLYPOINT* pass = path.GetItem(2 * k + 1);
    EXPECT_EQ(link->colour, -1);
    EXPECT_EQ(pass->colour, 0);
    EXPECT_NEAR(pass->y1, -t[k], 1e-5) << k;
    EXPECT_NEAR(pass->x1, k % 2 ? 10.0 : 0.0, 1e-5) << k;
  }
  EXPECT_NEAR(path.GetItem(0)->y1, 1.3, 1e-5);  // lead-in r + 0.3 to the left
  ExpectJoined(path);
  for (double step : {0.0, -0.5}) {
    EXPECT_FALSE(BuildSlotPath(line, path, 1.0, step, 1.0));
    EXPECT_TRUE(path.Empty());
  }
  EXPECT_FALSE(BuildSlotPath(line, path, 1e9, 1e-3, 1.0));  // too many passes
}

TEST(ToolPath, SlotsOfContours) {
  // Open: passes alternate and never join the last element to the first.
  auto open = Open({{0, 0}, {10, 0}, {10, 10}});
  TFIGURE path;
  ASSERT_TRUE(BuildSlotPath(*open, path, 1.0, 0.5, 1.0));
  ExpectJoined(path);
  int links = 0;
  for (const TPOLYPOINT* e : path) links += e->colour == -1;
  EXPECT_EQ(links, 3);
  EXPECT_EQ(path.Count(), 3 + 3 * 2);
  // The second pass runs back: its first element comes from source element 1.
  EXPECT_EQ(path.GetItem(4)->colour, 1);
  // Closed: every pass is a whole ring, and the path stays joined.
  ASSERT_TRUE(BuildSlotPath(*Rect(0, 0, 20, 20), path, 2.0, 1.0, 1.0));
  ExpectJoined(path);
  EXPECT_EQ(path.Count(), 3 * 5);
  // A circle slot goes from outside inwards.
  ASSERT_TRUE(BuildSlotPath(*Circle(0, 0, 5), path, 1.0, 0.5, 1.0));
  ASSERT_EQ(path.Count(), 6);
  EXPECT_NEAR(As<TPOLYARC>(path.GetItem(1))->Radius(), 6.0, 1e-9);
  EXPECT_NEAR(As<TPOLYARC>(path.GetItem(5))->Radius(), 5.0, 1e-9);
  // An item with a step of 0 is marked.
  TPOLYITEMS items;
  TPOLYITEM& it = AddItem(items, Rect(0, 0, 10, 10));
  it.condition.slotstep = 0;
  Build(items, 0, kCutSlot);
  EXPECT_TRUE(it.incomplete);
  EXPECT_TRUE(it.toolpath.Empty());
}

// ---- area fill ----------------------------------------------------------------

TEST(AreaFill, RectangleZigzagsIntoOneChain) {
  TPOLYITEMS items;
  AddItem(items, Rect(0, 0, 10, 5));
  Build(items, 0, kCutFaceHorizontal);
  const TPOLYITEM& it = *items[0];
  EXPECT_FALSE(it.incomplete);
  EXPECT_DOUBLE_EQ(it.fill.pitch, 1.6);
  int lifts = 0, cuts_at_32 = 0, cuts_at_16 = 0;
  for (const TPOLYFILLLINE& l : it.fill.lines) {
    lifts += l.lift;
    if (!l.lift && l.y1 == l.y2 && std::fabs(l.y1 - 3.2) < 1e-9) ++cuts_at_32;
    if (!l.lift && l.y1 == l.y2 && std::fabs(l.y1 - 1.6) < 1e-9) ++cuts_at_16;
  }
  EXPECT_EQ(lifts, 1);
  EXPECT_EQ(cuts_at_32, 1);
  EXPECT_EQ(cuts_at_16, 1);
  EXPECT_EQ(it.fill.lines.front().x1, 0.0);  // the chain starts with a lift from the origin
  EXPECT_TRUE(it.fill.boundary.sides.empty());
}

TEST(AreaFill, ScanLineThroughAVertexPairsUp) {
  // Diamond pocket boundary given directly: vertices at y = 4.2 and y = 0.2;
  // with top 4.2 and pitch 1.6 the first line passes at 3.4, then 1.8, 0.2.
  TPOLYITEMS items;
  TPOLYITEM& it = AddItem(items, Poly({{5, 0.2}, {1, 2.2}, {5, 4.2}, {9, 2.2}}));
  it.toolpath.AppendClones(it.working);
  it.fill.pitch = 1.6;
  EXPECT_TRUE(BuildFill(it.fill, items, it.fillpaths, false, true, false, 0));
  for (const TPOLYFILLLINE& l : it.fill.lines)
    if (!l.lift) {
      EXPECT_GE(l.y1, 0.2 - 1e-9);
    }
  // An open boundary cannot pair up: the line is left out and the fill is marked.
  TPOLYITEMS items2;
  TPOLYITEM& open = AddItem(items2, Open({{0, 0}, {5, 0}, {5, 5}, {0, 5}}));
  open.toolpath.AppendClones(open.working);
  open.fill.pitch = 1.6;
  EXPECT_FALSE(BuildFill(open.fill, items2, open.fillpaths, false, true, false, 0));
  open.fill.pitch = 0;
  EXPECT_FALSE(BuildFill(open.fill, items2, open.fillpaths, false, true, false, 0));
  EXPECT_TRUE(open.fill.lines.empty());
}

TEST(AreaFill, IslandsKeptOrIgnored) {
  TPOLYITEMS items;
  AddItem(items, Rect(0, 0, 30, 20));
  TPOLYITEM& island = AddItem(items, Rect(10, 5, 10, 10), 2.0, 0);
  AddItem(items, Rect(2, 2, 3, 3), 2.0, 0).condition.depth = 5.0;  // deeper: not avoided
  Build(items, 0, kCutFaceVertical);
  const TPOLYITEM& pocket = *items[0];
  EXPECT_FALSE(pocket.incomplete);
  ASSERT_EQ(pocket.fillpaths.Count(), 1);  // only the island, offset outside by 1
  TFIGURE keepout;
  OffsetOutside(island.working, keepout, 1.0 - 0.01);
  for (const TPOLYFILLLINE& l : pocket.fill.lines) {
    if (l.lift) continue;
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
      EXPECT_FALSE(PointInFigure(keepout, l.x1 + t * (l.x2 - l.x1), l.y1 + t * (l.y2 - l.y1)));
  }
  items[0]->condition.ignoreinner = true;
  Build(items, 0, kCutFaceVertical);
  EXPECT_EQ(items[0]->fillpaths.Count(), 0);
  bool crosses = false;
  for (const TPOLYFILLLINE& l : items[0]->fill.lines)
    crosses = crosses || (!l.lift && l.x1 == l.x2 && l.x1 > 11 && l.x1 < 19 && std::min(l.y1, l.y2) < 6);
  EXPECT_TRUE(crosses);
  // An open stroke inside the pocket is no island: the hatch stays whole.
  AddItem(items, Open({{22, 3}, {26, 3}, {26, 6}}), 2.0, 0);
  items[0]->condition.ignoreinner = false;
  Build(items, 0, kCutFaceVertical);
  EXPECT_FALSE(items[0]->incomplete);
  EXPECT_EQ(items[0]->fillpaths.Count(), 1);
  // An island whose offset fails (a closed figure that crosses itself) leaves
  // the pocket marked.
  items[1]->working.Clear();
  items[1]->working.AppendClones(*Poly({{15, 8}, {19, 12}, {19, 8}, {15, 12}}));
  Build(items, 0, kCutFaceVertical);
  EXPECT_TRUE(items[0]->incomplete);
}

TEST(AreaFill, CirclePocketLinksStraight) {
  TPOLYITEMS items;
  AddItem(items, Circle(0, 20, 10));
  Build(items, 0, kCutFaceHorizontal);
  int lifts = 0;
  for (const TPOLYFILLLINE& l : items[0]->fill.lines) lifts += l.lift;
  EXPECT_EQ(lifts, 1);
  EXPECT_GT(items[0]->fill.Count(), 10);
}

// ---- slopes -----------------------------------------------------------------------

TPOLYITEM& SlopeItem(TPOLYITEMS& items, std::unique_ptr<TFIGURE> f, int shape) {
  TPOLYITEM& it = AddItem(items, std::move(f));
  it.condition.slopeshape = shape;
  it.condition.slopexystep = 0.5;
  it.condition.slopezstep = 0.1;
  it.condition.zstep = 0.1;
  it.condition.slopelayered = true;
  return it;
}

TEST(Slope, PassCountsAndPositions) {
  TPOLYITEMS items;
  TPOLYITEM& side = SlopeItem(items, Rect(0, 0, 10, 10, true), 0);
  side.condition.depth = 5;
  EXPECT_DOUBLE_EQ(SlopeWidth(side), 10);
  ASSERT_EQ(SlopePassCount(side), 17);
  for (int n : {0, 5, 16}) {
    TFIGURE pass;
    double z;
    BuildSlopePasses(side, n, pass, z);
    EXPECT_NEAR(z, 0.1 * n, 1e-12);
    EXPECT_NEAR(PassOffset(side, z), 1 + 0.5 * n, 1e-9);
    ASSERT_GE(pass.Count(), 1);
    // Side 0 runs from corner 0 (0,0) to corner 1 (10,0); the pass lies inside by the offset.
    EXPECT_NEAR(pass.GetItem(0)->y1, 1 + 0.5 * n, 1e-9);
  }
  TPOLYITEM& up = SlopeItem(items, Rect(0, 0, 10, 10), -2);
  up.condition.slopezstep = 0.3;
  ASSERT_EQ(SlopePassCount(up), 5);
  EXPECT_NEAR(PassOffset(up, PassDepth(up, 4)), -1.0, 1e-12);  // the tool just outside

  TPOLYITEM& three = SlopeItem(items, Poly({{0, 0}, {5, 10}, {10, 0}}), 1);
  TFIGURE pass;
  double z;
  BuildSlopePasses(three, 0, pass, z);
  EXPECT_TRUE(pass.Empty());
}

TEST(Slope, ContinuousPassesClearTheLevel) {
  TPOLYITEMS items;
  TPOLYITEM& funnel = SlopeItem(items, Rect(0, 0, 20, 20), -1);
  funnel.condition.slopelayered = false;
  funnel.condition.depth = 5;
  ASSERT_EQ(SlopePassCount(funnel), 19);
  TFIGURE pass;
  double z;
  BuildSlopePasses(funnel, 0, pass, z);
  // Rings at offsets 1, 2, ..., 9 (the innermost pass lies at 10), joined by links.
  EXPECT_EQ(pass.Count(), 9 * 4 + 8);
  ExpectJoined(pass);
  EXPECT_NEAR(pass.GetItem(pass.Count() - 1)->x2, 9.0, 1e-9);

  TPOLYITEM& ramp = SlopeItem(items, Rect(0, 0, 10, 10, true), 0);
  ramp.condition.slopelayered = false;
  ramp.condition.depth = 5;
  BuildSlopePasses(ramp, 3, pass, z);
  ExpectJoined(pass);
  ASSERT_GE(pass.Count(), 3);
  EXPECT_GT(pass.GetItem(0)->x2, pass.GetItem(0)->x1);  // lines alternate in direction
  EXPECT_LT(pass.GetItem(2)->x2, pass.GetItem(2)->x1);
  for (const TPOLYPOINT* e : pass) EXPECT_TRUE(PointInFigure(ramp.working, e->x2, e->y2)) << e->ToText();
}

TEST(Slope, ArcProfileDepths) {
  TPOLYITEMS items;
  TPOLYITEM& it = SlopeItem(items, Rect(0, 0, 10, 10), -1);
  it.condition.slopearc = true;
  it.condition.sloperadius = 2;
  it.condition.slopezbystep = false;
  EXPECT_NEAR(PassDepth(it, 1), 2 - std::sqrt(3.75), 1e-12);
  EXPECT_NEAR(PassDepth(it, 4), 2.0, 1e-12);              // the arc reaches its bottom
  EXPECT_NEAR(PassDepth(it, 6), 2.0 + 2 * 0.1, 1e-12);  // then it goes down by zstep
  it.condition.slopezbystep = true;
  EXPECT_NEAR(PassDepth(it, 3), 0.3, 1e-12);
  EXPECT_GT(SlopePassCount(it), 0);
}

TEST(Slope, StepsThatCannotEndGiveNoPasses) {
  TPOLYITEMS items;
  TPOLYITEM& it = SlopeItem(items, Rect(0, 0, 10, 10), -1);
  EXPECT_GT(SlopePassCount(it), 0);
  for (auto set : std::vector<void (*)(TCUTCONDITION&)>{
           [](TCUTCONDITION& c) { c.slopexystep = 0; }, [](TCUTCONDITION& c) { c.slopezstep = 0; },
           [](TCUTCONDITION& c) { c.slopearc = true, c.sloperadius = 5, c.slopezbystep = true, c.zstep = 0; },
           [](TCUTCONDITION& c) { c.slopelayered = false, c.toolwidth = 0; },
           [](TCUTCONDITION& c) { c.slopeshape = 7; }}) {
    TCUTCONDITION saved = it.condition;
    set(it.condition);
    EXPECT_EQ(SlopePassCount(it), 0);
    Build(items, 0, kCutSlope);
    EXPECT_TRUE(it.incomplete);
    it.condition = saved;
  }
  Build(items, 0, kCutSlope);
  EXPECT_FALSE(it.incomplete);
}

TEST(Slope, WidthCacheFollowsItsInputs) {
  TPOLYITEMS items;
  TPOLYITEM& it = SlopeItem(items, Poly({{0, 0}, {0, 6}, {3, 9}, {8, 6}, {8, 0}}), -1);
  const double w = SlopeWidth(it);
  EXPECT_GT(w, 4.0);
  EXPECT_LT(w, 8.0);  // never wider than the contour
  EXPECT_TRUE(it.slopewidthvalid);
  // A different contour is never answered from the cache.
  it.working.Clear();
  it.working.AppendClones(*Circle(0, 0, 7));
  EXPECT_DOUBLE_EQ(SlopeWidth(it), 14);
  // Asked from two threads at once, both get the same answer.
  it.working.Clear();
  it.working.AppendClones(*Poly({{0, 0}, {0, 10}, {5, 12}, {10, 10}, {10, 0}}));
  double a = 0, b = 0;
  std::thread t1([&] { a = SlopeWidth(it); }), t2([&] { b = SlopeWidth(it); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
}

TEST(Slope, WidthSearchOfAHugeContourEnds) {
  // The search walks outward in 10 mm steps while the offset still works:
  // on an absurdly large contour that walk must stop, not run for ever.
  TPOLYITEMS items;
  for (double scale : {1e12, 1e200}) {
    TPOLYITEM& it = SlopeItem(items, Poly({{0, 0}, {0, 6 * scale}, {3 * scale, 9 * scale}, {8 * scale, 6 * scale}, {8 * scale, 0}}), -1);
    const double w = SlopeWidth(it);
    EXPECT_TRUE(std::isfinite(w)) << scale;
    EXPECT_GE(w, 0.0) << scale;
  }
}

// A funnel is cut down to the middle of its contour whatever the contour is
// made of: the width is the contour's full width (twice its inradius), and
// the deepest pass that has a path brings the tool's edge to the middle, so
// no plateau is left standing. A rounded rectangle, a hexagon and an octagon
// once got half their width and stopped halfway down.
TEST(Slope, FunnelReachesTheMiddleOfEveryContour) {
  struct Case {
    const char* name;
    std::unique_ptr<TFIGURE> f;
    double inradius;  // half the slope width, mm
    int passes;
  };
  Case cases[] = {
      {"20 x 12 rectangle, R2 corners", RoundedRect(0, 0, 20, 12, 2), 6.0, 10},
      {"hexagon", Regular(0, 0, 10, 6), 10 * std::cos(kPi / 6), 16},
      {"octagon", Regular(0, 0, 10, 8), 10 * std::cos(kPi / 8), 17},
      // One arc and four elements have rules of their own.
      {"20 x 12 rectangle", Rect(0, 0, 20, 12), 6.0, 11},
      {"circle R7", Circle(0, 0, 7), 7.0, 13},
  };
  for (Case& k : cases) {
    TPOLYITEMS items;
    TPOLYITEM& it = SlopeItem(items, std::move(k.f), -1);
    it.condition.slopezstep = 0.5;
    it.condition.depth = 20;
    const double r = it.condition.toolwidth / 2;
    // The search stops one grid step short of the middle.
    EXPECT_NEAR(SlopeWidth(it), 2 * k.inradius, 0.03) << k.name;
    const int n = SlopePassCount(it);
    EXPECT_EQ(n, k.passes) << k.name;
    double reach = 0, deepest = 0;
    for (int i = 0; i < n; ++i) {
      TFIGURE pass;
      double z;
      BuildSlopePasses(it, i, pass, z);
      if (pass.Empty()) continue;
      reach = std::max(reach, PassOffset(it, z) + r);
      deepest = std::max(deepest, z);
    }
    EXPECT_GE(reach, k.inradius) << k.name;
    // 0.5 mm inward per 0.5 mm down, from the wall at r.
    EXPECT_GE(deepest, k.inradius - r - it.condition.slopexystep) << k.name;
  }
}

// ---- cutting order of a whole job --------------------------------------------------

TEST(JobOrder, NestedContoursAndDuplicateHoles) {
  TPOLYITEMS items;
  AddItem(items, Rect(0, 0, 30, 30));   // A
  AddItem(items, Rect(5, 5, 20, 20));   // B
  AddItem(items, Rect(10, 10, 5, 5));   // C
  AddItem(items, Circle(50, 50, 2));    // D
  AddItem(items, Circle(50, 50, 2));    // D again: duplicate holes are common
  FindItemParents(items);
  EXPECT_EQ(items[1]->parent, 0);
  EXPECT_EQ(items[2]->parent, 1);
  EXPECT_EQ(items[4]->parent, 3);
  EXPECT_EQ(items[3]->parent, -1);
  for (int i = 0; i < items.Count(); ++i) Build(items, i, kCutOutside);
  TCUTORDER order;
  BuildCutOrder(items, order);
  ASSERT_EQ(order.Count(), 5);
  EXPECT_LT(order.IndexOf(2), order.IndexOf(1));
  EXPECT_LT(order.IndexOf(1), order.IndexOf(0));
  EXPECT_LT(order.IndexOf(4), order.IndexOf(3));
}

}  // namespace

namespace {

TEST(SelectItemsInRect, EitherCornerFirstAndPickableColours) {
  TPOLYITEMS items;
  AddItem(items, Rect(1, 1, 2, 2));
  AddItem(items, Rect(8, 8, 5, 5));  // reaches out of the rectangle
  AddItem(items, Circle(5, 5, 1));
  items[2]->working.GetItem(0)->colour = 9;
  bool pickable[256];
  std::fill(std::begin(pickable), std::end(pickable), true);
  for (bool reverse : {false, true}) {
    if (reverse) SelectItemsInRect(items, false, true, pickable, 10, 0, 0, 10);
    else SelectItemsInRect(items, false, true, pickable, 0, 10, 10, 0);
    EXPECT_TRUE(items[0]->selected);
    EXPECT_FALSE(items[1]->selected);
    EXPECT_TRUE(items[2]->selected);
  }
  pickable[9] = false;
  items[1]->selected = true;
  SelectItemsInRect(items, true, false, pickable, 0, 0, 10, 10);
  EXPECT_TRUE(items[1]->selected);  // additive keeps what was selected
  EXPECT_FALSE(items[2]->selected);  // colour 9 is not pickable
}

}  // namespace

namespace {

// Every cut of the hatch stays in the pocket and out of the islands' reach,
// also where an island's reach overlaps the pocket boundary or bulges
// between two scan lines (both used to be cut through).
TEST(AreaFill, HatchStaysInThePocketAndOffTheIslands) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> pos(8, 52), rad(1.0, 4.0);
  int checked = 0;
  for (int trial = 0; trial < 60; ++trial) {
    TPOLYITEMS items;
    if (trial % 2) AddItem(items, Rect(0, 0, 60, 40));
    else AddItem(items, Circle(30, 20, 22));
    for (int k = 0; k < 3; ++k) {
      const double x = pos(rng), y = pos(rng) * 0.6, r = rad(rng);
      auto hole = k == 1 ? Rect(x - r, y - r, 2 * r, r) : Circle(x, y, r);
      if (!FigureInFigure(items[0]->working, *hole)) continue;
      bool apart = true;
      for (int i = 1; i < items.Count(); ++i) {
        TFIGURE grown;
        OffsetOutside(items[i]->working, grown, 2.5);
        TFIGURE mine;
        OffsetOutside(*hole, mine, 0.1);
        apart = apart && !FigureInFigure(grown, mine) && !FigureInFigure(mine, grown);
        for (const TPOLYPOINT* e : mine) apart = apart && !PointInFigure(grown, e->x1, e->y1);
      }
      if (apart) AddItem(items, std::move(hole), 2.0, 0);
    }
    const int type = trial % 4 < 2 ? kCutFaceHorizontal : kCutFaceVertical;
    Build(items, 0, type);
    const TPOLYITEM& pocket = *items[0];
    ASSERT_FALSE(pocket.incomplete) << trial;
    TFIGURE reach;  // the pocket boundary, grown a little for rounding
    OffsetOutside(pocket.toolpath, reach, 0.01);
    for (const TPOLYFILLLINE& l : pocket.fill.lines) {
      if (l.lift) continue;
      for (double t : {0.0, 0.3, 0.5, 0.7, 1.0}) {
        const double x = l.x1 + t * (l.x2 - l.x1), y = l.y1 + t * (l.y2 - l.y1);
        ASSERT_TRUE(PointInFigure(reach, x, y)) << trial << " at " << x << "," << y;
        for (int i = 1; i < items.Count(); ++i) {
          TFIGURE keepout;
          OffsetOutside(items[i]->working, keepout, 1.0 - 0.01);
          ASSERT_FALSE(PointInFigure(keepout, x, y))
              << trial << " island " << i << " at " << x << "," << y << " on " << l.x1 << "," << l.y1 << " -> "
              << l.x2 << "," << l.y2;
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(ToolPath, JobRotationCopiesExactlyUnturnedAndTurnsEveryElement) {
  TPOLYITEMS items;
  AddItem(items, Circle(0.3, 0.0, 0.2));  // centre 0.1 + 0.2: rounds when recomputed
  AddItem(items, Rect(0, 0, 10, 10)).type = kCutOutside;
  ApplyJobRotation(items);
  const auto* arc = dynamic_cast<const TPOLYARC*>(items[0]->working.GetItem(0));
  const auto* src = dynamic_cast<const TPOLYARC*>(items[0]->source.GetItem(0));
  ASSERT_TRUE(arc && src);
  EXPECT_EQ(arc->x1, src->x1);
  EXPECT_EQ(arc->dx, src->dx);

  items.rotation.SetRotation(0, 0, 0.5);
  ApplyJobRotation(items);
  for (const TPOLYITEM* item : items) {
    ASSERT_EQ(item->working.Count(), item->source.Count());
    for (int k = 0; k < item->source.Count(); ++k) {
      const auto turned = item->source.GetItem(k)->RotatedCopy(items.rotation);
      EXPECT_EQ(item->working.GetItem(k)->x1, turned->x1);
      EXPECT_EQ(item->working.GetItem(k)->y2, turned->y2);
    }
  }

  // Paths in cutting order; an entry outside the job is passed over.
  TCUTORDER order;
  order.Add(5);
  order.Add(1);
  RebuildToolPathsInOrder(items, order);
  EXPECT_TRUE(items[0]->toolpath.Empty());
  EXPECT_FALSE(items[1]->toolpath.Empty());
}

}  // namespace
