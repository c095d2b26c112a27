// The grids answer exactly what a scan of every item answers, whatever the
// cells look like: item counts either side of the plain-scan limit, items
// on one line, an item spanning the whole grid (the cells grow), duplicates
// and items equally near a query in different cells.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quorin/geometry/boxgrid.h"

namespace {

using geom::Box;
using geom::BoxGrid;
using geom::Point;
using geom::Seg;
using geom::SegGrid;

Seg Line(double x1, double y1, double x2, double y2) {
  Seg s;
  s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2;
  return s;
}

struct Layout {
  const char* name;
  std::vector<Seg> segs;
};

std::vector<Layout> Layouts() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 100), len(-3, 3);
  std::vector<Layout> out;
  for (int n : {10, 24, 25, 400}) {
    Layout l{n <= 24 ? "scanned" : "celled", {}};
    for (int i = 0; i < n; ++i) {
      const double x = u(rng), y = u(rng);
      l.segs.push_back(Line(x, y, x + len(rng), y + len(rng)));
    }
    out.push_back(l);
  }
  Layout line{"on one line", {}};
  for (int i = 0; i < 300; ++i) line.segs.push_back(Line(i * 0.5, 7, i * 0.5 + 0.4, 7));
  out.push_back(line);
  Layout outline{"one item round all others", {}};
  for (int i = 0; i < 300; ++i) {
    const double x = u(rng), y = u(rng);
    outline.segs.push_back(Line(x, y, x + 1, y + 1));
  }
  outline.segs.push_back(Line(-10, -10, 110, 110));
  out.push_back(outline);
  Layout twins{"duplicates", {}};
  for (int i = 0; i < 100; ++i) {
    const double x = u(rng), y = u(rng);
    twins.segs.push_back(Line(x, y, x + 2, y));
    twins.segs.push_back(Line(x, y, x + 2, y));
  }
  out.push_back(twins);
  // Pairs mirrored about x = 50, the right one first: a query on that line is
  // equally near both, and the cells meet the left one first.
  Layout mirrored{"mirrored pairs", {}};
  for (int i = 0; i < 100; ++i) {
    const double x = 50 + 1 + u(rng) / 4, y = u(rng);
    mirrored.segs.push_back(Line(x, y, x + 1, y + 1));
    mirrored.segs.push_back(Line(100 - x, y, 100 - x - 1, y + 1));
  }
  out.push_back(mirrored);
  return out;
}

TEST(BoxGrid, AnswersAsAScanOfEveryItem) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-20, 120), r(0, 8);
  for (const Layout& l : Layouts()) {
    SegGrid grid(l.segs);
    for (int q = 0; q < 300; ++q) {
      const Point p{q % 2 ? 50.0 : u(rng), u(rng)};
      const double limit = r(rng);
      const Box b = Box{p.x, p.y, p.x, p.y}.Grown(limit);
      std::vector<int> want;
      int nearest = -1;
      double nd = limit;
      bool near = false;
      for (int i = 0; i < static_cast<int>(l.segs.size()); ++i) {
        const Seg& s = l.segs[static_cast<std::size_t>(i)];
        if (geom::BoxOf(s).Overlaps(b)) want.push_back(i);
        const double d = geom::PointSegDistance(s, p);
        near = near || d < limit;
        if (d < nd) nd = d, nearest = i;  // the first of equally near ones
      }
      std::vector<int> got;
      grid.Collect(b, got);
      ASSERT_EQ(got, want) << l.name << " query " << q;  // ascending, each once
      ASSERT_EQ(grid.Nearest(p, limit), nearest) << l.name << " query " << q;
      ASSERT_EQ(grid.AnyNearer(p, limit), near) << l.name << " query " << q;
    }
  }
}

TEST(BoxGrid, CellsGrowRatherThanListAnItemEverywhere) {
  // 1,000 small items and one round them all: square cells of one item each
  // would list the big one a thousand times.
  std::vector<Box> boxes;
  for (int i = 0; i < 1000; ++i) boxes.push_back({i % 40 * 1.0, i / 40 * 1.0, i % 40 + 0.5, i / 40 + 0.5});
  boxes.push_back({-1, -1, 41, 26});
  geom::GridShape shape = geom::GridShape::Fit({-1, -1, 41, 26}, boxes.size(), 1.0);
  geom::CellLists lists;
  lists.Build(shape, static_cast<int>(boxes.size()), [&](int i) { return boxes[static_cast<std::size_t>(i)]; });
  std::size_t entries = 0;
  for (std::size_t c = 0; c < shape.Cells(); ++c) entries += lists.At(c).size();
  EXPECT_LE(entries, static_cast<std::size_t>(geom::kMaxListsPerItem) * boxes.size());
  EXPECT_GT(shape.Cells(), 1u);
}

}  // namespace
