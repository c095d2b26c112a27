// A PCB pattern from file to machine time: the board is read, isolated by
// the conversion library with a 0.2 mm tool on its worker thread, merged
// into contours, given tool paths and a cutting order, and timed by the
// machining thread's estimate run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "quorin/geometry/contain.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/pcbconnect.h"
#include "quorin/import/pcbread.h"
#include "quorin/machining/gcode.h"

namespace {

constexpr int kTool = 200;  // um

// Copper islands counted from the items themselves: two items touch when
// their outlines grown by the tool radius meet (pads taken as discs of
// their half diagonal, which the fixture's spacing allows).
double SegmentDistance(double ax, double ay, double bx, double by, double px, double py) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  const double t = l2 == 0 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0);
  return std::hypot(ax + t * dx - px, ay + t * dy - py);
}
double ItemsDistance(const PCBITEMREC& a, const PCBITEMREC& b) {
  auto seg = [](const PCBITEMREC& r, double& x1, double& y1, double& x2, double& y2, double& rad) {
    const bool track = r.type == TRAZEL_PCBLINE || r.type == TRAZEL_PCBLINESQ;
    x1 = r.x, y1 = r.y, x2 = track ? r.x2 : r.x, y2 = track ? r.y2 : r.y;
    rad = r.width / 2.0 * (r.type == TRAZEL_PCBPOINTSQ || r.type == TRAZEL_PCBLINESQ ? std::sqrt(2.0) : 1.0);
  };
  double a1, a2, a3, a4, ar, b1, b2, b3, b4, br;
  seg(a, a1, a2, a3, a4, ar);
  seg(b, b1, b2, b3, b4, br);
  const double d = std::min({SegmentDistance(a1, a2, a3, a4, b1, b2), SegmentDistance(a1, a2, a3, a4, b3, b4),
                             SegmentDistance(b1, b2, b3, b4, a1, a2), SegmentDistance(b1, b2, b3, b4, a3, a4)});
  return d - ar - br;
}
int CountIslands(const TTRAZELSRC& src, int tool = kTool) {
  const int n = src.GetCount();
  std::vector<PCBITEMREC> r(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) src.GetItem(i, r[static_cast<std::size_t>(i)]);
  std::vector<int> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int i) {
    while (parent[static_cast<std::size_t>(i)] != i) i = parent[static_cast<std::size_t>(i)];
    return i;
  };
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (ItemsDistance(r[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(j)]) <= tool)
        parent[static_cast<std::size_t>(find(i))] = find(j);
  int islands = 0;
  for (int i = 0; i < n; ++i) islands += find(i) == i;
  return islands;
}

class NullMachine : public TGCOMM {
 public:
  bool GetDriveData(double& maxX, double& accX, double& maxY, double& accY, double& maxZ, double& accZ,
                    double& maxA, double& accA, double& maxLine, double& accLine, double& maxArc,
                    double& accArc) override {
    maxX = maxY = 3000, accX = accY = 0.1, maxZ = 600, accZ = 0.2, maxA = accA = 0;
    maxLine = 2000, accLine = 0.1, maxArc = 1500, accArc = 0.1;
    return true;
  }
};

TEST(PcbIsolation, BoardToClosedClockwiseContoursAndAnEstimate) {
  TDXFITEMS drawing;
  TTRAZELSRC src;
  TPCBREAD2 reader;
  reader.filename = std::string(MILL_SOURCE_DIR) + "/quorin/import/tests/fixtures/board.pcb";
  reader.items = &drawing;
  reader.source = &src;
  reader.patternlayer = 1;
  reader.holelayer = 8;
  reader.outlinelayer = 7;
  reader.mirror = true;
  reader.Execute();
  ASSERT_EQ(reader.error, 0);
  ASSERT_EQ(src.GetCount(), 6);
  // Mirrored within the bounds x 0..9 mm: the pad at x 1 lands at x 8.
  EXPECT_DOUBLE_EQ(reader.minx, 0);
  EXPECT_DOUBLE_EQ(reader.maxx, 9);
  PCBITEMREC first{};
  src.GetItem(0, first);
  EXPECT_EQ(first.x, 8000);
  int drills = 0, outline = 0;
  for (const TDXFITEM* it : drawing) {
    if (it->kind == TDXFITEMKIND::Circle) {
      const auto* c = static_cast<const TDXFITEM_CIRCLE*>(it);
      EXPECT_EQ(c->colour, 1);
      EXPECT_DOUBLE_EQ(c->r, 0.2);
      EXPECT_TRUE(c->cx == 8 || c->cx == 5) << c->cx;
      ++drills;
    } else if (it->kind == TDXFITEMKIND::Line) {
      EXPECT_EQ(it->colour, 5);
      ++outline;
    }
  }
  EXPECT_EQ(drills, 2);
  EXPECT_EQ(outline, 4);

  TTRAZELDST dst;
  TTRAZEL conv;
  conv.Start(dst.Handle(), src.Handle(), kTool - 1);
  conv.WaitIdle();
  ASSERT_TRUE(conv.LastResult());
  ASSERT_GT(dst.GetCount(), 0);

  TPOLYITEMS job;
  TPCBCONNECT merger;
  merger.Start(&job, &dst);
  merger.WaitIdle();
  EXPECT_FALSE(merger.IsBusy());

  EXPECT_EQ(job.Count(), CountIslands(src));
  EXPECT_EQ(job.Count(), 4);
  for (int i = 0; i < job.Count(); ++i) {
    const TPOLYITEM& it = *job.GetItem(i);
    SCOPED_TRACE(it.source.ToText());
    EXPECT_TRUE(it.closed);
    EXPECT_TRUE(IsFigureClockwise(it.source));
    EXPECT_EQ(it.type, kCutTypePattern);
    for (const TPOLYPOINT* e : it.source) {  // mirrored: everything inside the board
      EXPECT_GT(e->x1, 0.0);
      EXPECT_LT(e->x1, 9.0);
    }
  }

  // Tool paths, an order and the machining thread's estimate.
  for (int i = 0; i < job.Count(); ++i) {
    job.GetItem(i)->condition.toolwidth = 0.2;
    job.GetItem(i)->condition.depth = 0.1;
    job.GetItem(i)->condition.zstep = 0.1;
    BuildItemToolPath(job, i, kCutTypePattern, true, false);
    EXPECT_GT(job.GetItem(i)->toolpath.Count(), 0);
  }
  TCUTORDER order;
  BuildCutOrder(job, order);
  TGCODE g;
  g.estimate = true;
  g.items = &job;
  g.order = &order;
  g.factory = [] { return std::make_unique<NullMachine>(); };
  g.Execute();
  EXPECT_EQ(g.errorcode, 0) << g.errortext;
  EXPECT_GT(g.time, 0.0);
}

// A tool as wide as the design clearance: each pair of 0.25 mm tracks has
// its isolation outlines 3 to 24 um apart, and every track is still an
// island of its own with a contour and a tool path of its own.
TEST(PcbIsolation, TracksAtTheDesignClearanceAreIsolatedOneByOne) {
  constexpr int kClearanceTool = 300;                      // um
  const int centres[] = {551, 553, 556, 562, 566, 572};  // um between the two tracks of a pair
  TTRAZELSRC src;
  int y = 1000;
  for (int c : centres) {
    ASSERT_TRUE(src.AddItem({TRAZEL_PCBLINE, 1000, y, 11000, y, 250}));
    ASSERT_TRUE(src.AddItem({TRAZEL_PCBLINE, 1000, y + c, 11000, y + c, 250}));
    y += 2000;
  }
  TTRAZELDST dst;
  TTRAZEL conv;
  conv.Start(dst.Handle(), src.Handle(), kClearanceTool - 1);
  conv.WaitIdle();
  ASSERT_TRUE(conv.LastResult());

  TPOLYITEMS job;
  TPCBCONNECT merger;
  merger.Start(&job, &dst);
  merger.WaitIdle();

  EXPECT_EQ(CountIslands(src, kClearanceTool), 12);
  EXPECT_EQ(job.Count(), CountIslands(src, kClearanceTool));
  for (int i = 0; i < job.Count(); ++i) {
    TPOLYITEM& it = *job.GetItem(i);
    SCOPED_TRACE(it.source.ToText());
    EXPECT_TRUE(it.closed);
    EXPECT_TRUE(IsFigureClockwise(it.source));
    it.condition.toolwidth = kClearanceTool / 1000.0;
    it.condition.depth = 0.1;
    it.condition.zstep = 0.1;
    BuildItemToolPath(job, i, kCutTypePattern, true, false);
    EXPECT_GT(it.toolpath.Count(), 0);
  }
}

}  // namespace
