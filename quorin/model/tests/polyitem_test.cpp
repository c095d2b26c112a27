// Tests of job items: document lines, defaults of short lines, cloning, the
// parent checks and the tree walk.
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/convert.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"

namespace {

// Feeds job items through their document line and back, then checks copying, parent links and the
// walk over the item tree. A line is a row of comma-separated fields, a star, and the contour in
// the text form of a figure. This constant holds the shortest row that loads; the tests append
// fields, a star or damage to it. The tree tests store parents as list indexes, with -1 for top
// level.
const char* kFirst15 = "2,3,1,1,0,-1.000,0.000,1.500,0.300,2.000,255,10.000,120.000,0.100,60.000";

// The star is written even when no contour follows. The empty field between the two commas near
// the end is the tap name.
TEST(ItemLine, NewItemWithEmptyContourEndsWithStar) {
  TPOLYITEM item;
  std::string line = item.ToText();
  EXPECT_EQ(line,
            "-1,0,0,0,0,0.000,0.000,0.000,0.000,0.000,0,0.000,0.000,0.000,0.000,0.000,0.000,0,0,"
            "0.000,0.000,0,0,1,0,0,0,0.000,2.000,120.000,3.000,2.459,0.500,0,0,0.100,,0.500,"
            "10.000,0.000*");
}

TEST(ItemLine, RoundTripAfterOneRounding) {
  TPOLYITEM item;
  // The values differ from those of a new item, so a field that is not written or is read from the
  // wrong place changes the second text.
  item.parent = 4;
  item.type = 7;
  item.keepdirection = true;
  item.closed = true;
  item.wasclosed = true;
  item.pause = true;
  item.enabled = false;
  TCUTCONDITION& c = item.condition;
  c.finishing = true;
  c.fastzpos = -1.23456;
  c.depth = 0.1236;
  c.displaycolour = 0x00FF8040;
  c.xyspeed = 300;
  c.rspeed = 150;
  c.slopeshape = -2;
  c.slopexystep = 0.05;
  c.spinspeed = 24000;
  c.slopezbystep = true;
  c.tapauto = true;
  c.SetTapName("M3 並目");
  c.slotextra = 0.7;
  item.source.FromText("L,0,0,10,0,3:A,10,0,10,10,0,5,0,3");
  std::string once = item.ToText();
  auto back = TPOLYITEM::CreateFromText(once);
  EXPECT_EQ(back->ToText(), once);
  EXPECT_EQ(back->parent, 4);
  EXPECT_FALSE(back->enabled);
  EXPECT_TRUE(back->pause);
  EXPECT_EQ(back->condition.tapname, "M3 並目");
  // The loaded depth is the rounded one: 0.1236 was written as 0.124. That is why the second text
  // can equal the first.
  EXPECT_EQ(back->condition.depth, 0.124);
  EXPECT_EQ(back->condition.toolname, "dummy");
  EXPECT_EQ(back->condition.toollength, 10.0);
  EXPECT_EQ(back->source.Count(), 2);
  // The colour comes from the contour, whose elements have colour 3, and not from the
  // displaycolour set above.
  EXPECT_EQ(ItemColour(*back), 3);
}

TEST(ItemLine, ShortLineTakesDefaults) {
  auto item = TPOLYITEM::CreateFromText(std::string(kFirst15) + "*L,0,0,1,1,5");
  const TCUTCONDITION& c = item->condition;
  EXPECT_EQ(item->parent, 2);
  EXPECT_EQ(item->type, 3);
  // The values expected for fields the line lacks are partly its own: 120 and 0.3 stand in
  // kFirst15 as fields 13 and 9.
  EXPECT_EQ(c.rspeed, 120);
  EXPECT_EQ(c.lastrspeed, 120);
  EXPECT_EQ(c.slopexystep, 0.3);
  EXPECT_EQ(c.slopezstep, 0.3);
  // A missing flag must mean enabled; reading it as 0 would switch off the items of short lines.
  EXPECT_TRUE(item->enabled);
  EXPECT_EQ(c.slopeshape, -1);
  EXPECT_EQ(c.tapstep, 0);  // outer - pilot, both 0
  EXPECT_EQ(c.slotstep, 1);
  // The defaults of a short line are not those of a new item, whose slot width is 10.
  EXPECT_EQ(c.slotwidth, 1);
  EXPECT_EQ(c.tapname, "");
  EXPECT_EQ(item->source.Count(), 1);
}

TEST(ItemLine, ASmallTapStepIsNotSavedAsNone) {
  // 0.0004 used to be written "0.000", and the reload put outer minus pilot
  // in its place.
  for (double step : {0.0004, -0.0002, 0.25}) {
    TPOLYITEM item;
    // Outer minus pilot is 0.5 here, far from the steps tested, so a step lost in saving would
    // show at once. The tolerance of 1e-12 demands that small steps keep their full value.
    item.condition.tapouter = 3;
    item.condition.tappilot = 2.5;
    item.condition.tapstep = step;
    auto back = TPOLYITEM::CreateFromText(item.ToText());
    EXPECT_NEAR(back->condition.tapstep, step, 1e-12);
    EXPECT_EQ(back->ToText(), item.ToText());
  }
}

TEST(ItemLine, ZeroTapStepIsOuterMinusPilot) {
  std::string line = std::string(kFirst15) +
                     ",,,,,,,,,,,,,,,,3.000,2.459,0.500,0,1,0.000,M3*";
  // The fields left empty after the fifteenth take defaults instead of failing. The step field
  // holds 0.000, so the step becomes 3.000 - 2.459 = 0.541.
  auto item = TPOLYITEM::CreateFromText(line);
  EXPECT_NEAR(item->condition.tapstep, 0.541, 1e-12);
  EXPECT_EQ(item->condition.tapname, "M3");
  EXPECT_TRUE(item->condition.tapauto);
  EXPECT_EQ(item->source.Count(), 0);
}

TEST(ItemLine, MissingOrMalformedFieldsThrow) {
  // Cutting at the last comma removes field 15 together with its separator.
  std::string first14 = std::string(kFirst15).substr(0, std::string(kFirst15).rfind(','));
  const std::string bad[] = {
      first14 + "*",                             // field 15 missing
      std::string(kFirst15).replace(0, 1, "") + "*",  // field 1 empty
      std::string(kFirst15) + ",abc*",           // field 16 malformed
      std::string(kFirst15) + ",nan*",           // not finite
      std::string(kFirst15) + ",1e400*",         // not finite either
      std::string(kFirst15) + "*L,0,0,x,1,1",    // contour
      std::string(kFirst15) + "*Q,1:A,0,0,1,1,0",  // contour, after a skipped piece
      "",
  };
  for (const auto& line : bad) EXPECT_THROW(TPOLYITEM::CreateFromText(line), EConvertError) << line;
}

TEST(ItemLine, TapNameCannotShiftFieldsOrCutTheContour) {
  TPOLYITEM item;
  // A star would start the contour too early and a comma would push the later fields along by one.
  // Writing the line has to drop both, which leaves "M3x".
  item.condition.tapname = "M3*,x";  // even set behind the setter's back
  item.source.FromText("L,0,0,1,1,1");
  auto back = TPOLYITEM::CreateFromText(item.ToText());
  EXPECT_EQ(back->condition.tapname, "M3x");
  // The slot width stands behind the name in the line, so its value shows that no field has moved.
  EXPECT_EQ(back->condition.slotwidth, 10);
  EXPECT_EQ(back->source.Count(), 1);
}

TEST(ItemLine, GermanLocaleChangesNothing) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that the first one
  // returned.
  std::string saved = old ? old : "C";
  // German number formatting uses a decimal comma, which would collide with the field separator.
  // Skipping here needs no restore, since a failed call leaves the locale unchanged.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  auto item = TPOLYITEM::CreateFromText(std::string(kFirst15) + "*L,0.5,0,1,1,5");
  EXPECT_EQ(item->condition.depth, 1.5);
  EXPECT_EQ(item->ToText().substr(0, std::string(kFirst15).size()), kFirst15);
  // The locale belongs to the whole process, so tests that run later would inherit it.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Item, CloneIsDeep) {
  TPOLYITEM item;
  item.parent = 1;
  item.source.FromText("L,0,0,1,1,1");
  item.toolpath.FromText("L,0,0,2,2,1");
  item.finishpath.FromText("P,1,1,1");
  item.fillpaths.Add(item.source.Clone());
  item.fill.pitch = 0.4;
  item.fill.Add(TPOLYFILLLINE{0, 0, 1, 0, 0});
  item.slopewidth = 3;
  item.slopewidthvalid = true;
  item.slopewidthkey = 77;
  item.incomplete = true;
  item.condition.SetTapName("M5");
  auto c = item.Clone();
  EXPECT_EQ(c->ToText(), item.ToText());
  // Equal text does not prove a deep copy; different element addresses do. The other paths, the
  // fill and the remaining fields are compared separately.
  EXPECT_NE(c->source.GetItem(0), item.source.GetItem(0));
  EXPECT_EQ(c->toolpath.ToText(), item.toolpath.ToText());
  EXPECT_EQ(c->finishpath.ToText(), item.finishpath.ToText());
  ASSERT_EQ(c->fillpaths.Count(), 1);
  EXPECT_NE(c->fillpaths.GetItem(0), item.fillpaths.GetItem(0));
  EXPECT_EQ(c->fill.Count(), 1);
  EXPECT_EQ(c->fill.pitch, 0.4);
  EXPECT_EQ(c->slopewidthkey, 77u);
  EXPECT_TRUE(c->incomplete);
}

TEST(Item, PathInsideRectIgnoresFinishingPathWhenOff) {
  TPOLYITEM item;
  item.toolpath.FromText("L,0,0,1,1,1");
  item.finishpath.FromText("L,0,0,50,50,1");
  // The finishing path reaches (50, 50), outside the rectangle, but does not count until finishing
  // is switched on.
  EXPECT_TRUE(item.PathInsideRect(0, 10, 0, 10));
  item.condition.finishing = true;
  EXPECT_FALSE(item.PathInsideRect(0, 10, 0, 10));
}

TEST(Item, ColourVisibilityAndActivity) {
  TPOLYITEM item;
  EXPECT_EQ(ItemColour(item), 0);
  item.source.FromText("P,0,0,42");
  EXPECT_TRUE(IsItemActive(item));
  // Visibility is kept per colour number outside the item, so this hides whatever has colour 42.
  // It is switched back on below, which also leaves the disabled flag as the sole reason for the
  // last inactive result.
  SetColourVisible(42, false);
  EXPECT_FALSE(IsItemColourVisible(item));
  EXPECT_FALSE(IsItemActive(item));
  SetColourVisible(42, true);
  item.enabled = false;
  EXPECT_FALSE(IsItemActive(item));
  item.condition.slopexystep = 0.2;
  item.condition.slopezstep = 0.05;
  double xy = 0, z = 0;
  GetItemStepPair(item, xy, z);
  EXPECT_EQ(xy, 0.2);
  EXPECT_EQ(z, 0.05);
}

std::unique_ptr<TPOLYITEM> ItemWithParent(int parent) {
  auto item = std::make_unique<TPOLYITEM>();
  item->parent = parent;
  return item;
}

TEST(Items, ParentsOutsideTheListBecomeTopLevel) {
  TPOLYITEMS items;
  for (int p : {-1, 0, 5, -1, 3}) items.Add(ItemWithParent(p));
  // Parent 5 lies past the end of five items, and item 3 now points to itself: these are the two
  // corrections counted. Item 4 keeps parent 3, which is a valid index.
  items.GetItem(3)->parent = 3;  // itself
  EXPECT_EQ(items.FixParentIndexes(), 2);
  std::vector<int> parents;
  for (const TPOLYITEM* i : items) parents.push_back(i->parent);
  EXPECT_EQ(parents, (std::vector<int>{-1, 0, -1, -1, 3}));
  // A line with a negative parent other than -1 loads as top level.
  auto item = TPOLYITEM::CreateFromText(std::string("-7") + (kFirst15 + 1) + "*");
  // The text replaces the leading 2 of kFirst15 with -7.
  EXPECT_EQ(item->parent, -1);
}

TEST(Items, TreeWalkVisitsChildrenFirstAndEachItemOnce) {
  TPOLYITEMS items;
  // 0 <- 1 <- 2, 0 <- 3, 4 alone
  for (int p : {-1, 0, 1, 0, -1}) items.Add(ItemWithParent(p));
  std::vector<int> order;
  WalkItemTree(items, 0, [&](int i) { order.push_back(i); });
  // Item 1 waits for its child 2, item 3 follows as the next child of 0, and the start item comes
  // last.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 0}));
  order.clear();
  // A start index outside the list visits nothing and is no error.
  WalkItemTree(items, 9, [&](int i) { order.push_back(i); });
  EXPECT_TRUE(order.empty());

  // Two identical circles nested in each other: a parent cycle.
  TPOLYITEMS cyc;
  // Items 0 and 1 name each other as parent. From 0 the walk goes down to 1, must not enter 0
  // again, and still finds 2.
  for (int p : {1, 0, 1}) cyc.Add(ItemWithParent(p));
  order.clear();
  WalkItemTree(cyc, 0, [&](int i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

TEST(Items, DeepNestingDoesNotExhaustTheStack) {
  TPOLYITEMS items;
  const int n = 100000;
  items.Reserve(n);
  // Each item is the child of the one before, which makes a chain 100000 levels deep. A recursive
  // walk would need a call frame for each level.
  for (int i = 0; i < n; ++i) items.Add(ItemWithParent(i - 1));
  int count = 0, first = -1;
  WalkItemTree(items, 0, [&](int i) {
    if (count++ == 0) first = i;
  });
  EXPECT_EQ(count, n);
  // The deepest item has no children and so is visited first.
  EXPECT_EQ(first, n - 1);
}

TEST(Items, OwnsItemsAndRotation) {
  TPOLYITEMS items;
  EXPECT_TRUE(items.rotation.identity);
  items.Add(std::make_unique<TPOLYITEM>());
  items.Add(std::make_unique<TPOLYITEM>());
  items.DeleteItem(0);
  EXPECT_EQ(items.Count(), 1);
  EXPECT_THROW(items.GetItem(1), EListError);
}

}  // namespace
