// The raster tile: the straight walk, the marking rule between two items,
// run rules of the line and arc tracers, and the fill at the tile's edge.
#include "trazel/rastertile.h"

#include <gtest/gtest.h>

#include "trazel/tests/test_util.h"

namespace trazel {
namespace {

using testing::Figures;

struct Pt {
  int64_t x, y;
};

// A tile of the given size with its lower left corner at (left, bottom).
struct TileFixture {
  TileStore store;
  std::unique_ptr<RASTERTILE> tile;
  TileFixture(int64_t left, int64_t bottom, int64_t size) {
    EXPECT_TRUE(store.Init(size));
    tile = std::make_unique<RASTERTILE>(store, left, bottom);
  }
  void Polygon(std::vector<Pt> v, int32_t id) {
    tile->BeginPaint();
    for (size_t i = 0; i < v.size(); ++i) tile->PaintLine(v[i].x, v[i].y, v[(i + 1) % v.size()].x, v[(i + 1) % v.size()].y, id);
    tile->EndPaint(-id);
  }
  void Line(Pt a, Pt b, int32_t id) {
    tile->BeginPaint();
    tile->PaintLine(a.x, a.y, b.x, b.y, id);
    tile->EndPaint(-id);
  }
  void TracePolygon(FIGUREDATA& figs, std::vector<Pt> v, int32_t id) {
    for (size_t i = 0; i < v.size(); ++i) tile->TraceLine(figs, v[i].x, v[i].y, v[(i + 1) % v.size()].x, v[(i + 1) % v.size()].y, id);
  }
};

TEST(RasterTile, StraightWalkVisitsAllButTheEndPoint) {
  struct Case {
    Pt a, b;
    std::vector<Pt> visits;
  };
  const Case cases[] = {
      {{0, 0}, {5, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},  // the y step comes after the fourth visit
      {{3, 2}, {0, 0}, {{3, 2}, {2, 2}, {1, 1}}},
      {{0, 0}, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    TileFixture f(-10, -10, 40);
    f.Line(c.a, c.b, 7);
    int marked = 0;
    for (int64_t y = -10; y <= 30; ++y)
      for (int64_t x = -10; x <= 30; ++x) marked += f.tile->CellAt(x, y) == 7;
    EXPECT_EQ(marked, static_cast<int>(c.visits.size()));
    for (const Pt& p : c.visits) EXPECT_EQ(f.tile->CellAt(p.x, p.y), 7) << p.x << "," << p.y;
  }
}

// Two overlapping squares, item 1 painted first: crossings go to the later
// item, edges inside the other's area are claimed twice, and the traced
// contours meet on the crossing cells.
TEST(RasterTile, TwoOverlappingItemsMarkAndTraceAsOneContour) {
  TileFixture f(-5, -5, 30);
  const std::vector<Pt> a = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, b = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
  f.Polygon(a, 1);
  f.Polygon(b, 2);
  EXPECT_EQ(f.tile->CellAt(10, 5), 2);             // edges cross
  EXPECT_EQ(f.tile->CellAt(5, 10), 2);
  EXPECT_EQ(f.tile->CellAt(7, 10), kClaimedTwice);  // item 1's edge inside item 2
  EXPECT_EQ(f.tile->CellAt(10, 7), kClaimedTwice);
  EXPECT_EQ(f.tile->CellAt(7, 5), kClaimedTwice);   // item 2's edge inside item 1
  EXPECT_EQ(f.tile->CellAt(5, 7), kClaimedTwice);
  EXPECT_EQ(f.tile->CellAt(2, 0), 1);
  EXPECT_EQ(f.tile->CellAt(12, 15), 2);

  FIGUREDATA figs;
  f.TracePolygon(figs, a, 1);
  f.TracePolygon(figs, b, 2);
  const std::vector<plain::Fig> want = {
      {0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1},   {0, 10, 0, 10, 5, 0, 0, 0, 0, 0, 1},  // ends on the crossing
      {0, 5, 10, 0, 10, 0, 0, 0, 0, 0, 1},  {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1},   // begins at the crossing
      {0, 10, 5, 15, 5, 0, 0, 0, 0, 0, 2},  {0, 15, 5, 15, 15, 0, 0, 0, 0, 0, 2},
      {0, 15, 15, 5, 15, 0, 0, 0, 0, 0, 2}, {0, 5, 15, 5, 10, 0, 0, 0, 0, 0, 2}};
  EXPECT_EQ(Figures(figs), want);
}

TEST(RasterTile, LineRunsOfTwoCellsAreDroppedAndOfThreeKept) {
  // Item 2's square covers x 0..7 of item 1's line, so item 1 keeps x 8 on,
  // joined to item 2's edge at x = 7.
  for (int64_t end : {10, 11}) {
    TileFixture f(-20, -20, 60);
    f.Line({0, 0}, {end, 0}, 1);
    f.Polygon({{0, -5}, {7, -5}, {7, 5}, {0, 5}}, 2);
    FIGUREDATA figs;
    f.tile->TraceLine(figs, 0, 0, end, 0, 1);
    const auto got = Figures(figs);
    if (end == 10) {
      EXPECT_TRUE(got.empty());  // x = 8, 9
    } else {
      ASSERT_EQ(got.size(), 1u);  // x = 8, 9, 10
      EXPECT_EQ(got[0], (plain::Fig{0, 7, 0, 11, 0, 0, 0, 0, 0, 0, 1}));
    }
  }
}

TEST(RasterTile, ATracedLineEndsAtTheLastCellInsideTheTile) {
  TileFixture f(0, 0, 20);
  f.Line({5, 3}, {40, 3}, 1);
  FIGUREDATA figs;
  f.tile->TraceLine(figs, 5, 3, 40, 3, 1);
  EXPECT_EQ(Figures(figs), (std::vector<plain::Fig>{{0, 5, 3, 20, 3, 0, 0, 0, 0, 0, 1}}));
  // Coming in from outside, the run begins at the first cell inside.
  FIGUREDATA back;
  f.Line({40, 8}, {3, 8}, 2);
  f.tile->TraceLine(back, 40, 8, 3, 8, 2);
  EXPECT_EQ(Figures(back), (std::vector<plain::Fig>{{0, 20, 8, 3, 8, 0, 0, 0, 0, 0, 2}}));
}

TEST(RasterTile, ARowLeavingTheTileToTheLeftIsFilledFromColumnZero) {
  TileFixture f(0, 0, 20);
  f.Polygon({{-10, 0}, {5, 0}, {5, 5}, {-10, 5}}, 1);
  f.Line({1, 2}, {4, 2}, 2);  // inside item 1's area, which reaches column 0
  EXPECT_EQ(f.tile->CellAt(1, 2), kClaimedTwice);
  EXPECT_EQ(f.tile->CellAt(3, 2), kClaimedTwice);
  f.Line({8, 2}, {12, 2}, 3);  // beside it
  EXPECT_EQ(f.tile->CellAt(8, 2), 3);
}

TEST(RasterTile, EndPaintWithNothingPaintedMarksNothing) {
  TileFixture f(0, 0, 20);
  f.tile->BeginPaint();
  f.tile->EndPaint(-1);
  f.Line({2, 2}, {9, 2}, 2);
  EXPECT_EQ(f.tile->CellAt(4, 2), 2);
}

// A full circle has only two samples on its rightmost cell; one foreign mark
// there, or a tile border just left of it, must not make the circle vanish.
TEST(RasterTile, ACircleWhoseRightmostCellIsLostStillComesOutWhole) {
  {
    TileFixture f(-500, -500, 1000);
    f.tile->BeginPaint();
    f.tile->PaintArc(0, 0, 100, 0.0, kFullTurn, 1);
    f.tile->EndPaint(-1);
    f.Polygon({{100, -50}, {300, -50}, {300, 50}, {100, 50}}, 2);  // its left edge takes (100, 0)
    ASSERT_EQ(f.tile->CellAt(100, 0), 2);
    FIGUREDATA figs;
    f.tile->TraceArc(figs, 0, 0, 100, 0.0, kFullTurn, 1);
    const auto got = Figures(figs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 1);
    EXPECT_EQ(got[0].r, 100);
    EXPECT_EQ(got[0].x1, 100);
    EXPECT_EQ(got[0].x2, 100);
    EXPECT_DOUBLE_EQ(got[0].a0, 0.0);
  }
  {
    TileFixture f(-500, -300, 599);  // the tile's right column is x = 99
    f.tile->BeginPaint();
    f.tile->PaintArc(0, 0, 100, 0.0, kFullTurn, 1);
    f.tile->EndPaint(-1);
    FIGUREDATA figs;
    f.tile->TraceArc(figs, 0, 0, 100, 0.0, kFullTurn, 1);
    EXPECT_EQ(Figures(figs).size(), 1u);
  }
}

TEST(RasterTile, ArcRunsWithinOneCellAreDropped) {
  // A tiny circle: many samples share a cell; a foreign mark that leaves only
  // a sliver of samples on one cell gives no arc with equal end points,
  // which readers would take for a full circle.
  TileFixture f(-50, -50, 100);
  f.tile->BeginPaint();
  f.tile->PaintArc(0, 0, 3, 0.0, kFullTurn, 1);
  f.tile->EndPaint(-1);
  f.Polygon({{-10, -10}, {10, -10}, {10, 2}, {-10, 2}}, 2);  // covers all but the top row
  FIGUREDATA figs;
  f.tile->TraceArc(figs, 0, 0, 3, 0.0, kFullTurn, 1);
  for (const auto& g : Figures(figs)) EXPECT_FALSE(g.x1 == g.x2 && g.y1 == g.y2) << g.a0 << ".." << g.a1;
}

// Arcs too large to keep their visited cells are painted chord by chord;
// both ways must mark and trace the same cells as the dense raster.
TEST(RasterTile, LargeAndSmallArcsPaintAndTraceLikeTheDenseRaster) {
  struct Case {
    int64_t r, left, bottom;
  };
  const Case cases[] = {{60000, 59800, -150}, {60000, -200, 59850}, {700, 500, -100}, {700, -120, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    TileFixture f(c.left, c.bottom, 300);
    std::vector<plain::Fig> want;
    plain::Tile d(c.left, c.bottom, 300, &want);
    for (auto* t : {&d}) {
      t->BeginPaint();
      t->PaintArc(0, 0, c.r, 0.0, plain::kFull, 1);
      t->EndPaint(-1);
      t->BeginPaint();
      t->PaintLine(c.left + 40, c.bottom - 50, c.left + 260, c.bottom + 350, 2);
      t->PaintLine(c.left + 260, c.bottom + 350, c.left + 40, c.bottom - 50, 2);
      t->EndPaint(-2);
    }
    f.tile->BeginPaint();
    f.tile->PaintArc(0, 0, c.r, 0.0, kFullTurn, 1);
    f.tile->EndPaint(-1);
    f.tile->BeginPaint();
    f.tile->PaintLine(c.left + 40, c.bottom - 50, c.left + 260, c.bottom + 350, 2);
    f.tile->PaintLine(c.left + 260, c.bottom + 350, c.left + 40, c.bottom - 50, 2);
    f.tile->EndPaint(-2);
    int edges = 0;
    for (int64_t y = c.bottom; y <= c.bottom + 300; ++y)
      for (int64_t x = c.left; x <= c.left + 300; ++x) {
        const int32_t want_cell = d.CellAt(x, y);
        if (want_cell > 0 || want_cell == kClaimedTwice) {
          ++edges;
          ASSERT_EQ(f.tile->CellAt(x, y), want_cell) << x << "," << y;
        }
      }
    EXPECT_GT(edges, 300);
    d.TraceArc(0, 0, c.r, 0.0, plain::kFull, 1);
    FIGUREDATA got;
    f.tile->TraceArc(got, 0, 0, c.r, 0.0, kFullTurn, 1);
    EXPECT_EQ(Figures(got), want);
    EXPECT_FALSE(want.empty());
  }
}

}  // namespace
}  // namespace trazel
