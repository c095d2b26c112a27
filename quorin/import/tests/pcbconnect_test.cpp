// Contour merging: hand-made library pieces (tile cuts, overlaps, duplicates,
// chords, gaps), the grids against the plain scans on random pieces, and the
// merging thread's start, stop and restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "quorin/geometry/boxgrid.h"
#include "quorin/geometry/contain.h"
#include "quorin/import/pcbconnect.h"
#include "quorin/import/pcbread.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180;

FIGUREITEMREC Line(int x1, int y1, int x2, int y2) {
  FIGUREITEMREC f{};
  f.type = TRAZEL_FIGUREITEMLINE;
  f.x1 = x1, f.y1 = y1, f.x2 = x2, f.y2 = y2;
  return f;
}

double Norm(double a) {
  a = std::fmod(a, 2 * std::numbers::pi);
  return a < 0 ? a + 2 * std::numbers::pi : a;
}

// An arc as the library writes it: angles in [0, 2 pi), end points truncated.
FIGUREITEMREC Arc(int cx, int cy, int r, double startdeg, double enddeg) {
  FIGUREITEMREC f{};
  f.type = TRAZEL_FIGUREITEMARC;
  f.cx = cx, f.cy = cy, f.r = r;
  f.start_angle = Norm(startdeg * kDeg);
  f.end_angle = Norm(enddeg * kDeg);
  f.x1 = cx + static_cast<int>(r * std::cos(f.start_angle));
  f.y1 = cy + static_cast<int>(r * std::sin(f.start_angle));
  f.x2 = cx + static_cast<int>(r * std::cos(f.end_angle));
  f.y2 = cy + static_cast<int>(r * std::sin(f.end_angle));
  return f;
}

FIGUREITEMREC Full(int cx, int cy, int r) {
  FIGUREITEMREC f = Arc(cx, cy, r, 0, 0);
  return f;
}

// Point on a circle, truncated like the library's.
std::pair<int, int> On(int cx, int cy, int r, double deg) {
  return {cx + static_cast<int>(r * std::cos(deg * kDeg)), cy + static_cast<int>(r * std::sin(deg * kDeg))};
}

struct Merged {
  bool completed = false;
  TPOLYITEMS items;
};

void Merge(const std::vector<FIGUREITEMREC>& recs, Merged& m, bool plain = false) {
  TMERGECONTROL c;
  c.plain = plain;
  m.completed = MergeFigureItems(recs, m.items, c);
}

// Every element's text, item by item: the whole output for comparisons.
std::string Dump(const TPOLYITEMS& items) {
  std::string s;
  for (int i = 0; i < items.Count(); ++i) {
    const TPOLYITEM* it = items.GetItem(i);
    s += std::to_string(it->closed) + "|" + it->source.ToText() + "\n";
  }
  return s;
}

const TPOLYARC* OnlyArc(const TPOLYITEM& item) {
  if (item.source.Count() != 1) return nullptr;
  return As<TPOLYARC>(item.source.GetItem(0));
}

void ExpectFullClockwiseCircle(const Merged& m, double cx, double cy, double r) {
  ASSERT_EQ(m.items.Count(), 1) << Dump(m.items);
  const TPOLYITEM& it = *m.items.GetItem(0);
  const TPOLYARC* a = OnlyArc(it);
  ASSERT_NE(a, nullptr) << Dump(m.items);
  EXPECT_TRUE(it.closed);
  EXPECT_TRUE(it.keepdirection);
  EXPECT_EQ(it.type, kCutTypePattern);
  EXPECT_EQ(it.parent, 0);
  EXPECT_TRUE(a->clockwise);
  EXPECT_EQ(a->x1, a->x2);
  EXPECT_EQ(a->y1, a->y2);
  EXPECT_NEAR(a->CentreX(), cx, 1e-9);
  EXPECT_NEAR(a->CentreY(), cy, 1e-9);
  EXPECT_NEAR(a->Radius(), r, 1e-3);
  EXPECT_EQ(it.working.ToText(), it.source.ToText());
}

TEST(ContourMerge, ArcsOfOneCircleBecomeOneFullCircle) {
  struct Case {
    const char* name;
    std::vector<FIGUREITEMREC> recs;
  };
  const std::vector<Case> cases = {
      {"a pad alone in a tile", {Full(5000, 5000, 800)}},
      {"half circles meeting exactly", {Arc(5000, 5000, 800, 0, 180), Arc(5000, 5000, 800, 180, 360)}},
      {"four quarters overlapping by 0.2 degrees",
       {Arc(5000, 5000, 800, -0.1, 90.1), Arc(5000, 5000, 800, 89.9, 180.1), Arc(5000, 5000, 800, 179.9, 270.1),
        Arc(5000, 5000, 800, 269.9, 360.1)}},
      {"a full circle plus a sliver at angle 0 (tile border touch)",
       {Full(5000, 5000, 800), Arc(5000, 5000, 800, 359.8, 0.3)}},
      {"the sliver first", {Arc(5000, 5000, 800, 359.8, 0.3), Full(5000, 5000, 800)}},
      {"two pieces whose union passes a full turn", {Arc(5000, 5000, 800, 10, 200), Arc(5000, 5000, 800, 190, 20)}},
      {"pieces of centres and radii 1 um apart", {Arc(5000, 5000, 800, 0, 180), Arc(5001, 4999, 801, 180, 0)}},
      {"a gap of a few um closes the turn", {Arc(5000, 5000, 800, 0.5, 180), Arc(5000, 5000, 800, 180, 359.5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merged m;
    Merge(c.recs, m);
    EXPECT_TRUE(m.completed);
    ExpectFullClockwiseCircle(m, 5.0, 5.0, 0.8);
  }
}

TEST(ContourMerge, ArcsOfDifferentCirclesOnlyChain) {
  Merged m;
  Merge({Arc(5000, 5000, 800, 0, 180), Arc(5000, 5000, 803, 180, 360)}, m);
  ASSERT_EQ(m.items.Count(), 1) << Dump(m.items);
  EXPECT_EQ(m.items.GetItem(0)->source.Count(), 2);
  EXPECT_TRUE(m.items.GetItem(0)->closed);
  EXPECT_TRUE(IsFigureClockwise(m.items.GetItem(0)->source));
}

// A square of side 1 mm, its corners given counter-clockwise.
std::vector<FIGUREITEMREC> Square(int x, int y, int s) {
  return {Line(x, y, x + s, y), Line(x + s, y, x + s, y + s), Line(x + s, y + s, x, y + s), Line(x, y + s, x, y)};
}

TEST(ContourMerge, LinesChainIntoClockwiseClosedContours) {
  {
    SCOPED_TRACE("a counter-clockwise loop is reversed");
    Merged m;
    Merge(Square(0, 0, 1000), m);
    ASSERT_EQ(m.items.Count(), 1);
    const TPOLYITEM& it = *m.items.GetItem(0);
    EXPECT_TRUE(it.closed);
    EXPECT_EQ(it.source.Count(), 4);
    EXPECT_TRUE(IsFigureClockwise(it.source));
  }
  {
    SCOPED_TRACE("collinear lines at a shared tile column become one");
    auto sq = Square(0, 0, 1000);
    sq[0] = Line(0, 0, 500, 0);
    sq.push_back(Line(500, 0, 1000, 0));
    Merged m;
    Merge(sq, m);
    ASSERT_EQ(m.items.Count(), 1);
    EXPECT_EQ(m.items.GetItem(0)->source.Count(), 4) << Dump(m.items);
    EXPECT_TRUE(m.items.GetItem(0)->closed);
  }
  {
    SCOPED_TRACE("a duplicate line is dropped");
    auto sq = Square(0, 0, 1000);
    sq.push_back(sq[2]);
    Merged m;
    Merge(sq, m);
    ASSERT_EQ(m.items.Count(), 1);
    EXPECT_EQ(m.items.GetItem(0)->source.Count(), 4);
    EXPECT_TRUE(m.items.GetItem(0)->closed);
  }
  {
    SCOPED_TRACE("the same line reversed is no duplicate: chaining takes it, once the square has closed");
    auto sq = Square(0, 0, 1000);
    sq.push_back(Line(1000, 0, 0, 0));
    Merged m;
    Merge(sq, m);
    ASSERT_EQ(m.items.Count(), 2) << Dump(m.items);
    EXPECT_EQ(m.items.GetItem(0)->source.Count(), 4);
    EXPECT_TRUE(m.items.GetItem(0)->closed);
    EXPECT_EQ(m.items.GetItem(1)->source.Count(), 1);
  }
  {
    SCOPED_TRACE("the closing snap: 15 um short of the start");
    auto sq = Square(0, 0, 1000);
    sq[3] = Line(0, 1000, 0, 15);
    Merged m;
    Merge(sq, m);
    ASSERT_EQ(m.items.Count(), 1);
    const TPOLYITEM& it = *m.items.GetItem(0);
    EXPECT_TRUE(it.closed);
    const TPOLYPOINT* first = it.source.First();
    const TPOLYPOINT* last = it.source.Last();
    EXPECT_EQ(first->x1, last->x2);
    EXPECT_EQ(first->y1, last->y2);
  }
  {
    SCOPED_TRACE("degenerate lines are dropped");
    auto sq = Square(0, 0, 1000);
    sq.insert(sq.begin() + 1, Line(1000, 0, 1000, 0));
    Merged m;
    Merge(sq, m);
    ASSERT_EQ(m.items.Count(), 1);
    EXPECT_EQ(m.items.GetItem(0)->source.Count(), 4);
  }
}

// A quadrilateral whose right side runs 0.86 degrees off Y: where it
// crosses the column x = 1015 that two tiles share it stays on that column
// for 66 um, and both tiles trace that stretch.
TEST(ContourMerge, PiecesOfOneSideTracedTwiceJoin) {
  const FIGUREITEMREC lower = Line(1000, 0, 1015, 1066), upper = Line(1015, 1000, 1030, 2000);
  const std::vector<FIGUREITEMREC> rest = {Line(1030, 2000, 0, 2000), Line(0, 2000, 0, 0), Line(0, 0, 1000, 0)};
  struct Case {
    const char* name;
    std::vector<FIGUREITEMREC> recs;
  };
  const std::vector<Case> cases = {
      {"the lower piece first", {lower, upper, rest[0], rest[1], rest[2]}},
      {"the upper piece first", {upper, rest[0], rest[1], rest[2], lower}},
      // The tile right of the column ends its run at the side's end, one
      // cell left of the column: a short piece inside the whole side.
      {"a piece within the side, ending at its end",
       {Line(1029, 1934, 1030, 2000), Line(1000, 0, 1030, 2000), rest[0], rest[1], rest[2]}},
  };
  for (const Case& c : cases)
    for (bool plain : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (plain ? ", plain scans" : ""));
      Merged m;
      Merge(c.recs, m, plain);
      EXPECT_EQ(m.items.Count(), 1) << Dump(m.items);
      if (m.items.Count() != 1) continue;
      const TPOLYITEM& it = *m.items.GetItem(0);
      EXPECT_TRUE(it.closed) << Dump(m.items);
      EXPECT_TRUE(IsFigureClockwise(it.source));
      EXPECT_EQ(it.source.Count(), 4) << Dump(m.items);
    }
  // Enough of them, shuffled, for the grids to have cells and be rebuilt
  // while the lines change.
  std::vector<FIGUREITEMREC> many;
  for (int k = 0; k < 150; ++k) {
    const int dx = (k % 15) * 3000, dy = (k / 15) * 3000;
    for (FIGUREITEMREC f : cases[k % cases.size()].recs) {
      f.x1 += dx, f.x2 += dx, f.y1 += dy, f.y2 += dy;
      many.push_back(f);
    }
  }
  std::shuffle(many.begin(), many.end(), std::mt19937(3));
  Merged grid, plain;
  Merge(many, grid, false);
  Merge(many, plain, true);
  EXPECT_EQ(Dump(grid.items), Dump(plain.items));
  ASSERT_EQ(grid.items.Count(), 150);
  for (const TPOLYITEM* it : grid.items) EXPECT_TRUE(it->closed && it->source.Count() == 4) << it->source.ToText();
}

// Sides of two items a micrometre apart, round a slit the raster cannot
// open, may come out running the same way; they stay two sides of the one
// contour, slanted or along an axis.
TEST(ContourMerge, SidesAMicrometreApartStayApart) {
  for (int rise : {30, 0}) {
    SCOPED_TRACE(rise);
    const std::vector<FIGUREITEMREC> recs = {
        Line(2000, 0, 2000, 1000),           Line(2000, 1000, 500, 1000 + rise), Line(2000, 1001, 500, 1001 + rise),
        Line(2000, 1001, 2000, 2000),        Line(2000, 2000, 0, 2000),          Line(0, 2000, 0, 0),
        Line(0, 0, 2000, 0)};
    for (bool plain : {false, true}) {
      Merged m;
      Merge(recs, m, plain);
      EXPECT_EQ(m.items.Count(), 1) << Dump(m.items);
      if (m.items.Count() != 1) continue;
      EXPECT_TRUE(m.items.GetItem(0)->closed) << Dump(m.items);
      EXPECT_EQ(m.items.GetItem(0)->source.Count(), 7) << Dump(m.items);
    }
  }
}

// A contour coming back to its start with a neighbour's piece within a
// link: it ends on its own start when that is within the closing snap and
// no farther than the neighbour.
TEST(ContourMerge, AContourBackAtItsStartEndsThere) {
  struct Case {
    int back, neighbour;  // um from the last end to the contour's start, to the neighbour's piece
    bool closes;
    int x0 = 0, y0 = 0;  // the square's corner: a snap of exactly 20 um from millimetres that are not exact
  };
  const Case cases[] = {{15, 20, true}, {15, 15, true}, {20, 25, true}, {1, 2, true}, {20, 25, true, 2762, 2313},
                        {15, 10, false}, {21, 24, false}, {30, 25, false}};
  for (const Case& c : cases)
    for (bool plain : {false, true}) {
      SCOPED_TRACE(std::to_string(c.back) + " um back, neighbour at " + std::to_string(c.neighbour) + ", corner at " +
                   std::to_string(c.x0) + ", " + std::to_string(c.y0) + (plain ? ", plain scans" : ""));
      auto recs = Square(c.x0, c.y0, 1000);
      recs[3] = Line(c.x0, c.y0 + 1000, c.x0, c.y0 + c.back);
      recs.push_back(Line(c.x0 - c.neighbour, c.y0 + c.back, c.x0 - c.neighbour - 1000, c.y0 + c.back));
      Merged m;
      Merge(recs, m, plain);
      EXPECT_EQ(m.items.Count(), c.closes ? 2 : 1) << Dump(m.items);
      if (m.items.Empty()) continue;
      const TPOLYITEM& square = *m.items.GetItem(0);
      EXPECT_EQ(square.closed, c.closes);
      EXPECT_EQ(square.source.Count(), c.closes ? 4 : 5);
      EXPECT_TRUE(!c.closes || IsFigureClockwise(square.source));
    }
}

TEST(ContourMerge, ChainLinksUpTo25Micrometres) {
  for (int gap : {24, 25, 26}) {
    SCOPED_TRACE(gap);
    Merged m;
    Merge({Line(0, 0, 1000, 0), Line(1000 + gap, 0, 1000 + gap, 1000)}, m);
    EXPECT_EQ(m.items.Count(), gap <= 25 ? 1 : 2) << Dump(m.items);
    for (int i = 0; i < m.items.Count(); ++i) EXPECT_FALSE(m.items.GetItem(i)->closed);
  }
}

TEST(ContourMerge, ChordsAndContinuationsExtendAnArc) {
  struct Case {
    const char* name;
    std::vector<FIGUREITEMREC> recs;
    double startdeg, enddeg;  // where the merged arc starts and ends; a full circle when equal
  };
  auto chord = [](double a, double b) {
    auto p = On(0, 0, 2000, a), q = On(0, 0, 2000, b);
    return Line(p.first, p.second, q.first, q.second);
  };
  constexpr double kRad = 180 / std::numbers::pi;
  const std::vector<Case> cases = {
      {"a chord running on counter-clockwise", {Arc(0, 0, 2000, 30, 90), chord(90, 95)}, 30, 95},
      {"the same chord written backwards", {Arc(0, 0, 2000, 30, 90), chord(95, 90)}, 30, 95},
      {"a chord across angle 0", {Arc(0, 0, 2000, 300, 358), chord(358, 3)}, 300, 3},
      {"the chord across angle 0 backwards", {Arc(0, 0, 2000, 300, 358), chord(3, 358)}, 300, 3},
      {"an arc of the circle starting 15 um on", {Arc(0, 0, 2000, 30, 90), Arc(0, 0, 2000, 90.43, 120)}, 30, 120},
      {"an arc carrying the contour more than half a turn on",
       {Arc(0, 0, 1000, 0, 1.0 * kRad), Arc(0, 0, 1000, 1.01 * kRad, 5.0 * kRad)}, 0, 5.0 * kRad},
      {"a circle in two unequal pieces with 10 um gaps",
       {Arc(0, 0, 1000, 0.005 * kRad, 1.995 * kRad), Arc(0, 0, 1000, 2.005 * kRad, 360 - 0.005 * kRad)}, 0, 0},
      {"the same two pieces the other way round",
       {Arc(0, 0, 1000, 2.005 * kRad, 360 - 0.005 * kRad), Arc(0, 0, 1000, 0.005 * kRad, 1.995 * kRad)}, 0, 0},
      // A tile border just past a pad's edge: a 3.5 um sliver, then the
      // pad's 246 degrees 2 um on.
      {"a 246 degree arc after a 3.5 um sliver",
       {Arc(0, 0, 1000, 10, 10.2), Arc(0, 0, 1000, 10.2 + 0.002 * kRad, 256.2 + 0.002 * kRad)}, 10,
       256.2 + 0.002 * kRad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merged m;
    Merge(c.recs, m);
    if (c.startdeg == c.enddeg) {
      ExpectFullClockwiseCircle(m, 0, 0, c.recs[0].r / 1000.0);
      continue;
    }
    ASSERT_EQ(m.items.Count(), 1) << Dump(m.items);
    const TPOLYITEM& it = *m.items.GetItem(0);
    EXPECT_FALSE(it.closed);
    const TPOLYARC* a = OnlyArc(it);
    ASSERT_NE(a, nullptr) << Dump(m.items);
    EXPECT_FALSE(a->clockwise);
    auto angle = [&](double x, double y) { return std::atan2(y - a->CentreY(), x - a->CentreX()); };
    auto expected = [](double deg) { return std::remainder(deg * kDeg, 2 * std::numbers::pi); };
    EXPECT_NEAR(angle(a->x1, a->y1), expected(c.startdeg), 1e-3);
    EXPECT_NEAR(angle(a->x2, a->y2), expected(c.enddeg), 1e-3);
  }
}

TEST(ContourMerge, ChordsOfAFullCircleAreAbsorbed) {
  auto p = On(0, 0, 2000, 0), q = On(0, 0, 2000, 4);
  Merged m;
  Merge({Full(0, 0, 2000), Line(p.first, p.second, q.first, q.second)}, m);
  ExpectFullClockwiseCircle(m, 0, 0, 2.0);
}

TEST(ContourMerge, TinyOpenPiecesAreDropped) {
  Merged m;
  Merge({Line(0, 0, 15, 0), Line(5000, 0, 5025, 0), Arc(9000, 0, 100, 0, 5)}, m);
  ASSERT_EQ(m.items.Count(), 1) << Dump(m.items);
  EXPECT_NEAR(m.items.GetItem(0)->source.First()->x1, 5.0, 1e-9);
}

// Leftovers beside a contour: a loop enclosing nothing, or a short open
// piece lying on a closed contour, is dropped; whatever encloses something
// or lies off every contour stays.
TEST(ContourMerge, LeftoversBesideAContourAreDropped) {
  struct Case {
    const char* name;
    std::vector<FIGUREITEMREC> extra;  // beside a 1 mm square
    int items;
  };
  const std::vector<Case> cases = {
      {"a line and its reversal", {Line(3000, 0, 3000, 60), Line(3000, 60, 3000, 0)}, 1},
      {"out and back over three lines", {Line(3000, 0, 3000, 40), Line(3000, 40, 3000, 70), Line(3000, 70, 3000, 0)}, 1},
      {"a 40 um piece on a side", {Line(500, 1, 540, 1)}, 1},
      {"a 75 um piece on a side, written backwards", {Line(1001, 575, 1001, 500)}, 1},
      {"two pieces on a side", {Line(500, 1, 530, 1), Line(530, 1, 560, 3)}, 1},
      {"a 40 um piece inside, off every side", {Line(500, 50, 540, 50)}, 2},
      {"a 150 um piece on a side", {Line(300, 1, 450, 1)}, 2},
      {"a 40 um piece beside an open contour only", {Line(3000, 0, 4000, 0), Line(3500, 1, 3540, 1)}, 3},
      {"a small closed triangle", {Line(3000, 0, 3030, 0), Line(3030, 0, 3000, 30), Line(3000, 30, 3000, 0)}, 2},
  };
  for (const Case& c : cases)
    for (bool plain : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (plain ? ", plain scans" : ""));
      auto recs = Square(0, 0, 1000);
      recs.insert(recs.end(), c.extra.begin(), c.extra.end());
      Merged m;
      Merge(recs, m, plain);
      EXPECT_EQ(m.items.Count(), c.items) << Dump(m.items);
      if (m.items.Empty()) continue;
      EXPECT_TRUE(m.items.GetItem(0)->closed);
      EXPECT_EQ(m.items.GetItem(0)->source.Count(), 4);
    }
  // Items already in the list are no contour of this merge.
  TPOLYITEMS items;
  MergeFigureItems(Square(0, 0, 1000), items);
  MergeFigureItems({Line(500, 1, 540, 1)}, items);
  EXPECT_EQ(items.Count(), 2);
}

TEST(ContourMerge, EmptyInputAndStops) {
  {
    Merged m;
    Merge({}, m);
    EXPECT_TRUE(m.completed);
    EXPECT_EQ(m.items.Count(), 0);
  }
  // Three separate squares; a stop after the first item keeps that item.
  std::vector<FIGUREITEMREC> recs;
  for (int k = 0; k < 3; ++k)
    for (auto& l : Square(k * 5000, 0, 1000)) recs.push_back(l);
  for (bool plain : {false, true}) {
    TPOLYITEMS items;
    TMERGECONTROL c;
    c.plain = plain;
    c.stop = [&] { return items.Count() >= 1; };
    EXPECT_FALSE(MergeFigureItems(recs, items, c));
    EXPECT_EQ(items.Count(), 1);
  }
  {
    // A stop inside a chain drops the item being built.
    TPOLYITEMS items;
    int polls = 0;
    TMERGECONTROL c;
    std::atomic<int> progress{-1};
    c.progress = &progress;
    c.stop = [&] { return ++polls > 26; };  // duplicates and lines poll 12 times each, then record 0 and one chain step
    EXPECT_FALSE(MergeFigureItems(recs, items, c));
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(progress.load(), 0);
  }
}

// Random boards of pads cut into overlapping arcs, chords, tracks cut at
// tile columns, duplicates and stray pieces: the grids give exactly the
// plain scans' output.
std::vector<FIGUREITEMREC> RandomPieces(unsigned seed, int pads, int tracks) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pos(0, 20000), rad(50, 1500), small(-30, 30), coin(0, 9);
  std::uniform_real_distribution<double> ang(0, 360), len(5, 200);
  std::vector<FIGUREITEMREC> out;
  for (int k = 0; k < pads; ++k) {
    const int cx = pos(rng), cy = pos(rng), r = rad(rng);
    double a = ang(rng);
    const double end = a + 360 + (coin(rng) < 3 ? small(rng) / 10.0 : 0);
    while (a < end) {
      double b = std::min(end, a + len(rng));
      const int jitter = coin(rng) < 2 ? 1 : 0;
      if (coin(rng) < 2) {
        auto p = On(cx, cy, r, a), q = On(cx, cy, r, b);
        out.push_back(Line(p.first, p.second, q.first, q.second));
      } else {
        out.push_back(Arc(cx + jitter, cy, r, a - (coin(rng) < 3 ? 0.3 : 0), b));
      }
      if (coin(rng) == 0) out.push_back(out.back());
      a = b;
    }
  }
  for (int k = 0; k < tracks; ++k) {
    int x = pos(rng), y = pos(rng);
    const int n = 1 + coin(rng);
    for (int s = 0; s < n; ++s) {
      int nx = x + (coin(rng) < 5 ? 1000 : 0) + small(rng), ny = y + (coin(rng) < 5 ? 1000 : 0) + small(rng);
      out.push_back(coin(rng) == 0 ? Line(nx, ny, x, y) : Line(x, y, nx, ny));
      x = nx;
      y = ny;
    }
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

TEST(ContourMerge, GridsGiveThePlainScansResult) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const auto recs = RandomPieces(seed, 40, 40);
    Merged grid, plain;
    Merge(recs, grid, false);
    Merge(recs, plain, true);
    EXPECT_TRUE(grid.completed);
    EXPECT_GT(grid.items.Count(), 0);
    EXPECT_EQ(Dump(grid.items), Dump(plain.items));
  }
  // Dense clusters: many pieces share cells and circles.
  for (unsigned seed = 100; seed < 110; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(0, 300), t(0, 3);
    std::uniform_real_distribution<double> a(0, 6.2831853);
    std::vector<FIGUREITEMREC> recs;
    for (int k = 0; k < 400; ++k) {
      FIGUREITEMREC f{};
      f.type = t(rng) == 0 ? TRAZEL_FIGUREITEMLINE : TRAZEL_FIGUREITEMARC;
      f.x1 = v(rng), f.y1 = v(rng), f.x2 = v(rng), f.y2 = v(rng);
      f.cx = 150 + t(rng), f.cy = 150 - t(rng), f.r = 100 + t(rng);
      f.start_angle = a(rng), f.end_angle = a(rng);
      recs.push_back(f);
    }
    Merged grid, plain;
    Merge(recs, grid, false);
    Merge(recs, plain, true);
    EXPECT_EQ(Dump(grid.items), Dump(plain.items));
  }
}

// Two starts equally near a contour's end: the lower piece continues it,
// also when the grid visits the other one's cell first.
TEST(ContourMerge, EquallyNearStartsGoToTheLowerPieceAcrossCells) {
  std::vector<FIGUREITEMREC> fill;  // short isolated lines round a 100 mm square
  for (int x = 0; x <= 100000; x += 2000)
    for (int y : {0, 100000}) fill.push_back(Line(x, y, x + 100, y));
  const std::size_t ends = 2 * (3 + fill.size());
  const geom::GridShape g = geom::GridShape::Fit({0, 0, 100100, 100000}, ends, 1.0);
  ASSERT_GT(ends, geom::kDirectItems);
  ASSERT_GT(g.nx, 2);
  const int k = g.nx / 2;
  const int px = static_cast<int>(std::floor(g.x0 + k * g.cw)), py = 50000;
  ASSERT_EQ(g.Col(px - 10), k - 1);  // the higher piece's start lies in the column visited first
  ASSERT_EQ(g.Col(px + 10), k);
  std::vector<FIGUREITEMREC> recs = {Line(px, py - 1000, px, py), Line(px + 10, py, px + 10, py + 1000),
                                     Line(px - 10, py, px - 1010, py + 1000)};
  recs.insert(recs.end(), fill.begin(), fill.end());
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    Merged m;
    Merge(recs, m, plain);
    ASSERT_GT(m.items.Count(), 0);
    const TFIGURE& first = m.items.GetItem(0)->source;
    EXPECT_EQ(first.Count(), 1) << Dump(m.items);  // collinear pieces merge into one line
    EXPECT_DOUBLE_EQ(first.Last()->x2, (px + 10) / 1000.0) << Dump(m.items);
    EXPECT_DOUBLE_EQ(first.Last()->y2, (py + 1000) / 1000.0);
  }
}

TEST(ContourMerge, NoNonFiniteValueReachesTheItems) {
  std::vector<FIGUREITEMREC> recs = {Arc(0, 0, 1000, 0, 90)};
  recs[0].start_angle = std::nan("");
  recs.push_back(Arc(0, 0, 0, 0, 90));
  recs.push_back(Arc(0, 0, -5, 0, 90));
  FIGUREITEMREC odd = Line(0, 0, 1000, 0);
  odd.type = 7;
  recs.push_back(odd);
  Merged m;
  Merge(recs, m);
  EXPECT_EQ(m.items.Count(), 0) << Dump(m.items);
}

}  // namespace

namespace {

// The library's pieces of a small random board, and the job they merge into.
struct Board {
  TTRAZELSRC src;
  TTRAZELDST dst;
  std::string reference;
  explicit Board(int pads) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> x(0, 30000), w(600, 1500);
    for (int i = 0; i < pads; ++i)
      src.AddItem({i % 3 ? TRAZEL_PCBPOINT : TRAZEL_PCBLINE, x(rng), x(rng), x(rng), x(rng), w(rng)});
    TTRAZEL conv;
    conv.Start(dst.Handle(), src.Handle(), 199);
    conv.WaitIdle();
    std::vector<FIGUREITEMREC> recs(static_cast<std::size_t>(dst.GetCount()));
    for (int i = 0; i < dst.GetCount(); ++i) dst.GetItem(i, recs[static_cast<std::size_t>(i)]);
    TPOLYITEMS items;
    MergeFigureItems(recs, items);
    reference = Dump(items);
  }
};

// Small round pads packed 1.5 mm apart and each moved so that its isolation
// circle ends at a tile border of the library's, or its centre lies on one:
// where two circles meet across a border, the library returns slivers and
// arcs with gaps between them. Pads whose circles would only just touch or
// only just miss are left out, so every island (one pad or two) is plain:
// it gets one closed clockwise contour, running round its own pads.
TEST(ContourMerge, SmallPadsAtTileBordersCloseOnePerIsland) {
  constexpr int kTool = 199, kReachTool = kTool / 2, kTile = TTRAZEL::kTileSize, kGrowth = 1000;
  constexpr int kPitch = 1500, kCols = 24, kRows = 30;
  constexpr double kClearUm = 30;  // how far apart or into each other two circles are at least
  struct Pad {
    int x, y, reach;  // the isolation circle's radius
  };
  std::vector<Pad> pads;
  pads.push_back({0, 0, 200 + kReachTool});  // puts the board's lower left corner at (-200, -200)
  std::vector<bool> partner{false};           // the pad shares its island
  const int origin = -200 - (kTool + kGrowth);  // where the library's first tile begins
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> width(260, 560), near(-12, 12), coin(0, 3);
  for (int i = 0; i < kCols; ++i)
    for (int j = 0; j < kRows; ++j) {
      if (i == 0 && j == 0) continue;
      const int reach = width(rng) / 2 + kReachTool;
      auto place = [&](int cell) {
        const int border = origin + ((cell - origin) / kTile + 1) * kTile;
        switch (coin(rng)) {
          case 0: return border - reach + near(rng);
          case 1: return border + reach + near(rng);
          case 2: return border + near(rng);
          default: return cell;
        }
      };
      const Pad p{place(500 + i * kPitch), place(500 + j * kPitch), reach};
      bool plain = true;
      std::vector<std::size_t> meets;
      for (std::size_t k = 0; k < pads.size(); ++k) {
        const double gap = std::hypot(p.x - pads[k].x, p.y - pads[k].y) - (p.reach + pads[k].reach);
        if (std::fabs(gap) < kClearUm) plain = false;
        if (gap < 0) meets.push_back(k);
      }
      // At most two pads an island: three could enclose a speck between
      // their circles, which has a contour of its own.
      if (meets.size() > 1 || (meets.size() == 1 && partner[meets[0]])) plain = false;
      if (!plain) continue;
      if (!meets.empty()) partner[meets[0]] = true;
      partner.push_back(!meets.empty());
      pads.push_back(p);
    }
  // Islands: pads whose isolation circles overlap.
  std::vector<std::size_t> island(pads.size());
  std::iota(island.begin(), island.end(), std::size_t{0});
  auto root = [&](std::size_t k) {
    while (island[k] != k) k = island[k];
    return k;
  };
  for (std::size_t a = 0; a < pads.size(); ++a)
    for (std::size_t b = a + 1; b < pads.size(); ++b)
      if (std::hypot(pads[a].x - pads[b].x, pads[a].y - pads[b].y) < pads[a].reach + pads[b].reach)
        island[root(a)] = root(b);
  std::size_t islands = 0;
  for (std::size_t k = 0; k < pads.size(); ++k) islands += root(k) == k;
  ASSERT_GT(pads.size() - islands, 20u);  // many islands of two pads

  TTRAZELSRC src;
  for (const Pad& p : pads) ASSERT_TRUE(src.AddItem({TRAZEL_PCBPOINT, p.x, p.y, 0, 0, 2 * (p.reach - kReachTool)}));
  TTRAZELDST dst;
  TTRAZEL conv;
  conv.Start(dst.Handle(), src.Handle(), kTool);
  conv.WaitIdle();
  ASSERT_TRUE(conv.LastResult());
  std::vector<FIGUREITEMREC> recs(static_cast<std::size_t>(dst.GetCount()));
  for (int i = 0; i < dst.GetCount(); ++i) dst.GetItem(i, recs[static_cast<std::size_t>(i)]);

  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain scans" : "grids");
    Merged m;
    Merge(recs, m, plain);
    EXPECT_EQ(m.items.Count(), static_cast<int>(islands));
    std::vector<int> contours(pads.size(), 0);
    int bad = 0;
    for (const TPOLYITEM* it : m.items) {
      // Each end of each element lies on the circle of a pad of one island.
      auto padof = [&](double xmm, double ymm) {
        const double x = xmm * 1000, y = ymm * 1000;
        std::size_t best = 0;
        double off = 1e18;
        for (std::size_t k = 0; k < pads.size(); ++k) {
          const double o = std::fabs(std::hypot(x - pads[k].x, y - pads[k].y) - pads[k].reach);
          if (o < off) off = o, best = k;
        }
        return off <= 3 ? best : pads.size();
      };
      const std::size_t first = padof(it->source.First()->x1, it->source.First()->y1);
      bool round = first < pads.size();
      for (const TPOLYPOINT* e : it->source)
        for (const std::size_t k : {padof(e->x1, e->y1), padof(e->x2, e->y2)})
          if (k == pads.size() || root(k) != root(first)) round = false;
      if (round) ++contours[root(first)];
      if ((!it->closed || !IsFigureClockwise(it->source) || !round) && bad++ < 5)
        ADD_FAILURE() << "closed " << it->closed << ", clockwise " << IsFigureClockwise(it->source) << ", round "
                      << round << ": " << it->source.ToText();
    }
    for (std::size_t k = 0; k < pads.size(); ++k)
      if (root(k) == k && contours[k] != 1 && bad++ < 10)
        ADD_FAILURE() << contours[k] << " contours round the island of the pad at (" << pads[k].x << ", "
                      << pads[k].y << ")";
    EXPECT_EQ(bad, 0);
  }
}

TEST(ContourMergeThread, StartMarksBusyAndMergesTheDestination) {
  Board board(150);
  TPCBCONNECT merger;
  EXPECT_FALSE(merger.IsBusy());
  TPOLYITEMS items;
  merger.Start(&items, &board.dst);
  // Busy from Start on: never idle before the merge has appended its items
  // (the thread may well have finished by now on a loaded machine).
  if (!merger.IsBusy()) {
    EXPECT_EQ(Dump(items), board.reference);
  }
  merger.WaitIdle();
  EXPECT_FALSE(merger.IsBusy());
  EXPECT_EQ(Dump(items), board.reference);
  EXPECT_GT(merger.GetProgress(), 0);
  EXPECT_LT(merger.GetProgress(), 100);

  TTRAZELDST empty;
  TPOLYITEMS none;
  merger.Start(&none, &empty);
  merger.WaitIdle();
  EXPECT_EQ(none.Count(), 0);
  EXPECT_FALSE(merger.IsBusy());
}

TEST(ContourMergeThread, AStoppedMergeIsNeverResumedOrMergedTwice) {
  Board board(300);
  TPCBCONNECT merger;
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TPOLYITEMS first, second;
    merger.Start(&first, &board.dst);
    for (int k = rng() % 50; k > 0; --k) std::this_thread::yield();
    merger.RequestStop();
    merger.Start(&second, &board.dst);  // waits for the stopped merge
    const int stopped = first.Count();
    if (!merger.IsBusy()) {
      EXPECT_EQ(Dump(second), board.reference);
    }
    merger.WaitIdle();
    EXPECT_EQ(first.Count(), stopped);  // the stopped merge appended nothing more
    EXPECT_EQ(Dump(second), board.reference);
  }
}

TEST(ContourMergeThread, DestroyingABusyMergerStopsIt) {
  Board board(300);
  TPOLYITEMS items;
  {
    TPCBCONNECT merger;
    merger.Start(&items, &board.dst);
  }
  EXPECT_LE(Dump(items).size(), board.reference.size());
}

}  // namespace

namespace {

TEST(ContourMerge, PiecesAtTheEndsOfTheRangeStayApart) {
  const int big = 2147483000;
  for (bool plain : {false, true}) {
    Merged m;
    Merge({Line(-big, -big, -big + 1000, -big), Line(big, big, big - 1000, big)}, m, plain);
    EXPECT_EQ(m.items.Count(), 2);
  }
}

}  // namespace

namespace {

// Slanted round-ended tracks, from PCB text through the library to the job,
// checked against the grown copper worked out here in plain doubles: each
// island's contour must lie on the boundary of the union of its items'
// outlines grown by the tool radius, and cover all of it.
//
// A track a little off a tile axis runs along a column (or row) the tiles
// share for many micrometres, so both tiles trace that stretch; the table
// puts one of its sides across such a column or row.

// A grown item in micrometres: a capsule, or a disc when both ends are one.
struct Grown {
  double ax, ay, bx, by, R;
  double Sd(double x, double y) const {  // signed distance, negative inside
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    const double t = l2 == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0);
    return std::hypot(ax + t * dx - x, ay + t * dy - y) - R;
  }
  // Points about `step` apart round its outline.
  std::vector<std::pair<double, double>> Outline(double step) const {
    std::vector<std::pair<double, double>> out;
    const double g = std::atan2(by - ay, bx - ax), L = std::hypot(bx - ax, by - ay);
    const double nx = -std::sin(g), ny = std::cos(g);
    auto arc = [&](double cx, double cy, double a0, double sweep) {
      const int n = std::max(1, static_cast<int>(std::ceil(sweep * R / step)));
      for (int i = 0; i < n; ++i) {
        const double a = a0 + sweep * i / n;
        out.push_back({cx + R * std::cos(a), cy + R * std::sin(a)});
      }
    };
    auto side = [&](double x0, double y0, double x1, double y1) {
      const int n = std::max(1, static_cast<int>(std::ceil(L / step)));
      for (int i = 0; i < n; ++i) out.push_back({x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n});
    };
    if (L == 0) {
      arc(ax, ay, 0, 2 * std::numbers::pi);
      return out;
    }
    side(ax - R * nx, ay - R * ny, bx - R * nx, by - R * ny);
    arc(bx, by, g - std::numbers::pi / 2, std::numbers::pi);
    side(bx + R * nx, by + R * ny, ax + R * nx, ay + R * ny);
    arc(ax, ay, g + std::numbers::pi / 2, std::numbers::pi);
    return out;
  }
};

double UnionSd(const std::vector<Grown>& island, double x, double y) {
  double d = std::numeric_limits<double>::infinity();
  for (const Grown& g : island) d = std::min(d, g.Sd(x, y));
  return d;
}

// Points about `step` um apart along an element given in millimetres.
std::vector<std::pair<double, double>> ElementPoints(const TPOLYPOINT& e, double step) {
  std::vector<std::pair<double, double>> out;
  const double x1 = e.x1 * 1000, y1 = e.y1 * 1000, x2 = e.x2 * 1000, y2 = e.y2 * 1000;
  if (const TPOLYARC* a = As<TPOLYARC>(&e)) {
    const double cx = a->CentreX() * 1000, cy = a->CentreY() * 1000, r = a->Radius() * 1000;
    const double sweep = a->Sweep() * (a->clockwise ? -1 : 1), a0 = std::atan2(y1 - cy, x1 - cx);
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) * r / step)));
    for (int i = 0; i <= n; ++i)
      out.push_back({cx + r * std::cos(a0 + sweep * i / n), cy + r * std::sin(a0 + sweep * i / n)});
  } else {
    const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(x2 - x1, y2 - y1) / step)));
    for (int i = 0; i <= n; ++i) out.push_back({x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n});
  }
  return out;
}

// Distance in um from a point to a contour given in millimetres.
double ContourDistance(const TFIGURE& f, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  for (const TPOLYPOINT* e : f) {
    const double x1 = e->x1 * 1000, y1 = e->y1 * 1000, x2 = e->x2 * 1000, y2 = e->y2 * 1000;
    double d = std::min(std::hypot(x - x1, y - y1), std::hypot(x - x2, y - y2));
    if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      const double cx = a->CentreX() * 1000, cy = a->CentreY() * 1000;
      const double a0 = std::atan2(y1 - cy, x1 - cx), t = std::atan2(y - cy, x - cx);
      const double along = a->clockwise ? Norm(a0 - t) : Norm(t - a0);
      if (along <= a->Sweep()) d = std::fabs(std::hypot(x - cx, y - cy) - a->Radius() * 1000);
    } else {
      const double dx = x2 - x1, dy = y2 - y1, l2 = dx * dx + dy * dy;
      const double s = l2 == 0 ? 0 : std::clamp(((x - x1) * dx + (y - y1) * dy) / l2, 0.0, 1.0);
      d = std::hypot(x1 + s * dx - x, y1 + s * dy - y);
    }
    best = std::min(best, d);
  }
  return best;
}

struct SlantCase {
  std::string label;
  std::string text;                         // the [DrawItems] records, pattern layer 2
  int tool;                                 // um
  std::vector<std::vector<Grown>> islands;  // grown by the tool radius the library is given
};

// Micrometres as the PCB text's millimetres, without the C locale.
std::string MmText(long um) {
  const long a = std::labs(um);
  // Appended, not joined with '+': GCC 12 warns of the inlined join.
  std::string text = um < 0 ? "-" : "";
  text += std::to_string(a / 1000);
  text += '.';
  text += std::to_string(1000 + a % 1000).substr(1);
  return text;
}

// Aperture number to width, as the PCB text defines it.
int ApertureUm(int ap) { return ap > 17 ? ap * 100 - 800 : ap * 50 + 100; }

std::vector<SlantCase> SlantCases() {
  std::vector<SlantCase> cases;
  {
    SlantCase c{"the reported track", "LINE:XS=5.0,YS=2.0,XE=5.3,YE=12.0,AP=10,LE=2\n", 200, {}};
    c.islands = {{{5000, 2000, 5300, 12000, static_cast<double>(ApertureUm(10) / 2 + 199 / 2)}}};
    cases.push_back(c);
  }
  // The rest are placed against tile borders: a small pad at the origin
  // fixes where the library's tiles begin.
  constexpr int kAnchorAp = 2;
  const double degs[] = {0, 0.2, -0.3, 0.4, -0.6, 0.8, -1.0, 1.3, -1.7, 2.0, -2.4, 3.0};
  const int lengths[] = {3000, 10000, 6500};
  const int tools[] = {200, 300, 100};
  const int aps[] = {4, 10, 7, 16};
  int k = 0;
  for (double deg : degs)
    for (bool offx : {false, true})
      for (bool backwards : {false, true}) {
        const int tool = tools[k % 3], ap = aps[k % 4], length = lengths[(k / 3) % 3];
        const bool pads = k % 5 == 2;
        const double side = (k / 2) % 2 ? 1 : -1;  // which side of the track crosses the border
        // Where along that side: its middle, or just before the end where
        // the side runs into its cap counter-clockwise, so that the short
        // piece from there to the cap may pass for a chord of the cap.
        const bool nearend = deg != 0 && !pads && (k / 3) % 2 == 1;
        ++k;
        const int w = tool - 1;  // what the pattern stage gives the library
        const int reach = ApertureUm(ap) / 2 + w / 2;
        // Tile borders lie at -(anchor radius + w + 1000) + n * 1000 in x and y.
        const int border = -(ApertureUm(kAnchorAp) / 2 + w + 1000) + 5000;
        const double phi = (offx ? 0 : 90) * kDeg + deg * kDeg;
        const double ux = std::cos(phi), uy = std::sin(phi), nx = -uy, ny = ux;
        // How far along the side (from the track's start) it meets the border.
        double at = length / 2.0;
        if (nearend) {
          const double along = 1 / std::tan(std::fabs(deg) * kDeg);  // on the border's column or row
          at = side > 0 ? length - along / 2 - 5 : along / 2 + 5;
        }
        // The start, one coordinate put so that the side meets the border there.
        double sx = 5500 - length / 2.0 * ux, sy = 5500 - length / 2.0 * uy;
        if (offx)
          sy = border - side * reach * ny - at * uy;
        else
          sx = border - side * reach * nx - at * ux;
        long xs = std::lround(sx), ys = std::lround(sy);
        long xe = std::lround(sx + length * ux), ye = std::lround(sy + length * uy);
        if (backwards) std::swap(xs, xe), std::swap(ys, ye);
        SlantCase c;
        c.tool = tool;
        char degtext[16];
        std::snprintf(degtext, sizeof degtext, "%.1f", deg);
        c.label = std::string(degtext) + " deg off " + (offx ? "X" : "Y") + (backwards ? ", backwards" : "") +
                  (pads ? ", with end pads" : "") + (nearend ? ", near an end" : "") + ", tool " + std::to_string(tool);
        c.text = "LAND:X=0,Y=0,AP=" + std::to_string(kAnchorAp) + ",LE=2\n";
        c.text += "LINE:XS=" + MmText(xs) + ",YS=" + MmText(ys) + ",XE=" + MmText(xe) + ",YE=" + MmText(ye) +
                  ",AP=" + std::to_string(ap) + ",LE=2\n";
        std::vector<Grown> track{{double(xs), double(ys), double(xe), double(ye), double(reach)}};
        if (pads) {
          constexpr int kPadAp = 20;  // well wider than the track
          const int pr = ApertureUm(kPadAp) / 2 + w / 2;
          for (auto [x, y] : {std::pair{xs, ys}, std::pair{xe, ye}}) {
            c.text += "LAND:X=" + MmText(x) + ",Y=" + MmText(y) + ",AP=" + std::to_string(kPadAp) + ",LE=2\n";
            track.push_back({double(x), double(y), double(x), double(y), double(pr)});
          }
        }
        c.islands = {{{0, 0, 0, 0, static_cast<double>(ApertureUm(kAnchorAp) / 2 + w / 2)}}, track};
        cases.push_back(c);
      }
  return cases;
}

TEST(ContourMerge, SlantedTracksFromPcbTextCloseOnceAndFollowTheGrownCopper) {
  // um: lines keep to the raster's truncation; an arc may also run on to
  // the far end of a side's short piece that passed for its chord, which
  // may lie the merge's 10 um off its circle.
  constexpr double kRaster = 3.0, kChord = 10.0;
  for (const SlantCase& c : SlantCases()) {
    SCOPED_TRACE(c.label + "\n" + c.text);
    TTRAZELSRC src;
    TPCBREAD2 reader;
    reader.source = &src;
    reader.patternlayer = 2;
    reader.ExecuteBytes("[DrawItems]\r\n" + c.text + "[End]\r\n");
    ASSERT_EQ(reader.error, 0);
    TTRAZELDST dst;
    TTRAZEL conv;
    conv.Start(dst.Handle(), src.Handle(), c.tool - 1);  // as the pattern stage does
    conv.WaitIdle();
    ASSERT_TRUE(conv.LastResult());
    TPOLYITEMS job;
    TPCBCONNECT merger;
    merger.Start(&job, &dst);
    merger.WaitIdle();

    EXPECT_EQ(job.Count(), static_cast<int>(c.islands.size())) << Dump(job);
    std::vector<int> contours(c.islands.size(), 0);
    for (const TPOLYITEM* it : job) {
      SCOPED_TRACE(it->source.ToText());
      EXPECT_TRUE(it->closed);
      EXPECT_TRUE(IsFigureClockwise(it->source));
      const double x0 = it->source.First()->x1 * 1000, y0 = it->source.First()->y1 * 1000;
      std::size_t island = 0;
      for (std::size_t k = 1; k < c.islands.size(); ++k)
        if (std::fabs(UnionSd(c.islands[k], x0, y0)) < std::fabs(UnionSd(c.islands[island], x0, y0))) island = k;
      ++contours[island];
      const std::vector<Grown>& shapes = c.islands[island];
      double lineoff = 0, off = 0;
      for (const TPOLYPOINT* e : it->source)
        for (auto [x, y] : ElementPoints(*e, 5)) {
          const double d = std::fabs(UnionSd(shapes, x, y));
          off = std::max(off, d);
          if (e->kind != TPolyKind::Arc) lineoff = std::max(lineoff, d);
        }
      EXPECT_LE(lineoff, kRaster) << "a line strays from the grown copper";
      EXPECT_LE(off, kRaster + kChord) << "the contour strays from the grown copper";
      // Every part of the island's outlines that no other item covers lies on the contour.
      double miss = 0;
      for (std::size_t s = 0; s < shapes.size(); ++s)
        for (auto [x, y] : shapes[s].Outline(5)) {
          bool covered = false;
          for (std::size_t o = 0; o < shapes.size(); ++o) covered |= o != s && shapes[o].Sd(x, y) < 0;
          if (!covered) miss = std::max(miss, ContourDistance(it->source, x, y));
        }
      EXPECT_LE(miss, kRaster + kChord) << "the contour leaves out part of the grown copper";
    }
    for (std::size_t k = 0; k < c.islands.size(); ++k) EXPECT_EQ(contours[k], 1) << "island " << k;
  }
}

}  // namespace


namespace {

// The library's pieces for a pattern, with the tool width the pattern stage
// gives it (one less than the tool's).
std::vector<FIGUREITEMREC> LibraryPieces(const std::vector<PCBITEMREC>& pattern, int tool) {
  TTRAZELSRC src;
  for (const PCBITEMREC& r : pattern) EXPECT_TRUE(src.AddItem(r));
  TTRAZELDST dst;
  TTRAZEL conv;
  conv.Start(dst.Handle(), src.Handle(), tool - 1);
  conv.WaitIdle();
  EXPECT_TRUE(conv.LastResult());
  std::vector<FIGUREITEMREC> recs(static_cast<std::size_t>(dst.GetCount()));
  for (int i = 0; i < dst.GetCount(); ++i) dst.GetItem(i, recs[static_cast<std::size_t>(i)]);
  return recs;
}

// A track grown by the radius the library works with, in micrometres:
// round ends give a capsule; square ends the area an axis-parallel square
// sweeps, whose distance is the chessboard one.
struct GrownTrack {
  PCBITEMREC r;
  double R;
  double Sd(double x, double y) const {
    const double ax = r.x, ay = r.y, dx = r.x2 - ax, dy = r.y2 - ay;
    if (r.type == TRAZEL_PCBLINE) return Grown{ax, ay, double(r.x2), double(r.y2), R}.Sd(x, y);
    auto cheb = [&](double t) { return std::max(std::fabs(ax + t * dx - x), std::fabs(ay + t * dy - y)); };
    double lo = 0, hi = 1;  // convex in t
    for (int k = 0; k < 100; ++k) {
      const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (cheb(m1) < cheb(m2))
        hi = m2;
      else
        lo = m1;
    }
    return cheb((lo + hi) / 2) - R;
  }
};

// Each track an island of its own: one closed clockwise item round each,
// on its grown outline to within the raster (arcs also to within a chord
// they took up), and no other item. Failures name the track.
void ExpectOneContourPerTrack(const std::vector<PCBITEMREC>& tracks, int tool, const TPOLYITEMS& job) {
  constexpr double kRaster = 3.0, kChord = 10.0;  // um
  std::vector<GrownTrack> grown;
  for (const PCBITEMREC& r : tracks) grown.push_back({r, double(r.width / 2 + (tool - 1) / 2)});
  std::vector<int> contours(tracks.size(), 0);
  int stray = 0;
  for (const TPOLYITEM* it : job) {
    std::size_t k = 0;
    const double x0 = it->source.First()->x1 * 1000, y0 = it->source.First()->y1 * 1000;
    for (std::size_t o = 1; o < grown.size(); ++o)
      if (std::fabs(grown[o].Sd(x0, y0)) < std::fabs(grown[k].Sd(x0, y0))) k = o;
    double off = 0;
    for (const TPOLYPOINT* e : it->source)
      for (auto [x, y] : ElementPoints(*e, 20))
        off = std::max(off, std::fabs(grown[k].Sd(x, y)) - (e->kind == TPolyKind::Arc ? kChord : 0));
    if (it->closed && IsFigureClockwise(it->source) && off <= kRaster) {
      ++contours[k];
    } else if (stray++ < 5) {
      ADD_FAILURE() << "beside the track from (" << tracks[k].x << ", " << tracks[k].y << "): closed " << it->closed
                    << ", clockwise " << IsFigureClockwise(it->source) << ", " << off
                    << " um too far off its outline: " << it->source.ToText();
    }
  }
  for (std::size_t k = 0; k < tracks.size(); ++k)
    EXPECT_EQ(contours[k], 1) << "contours round the track from (" << tracks[k].x << ", " << tracks[k].y << ")";
  EXPECT_EQ(job.Count(), static_cast<int>(tracks.size()));
}

// Tool width equal to the design clearance: two tracks' grown outlines run
// a few micrometres apart, within a chain link. Each contour, back at its
// own start, ends there instead of linking over to the neighbour's.
TEST(ContourMerge, TracksAFewMicrometresApartCloseOneContourEach) {
  constexpr int kTool = 300, kWidth = 250, kLength = 10000;
  constexpr int kTouch = kWidth + 2 * ((kTool - 1) / 2);  // centre distance at which the outlines meet
  const int gaps[] = {1, 10, 18, 19, 20, 24, 25, 26, 40};  // um between the two outlines
  std::vector<PCBITEMREC> tracks;
  int y = 0;
  for (int gap : gaps) {
    tracks.push_back({TRAZEL_PCBLINE, 1000, y, 1000 + kLength, y, kWidth});
    tracks.push_back({TRAZEL_PCBLINE, 1000, y + kTouch + gap, 1000 + kLength, y + kTouch + gap, kWidth});
    y += 2000;
  }
  const std::vector<FIGUREITEMREC> recs = LibraryPieces(tracks, kTool);
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain scans" : "grids");
    Merged m;
    Merge(recs, m, plain);
    ExpectOneContourPerTrack(tracks, kTool, m.items);
  }
}

}  // namespace

namespace {

// Tracks a few degrees off an axis, one board per angle with each track at
// another place against the library's 1 mm tiles: a side crossing the
// column (row) two tiles share runs along it for some 20 um, traced by
// both tiles, and the short piece one of them gives there, its direction
// a couple of degrees off by the integer ends, must join the side.
TEST(ContourMerge, TracksAFewDegreesOffAnAxisCloseWhereverTheTilesFall) {
  constexpr int kTool = 200, kWidth = 250, kLength = 6000, kTracks = 32;
  const double degs[] = {2.4, 2.7, 3.0, 3.3, 3.5, -2.6, -3.2};
  for (int type : {TRAZEL_PCBLINESQ, TRAZEL_PCBLINE})
    for (bool offx : {false, true})
      for (double deg : degs) {
        // Track k starts 370 um further round a tile in x and 173 in y.
        std::vector<PCBITEMREC> tracks;
        for (int k = 0; k < kTracks; ++k) {
          const int x = 1000 + 1370 * k, y = 1000 + 173 * k;
          const int ex = x + static_cast<int>(std::lround(kLength * std::sin(deg * kDeg)));
          const int ey = y + static_cast<int>(std::lround(kLength * std::cos(deg * kDeg)));
          tracks.push_back(offx ? PCBITEMREC{type, y, x, ey, ex, kWidth} : PCBITEMREC{type, x, y, ex, ey, kWidth});
        }
        const std::vector<FIGUREITEMREC> recs = LibraryPieces(tracks, kTool);
        for (bool plain : {false, true}) {
          SCOPED_TRACE(std::string(type == TRAZEL_PCBLINE ? "round" : "square") + " ends, " + std::to_string(deg) +
                       " deg off " + (offx ? "X" : "Y") + (plain ? ", plain scans" : ""));
          Merged m;
          Merge(recs, m, plain);
          ExpectOneContourPerTrack(tracks, kTool, m.items);
        }
      }
}

}  // namespace
