// Tools of job items, the first tool of a job, the tool-change decision and
// the tool labels.
#include "quorin/machining/ToolSetting.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "quorin/geometry/cutorder.h"
#include "quorin/model/polyitem.h"

namespace {

// Checks how a job item becomes a tool, which tool a job starts with, when a tool change is due
// and how a tool is labelled. Item builds the job items for the first tests: a path of one point,
// or of as many lines as asked. It fills in the tap fields for every type, so a cutter or drill
// that wrongly took its size from them would show 2.5 instead of its own width.
std::unique_ptr<TPOLYITEM> Item(int type, double width, int pathPoints = 2) {
  auto item = std::make_unique<TPOLYITEM>();
  item->type = type;
  item->condition.toolwidth = width;
  item->condition.taptool = 2.5;
  item->condition.tapname = "M3";
  item->condition.tapouter = 3.0;
  if (pathPoints == 1) {
    item->toolpath.Add(std::make_unique<TPOLYPOINT>(0, 1.0, 1.0));
  } else {
    for (int k = 0; k < pathPoints; ++k)
      item->toolpath.Add(std::make_unique<TPOLYLINE>(0, 0.0, 0.0, 1.0, k + 1.0));
  }
  return item;
}

}  // namespace

// The kind depends on the cut type and, for type 1, on the path too: one point makes a drill,
// while two lines or an empty path make a cutter. Type 3 with one point stays a cutter.
TEST(ToolSetting, KindFollowsTheCutType) {
  struct {
    int type;
    int pathPoints;
    std::int32_t kind;
    double diameter;
    const char* name;
    double outer;
  } cases[] = {
      {7, 2, kToolTap, 2.5, "M3", 3.0},    // tap
      {8, 2, kToolTap, 2.5, "M3", 3.0},    // male thread
      {1, 1, kToolDrill, 1.2, "", 0.0},    // centre cut of a single point
      {1, 2, kToolCutter, 1.2, "", 0.0},   // centre cut along a path
      {1, 0, kToolCutter, 1.2, "", 0.0},
      {3, 1, kToolCutter, 1.2, "", 0.0},   // a single point outside a centre cut
      {4, 2, kToolCutter, 1.2, "", 0.0},
  };
  for (const auto& c : cases) {
    auto item = Item(c.type, 1.2, c.pathPoints);
    auto tool = MakeToolInfo(*item);
    EXPECT_EQ(tool->kind, c.kind) << c.type;
    EXPECT_EQ(tool->diameter, c.diameter) << c.type;
    EXPECT_EQ(tool->name, c.name) << c.type;
    EXPECT_EQ(tool->outerdiameter, c.outer) << c.type;
  }
}

// The path has one element, as in the drill case, but it is a line. The element's kind must
// therefore decide, not the count alone.
TEST(ToolSetting, CentreCutOfALineIsNoDrill) {
  auto item = Item(1, 1.0, 0);
  item->toolpath.Add(std::make_unique<TPOLYLINE>(0, 0.0, 0.0, 1.0, 1.0));
  EXPECT_EQ(MakeToolInfo(*item)->kind, kToolCutter);
}

TEST(ToolSetting, FirstToolSkipsInactiveAndNonCuttingItems) {
  TPOLYITEMS items;
  items.Add(Item(0, 1.0));   // 0: no cut
  items.Add(Item(10, 2.0));  // 1: pattern
  items.Add(Item(2, 3.0));   // 2: disabled
  items[2]->enabled = false;
  items.Add(Item(7, 4.0));   // 3: tap
  items.Add(Item(2, 5.0));   // 4
  TCUTORDER order;
  // 99 and -1 match no item and must be passed over. Item 4 stands before the tap at 3, so the
  // result is the 5.0 cutter: cutting order counts, not item index.
  for (int index : {99, -1, 0, 1, 2, 4, 3}) order.Add(index);
  auto tool = FindFirstToolInfo(order, items);
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->kind, kToolCutter);
  EXPECT_EQ(tool->diameter, 5.0);

  // When the order names only skipped items, or nothing at all, there is no first tool and the
  // result is null.
  TCUTORDER none;
  for (int index : {0, 1, 2}) none.Add(index);
  EXPECT_FALSE(FindFirstToolInfo(none, items));
  EXPECT_FALSE(FindFirstToolInfo(TCUTORDER(), items));
}

TEST(ToolSetting, ToolChangeIsNeededForAnotherKindNameOrDiameter) {
  TToolInfo cutter{kToolCutter, 1.0, "", 0.0};
  TToolInfo tap{kToolTap, 2.5, "M3", 3.0};
  EXPECT_FALSE(ToolDiffers(cutter, kToolCutter, "", 1.0));
  EXPECT_FALSE(ToolDiffers(cutter, kToolCutter, "", 1.0005));  // below 0.001
  EXPECT_TRUE(ToolDiffers(cutter, kToolCutter, "", 1.002));
  EXPECT_TRUE(ToolDiffers(cutter, kToolTap, "", 1.0));          // a tap of the same diameter
  EXPECT_TRUE(ToolDiffers(cutter, kToolDrill, "", 1.0));
  EXPECT_FALSE(ToolDiffers(tap, kToolTap, "M3", 2.5));
  EXPECT_TRUE(ToolDiffers(tap, kToolTap, "M4", 2.5));
  // Comparisons such as greater-than are false for NaN, so a plain "difference above the limit"
  // test would call this the same tool. It must count as a change.
  EXPECT_TRUE(ToolDiffers(cutter, kToolCutter, "", std::numeric_limits<double>::quiet_NaN()));
  TToolInfo none;  // nothing in the spindle yet
  EXPECT_TRUE(ToolDiffers(none, kToolCutter, "", 0.0));
}

// The long label has three decimals and shows a tap's name, or its outer diameter when the name is
// empty. The short label has one decimal and leaves the name out.
TEST(ToolSetting, Labels) {
  struct {
    TToolInfo tool;
    const char* label;
    const char* shortLabel;
  } cases[] = {
      {{kToolCutter, 2.0, "", 0.0}, "2.000mm", "2.0mm"},
      {{kToolTap, 2.5, "", 3.0}, "2.500mm(TAP:3.0mm)", "2.5mmTAP"},
      {{kToolTap, 2.5, "M3", 3.0}, "2.500mm(TAP:M3)", "2.5mmTAP"},
      {{kToolDrill, 0.8, "", 0.0}, "0.800mm(DRILL)", "0.8mmDRILL"},
      {{kToolDrill, 0.8, "φ0.8", 0.0}, "0.800mm(DRILL:φ0.8)", "0.8mmDRILL"},
      {{kToolNone, 0.0, "", 0.0}, "0.000mm", "0.0mm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatToolLabel(c.tool), c.label);
    EXPECT_EQ(FormatToolShortLabel(c.tool), c.shortLabel);
  }
}
