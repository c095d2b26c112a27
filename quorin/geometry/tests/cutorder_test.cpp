// Cutting order: the greedy nearest-next step against a plain scan, and the
// grouping rules of the order on small jobs described by their order facts.
#include "quorin/geometry/cutorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

std::vector<int> PlainNearestNext(const std::vector<TORDERREC>& r, double x, double y) {
  std::vector<int> order;
  std::vector<char> seen(r.size(), 0);
  for (std::size_t k = 0; k < r.size(); ++k) {
    int best = -1;
    double bd = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (seen[i]) continue;
      double dx = r[i].x1 - x, dy = r[i].y1 - y, d = dx * dx + dy * dy;
      if (best < 0 || d < bd) best = static_cast<int>(i), bd = d;
    }
    seen[best] = 1;
    order.push_back(best);
    x = r[best].x2;
    y = r[best].y2;
  }
  return order;
}

TEST(OrderNearestNext, GridMatchesThePlainScanIncludingTies) {
  std::mt19937 rng(7);
  // Integer coordinates make many equal distances; far-off clusters make the
  // ring search start outside the grid.
  for (int trial = 0; trial < 6; ++trial) {
    std::uniform_int_distribution<int> c(0, 20 + trial * 40);
    std::vector<TORDERREC> recs(300 + trial * 200);
    for (auto& r : recs) {
      r.x1 = c(rng);
      r.y1 = c(rng);
      bool drill = rng() % 2;
      r.x2 = drill ? r.x1 : c(rng);
      r.y2 = drill ? r.y1 : c(rng);
    }
    recs[5] = {1000, 1000, -500, -500};
    std::vector<int> got;
    OrderNearestNext(recs.data(), static_cast<int>(recs.size()), got, -30.0, 7.0);
    EXPECT_EQ(got, PlainNearestNext(recs, -30.0, 7.0)) << "trial " << trial;
  }
}

TEST(OrderNearestNext, NonFiniteEndsStillGiveEveryRecordOnce) {
  // Paths of absurd drawings can overflow to infinity or NaN: the order must
  // still hold every record once, as the plain scan would give it.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  std::vector<TORDERREC> recs(100);
  for (int i = 0; i < 100; ++i) recs[i] = {double(i % 10), double(i / 10), double(i % 7), double(i % 3)};
  recs[17] = {nan, 0, nan, nan};
  recs[40] = {inf, -inf, inf, 2};
  recs[63] = {1, 1, nan, 5};
  std::vector<int> got;
  OrderNearestNext(recs.data(), static_cast<int>(recs.size()), got, 0.0, 0.0);
  EXPECT_EQ(got, PlainNearestNext(recs, 0.0, 0.0));
  OrderNearestNext(recs.data(), static_cast<int>(recs.size()), got, nan, inf);
  EXPECT_EQ(got, PlainNearestNext(recs, nan, inf));
}

TEST(OrderNearestNext, SmallCases) {
  std::vector<int> got;
  OrderNearestNext(nullptr, 0, got, 0, 0);
  EXPECT_TRUE(got.empty());
  TORDERREC one{3, 4, 5, 6};
  OrderNearestNext(&one, 1, got, 0, 0);
  EXPECT_EQ(got, (std::vector<int>{0}));
  // Equal distance from the start: the lower position first.
  std::vector<TORDERREC> two{{0, 5, 0, 5}, {5, 0, 5, 0}};
  OrderNearestNext(two.data(), 2, got, 0, 0);
  EXPECT_EQ(got, (std::vector<int>{0, 1}));
}

TCutOrderInfo Item(double x, double y, int parent = -1, double tool = 2.0, int type = 3) {
  TCutOrderInfo i;
  i.parent = parent;
  i.type = type;
  i.toolwidth = tool;
  i.ends = {x, y, x, y};
  return i;
}

TEST(BuildCutOrder, InnerContoursComeBeforeTheirParents) {
  // A (0) contains B (1) contains C (2); listed outermost first.
  std::vector<TCutOrderInfo> job{Item(0, 0), Item(1, 1, 0, 2.0, 2), Item(2, 2, 1)};
  EXPECT_EQ(BuildCutOrderIndexes(job), (std::vector<int>{2, 1, 0}));
  EXPECT_TRUE(BuildCutOrderIndexes({}).empty());
}

TEST(BuildCutOrder, ToolGroupsSeparateDrillsTapsAndToolWidths) {
  std::vector<TCutOrderInfo> job{Item(10, 0), Item(20, 0), Item(5, 0, -1, 3.0), Item(30, 0)};
  job[1].plunge = true;  // a drill point of the same width as the contours
  const auto order = BuildCutOrderIndexes(job);
  // The deepest-first rule leads with item 0's group (width 2, contour): 0 then 3.
  EXPECT_EQ(order, (std::vector<int>{0, 3, 1, 2}));

  // A tap and a male thread of one width share a group; a contour of that width does not.
  std::vector<TCutOrderInfo> taps{Item(0, 0, -1, 3.0, 7), Item(1, 0, -1, 3.0, 3), Item(2, 0, -1, 3.0, 8)};
  const auto t = BuildCutOrderIndexes(taps);  // item 0 is no single arc: no tap step
  EXPECT_EQ(t, (std::vector<int>{0, 2, 1}));
}

TEST(BuildCutOrder, PilotHolesThenTapsThenTheRest) {
  // Tap circle 0 (type 7) holds a pilot circle 1; a contour 2 elsewhere.
  std::vector<TCutOrderInfo> job{Item(0, 0, -1, 2.0, 7), Item(0, 0, 0, 2.5, 2), Item(9, 9, -1, 2.0, 3)};
  job[0].singlearc = job[1].singlearc = true;
  std::vector<int> phases;
  const auto order = BuildCutOrderIndexes(job, [&](int p) { phases.push_back(p); });
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(phases, (std::vector<int>{4, 5, 6}));
}

TEST(BuildCutOrder, ParentCyclesNeitherHangNorDropItems) {
  // Two identical circles that name each other as parent, and an item inside
  // one of them: every index still appears exactly once.
  std::vector<TCutOrderInfo> job{Item(0, 0, 1), Item(0, 0, 0), Item(5, 5), Item(0, 0, 0)};
  auto order = BuildCutOrderIndexes(job);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], 3);  // the ready child of the cycle
  EXPECT_EQ(order[1], 2);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  // Self-parent and out-of-range parents count as top level.
  std::vector<TCutOrderInfo> odd{Item(0, 0, 0), Item(1, 1, 99)};
  EXPECT_EQ(BuildCutOrderIndexes(odd), (std::vector<int>{0, 1}));
}

TEST(BuildCutOrder, EqualDistanceTiesKeepListOrder) {
  std::vector<TCutOrderInfo> job{Item(3, 4), Item(-3, 4), Item(4, -3), Item(0, 5)};
  EXPECT_EQ(BuildCutOrderIndexes(job).front(), 0);
}

}  // namespace
