// Item trees: side flips and path rebuilds walk children before parents.

#include <gtest/gtest.h>
#include <vector>
#include "platform/framework/convert.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyline.h"
#include "quorin/model/polypoint.h"

namespace {

// A closed square contour of side 10 at (x, y), with its working copy.
std::unique_ptr<TPOLYITEM> SquareItem(int parent, int type, double x, double y, double side) {
  auto item = std::make_unique<TPOLYITEM>();
  item->parent = parent;
  item->type = type;
  item->closed = true;
  item->wasclosed = true;
  item->condition.toolwidth = 1.0;
  item->condition.zstep = 0.1;
  item->condition.depth = 1.0;
  std::string t = "L," + std::to_string(x) + "," + std::to_string(y) + "," +
                  std::to_string(x + side) + "," + std::to_string(y) + ",1";
  t += ":L," + std::to_string(x + side) + "," + std::to_string(y) + "," +
       std::to_string(x + side) + "," + std::to_string(y + side) + ",1";
  t += ":L," + std::to_string(x + side) + "," + std::to_string(y + side) + "," +
       std::to_string(x) + "," + std::to_string(y + side) + ",1";
  t += ":L," + std::to_string(x) + "," + std::to_string(y + side) + "," + std::to_string(x) +
       "," + std::to_string(y) + ",1";
  item->source.FromText(t);
  item->working.AppendClones(item->source);
  return item;
}

double PathMinX(const TPOLYITEM& item) {
  double x = 0, y = 0;
  FigureMinXMinY(item.toolpath, x, y);
  return x;
}

TEST(ItemTree, FlipSwapsInsideAndOutsideChildrenFirst) {
  TPOLYITEMS items;
  items.Add(SquareItem(-1, 3, 0, 0, 20));  // outside
  items.Add(SquareItem(0, 2, 5, 5, 10));   // inside, child of 0
  items.Add(SquareItem(-1, 1, 50, 0, 10)); // centre
  FlipItemSideTree(items, 0);
  EXPECT_EQ(items.GetItem(0)->type, 2);
  EXPECT_EQ(items.GetItem(1)->type, 3);
  // The paths follow the new sides: inside the outer square, outside the inner one.
  EXPECT_NEAR(PathMinX(*items.GetItem(0)), 0.5, 1e-6);
  EXPECT_NEAR(PathMinX(*items.GetItem(1)), 4.5, 1e-6);
  FlipItemSideTree(items, 2);
  EXPECT_EQ(items.GetItem(2)->type, 1);
  EXPECT_EQ(items.GetItem(2)->toolpath.Count(), 0);  // left alone, nothing rebuilt
}

TEST(ItemTree, RebuildBuildsEveryItemUnderTheIndexAndSurvivesCycles) {
  TPOLYITEMS items;
  items.Add(SquareItem(1, 3, 0, 0, 20));
  items.Add(SquareItem(0, 2, 5, 5, 10));  // a parent cycle from an old document
  items.Add(SquareItem(-1, 3, 50, 0, 10));
  RebuildItemTree(items, 0, true);
  EXPECT_GT(items.GetItem(0)->toolpath.Count(), 0);
  EXPECT_GT(items.GetItem(1)->toolpath.Count(), 0);
  EXPECT_GT(items.GetItem(1)->finishpath.Count(), 0);
  EXPECT_EQ(items.GetItem(2)->toolpath.Count(), 0);
}

}  // namespace
