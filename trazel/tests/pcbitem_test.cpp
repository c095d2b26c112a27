// Item outlines as they come out of a conversion of one lone item, the track
// direction, the overlap test and the source list's bounds.
#include "trazel/pcbitem.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trazel/convert.h"
#include "trazel/rastertile.h"
#include "trazel/tests/test_util.h"

namespace trazel {
namespace {

using testing::Figures;

// Converts one item on its own. The tile is far larger than the items used here, so no border cuts
// an outline and the figures come back in the order they were traced. With the default tool of
// 200, half of it, 100, is added to the item's radius.
std::vector<plain::Fig> Lone(const plain::Item& it, int32_t tool = 200) {
  PCBDATA src;
  src.AddItem(testing::MakeItem(it));
  FIGUREDATA dst;
  CONVERTDATA conv(100000);  // one tile holds it all
  EXPECT_TRUE(conv.ConvertTiles(dst, src, tool));
  return Figures(dst);
}

// Builds the expected figures of a closed polygon: each corner is joined to the next and, through
// the modulo, the last to the first. Results are compared as whole vectors, so starting corner and
// winding must match too, and the item under test must have id 1.
std::vector<plain::Fig> Lines(std::vector<std::pair<int64_t, int64_t>> v) {
  std::vector<plain::Fig> out;
  for (size_t i = 0; i < v.size(); ++i) {
    const auto a = v[i], b = v[(i + 1) % v.size()];
    out.push_back({0, a.first, a.second, b.first, b.second, 0, 0, 0, 0, 0, 1});
  }
  return out;
}

TEST(PcbItem, DirectionAngle) {
  struct Case {
    int32_t xs, ys, xe, ye;
    double want;
  };
  // The expected values use shortened constants such as 3.14159265 on purpose, since
  // EXPECT_DOUBLE_EQ would notice more digits of pi. Down and to the right, atan(-1) = -0.785 is
  // raised by a full turn to about 5.498, so the angle is not negative.
  const Case cases[] = {
      {0, 0, 10, 0, 0.0},          {10, 0, 0, 0, 3.14159265},           {0, 0, 0, 0, 0.0},
      {0, 0, 0, 10, 1.570796325},  {0, 10, 0, 0, 4.712388975},          {0, 0, 10, 10, std::atan(1.0)},
      {0, 0, 10, -10, std::atan(-1.0) + 6.2831853}, {0, 0, -10, 10, std::atan(-1.0) + 3.14159265},
      {0, 0, -10, -10, std::atan(1.0) + 3.14159265},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DirectionAngle(c.xs, c.ys, c.xe, c.ye), c.want) << c.xe << "," << c.ye;
}

TEST(PcbItem, ALonePadIsOneFullCircleOfRadiusRMinusOne) {
  const auto figs = Lone({0, 1000, -2000, 0, 0, 300, 1});
  ASSERT_EQ(figs.size(), 1u);
  // R = 300 + 200 / 2 = 400, so the radius is 399 and the circle starts and ends at x = 1000 + 399
  // = 1399.
  EXPECT_EQ(figs[0], (plain::Fig{1, 1399, -2000, 1399, -2000, 1000, -2000, 399, 0.0, 0.0, 1}));  // a full turn is 0 again
}

TEST(PcbItem, ASquarePadIsItsFourEdgesCounterClockwise) {
  // R = 100 + 100 = 200 around (50, 60), without the unit that round outlines take off: x runs
  // from -150 to 250 and y from -140 to 260.
  EXPECT_EQ(Lone({1, 50, 60, 0, 0, 100, 1}), Lines({{-150, -140}, {250, -140}, {250, 260}, {-150, 260}}));
}

TEST(PcbItem, SquareEndedTracksInEveryDirection) {
  const int64_t R = 150;  // radius 50 + tool radius 100
  struct Case {
    plain::Item it;
    std::vector<std::pair<int64_t, int64_t>> v;
  };
  // A diagonal track has six corners: three of the square around its start, then three of the
  // square around its end. The diagonal and horizontal cases run clockwise, the vertical and
  // zero-length ones counter-clockwise.
  const Case cases[] = {
      {{3, 0, 0, 0, 500, 50, 1}, {{-R, -R}, {R, -R}, {R, 500 + R}, {-R, 500 + R}}},     // vertical
      {{3, 0, 0, 0, 0, 50, 1}, {{-R, -R}, {R, -R}, {R, R}, {-R, R}}},                   // zero length
      {{3, 0, 0, 500, 0, 50, 1}, {{-R, R}, {500 + R, R}, {500 + R, -R}, {-R, -R}}},     // horizontal
      {{3, 0, 0, 400, 300, 50, 1}, {{R, -R}, {-R, -R}, {-R, R}, {400 - R, 300 + R}, {400 + R, 300 + R}, {400 + R, 300 - R}}},
      {{3, 0, 0, 400, -300, 50, 1}, {{-R, -R}, {-R, R}, {R, R}, {400 + R, -300 + R}, {400 + R, -300 - R}, {400 - R, -300 - R}}},
      {{3, 0, 0, -400, 300, 50, 1}, {{R, R}, {R, -R}, {-R, -R}, {-400 - R, 300 - R}, {-400 - R, 300 + R}, {-400 + R, 300 + R}}},
      {{3, 0, 0, -400, -300, 50, 1}, {{-R, R}, {R, R}, {R, -R}, {-400 + R, -300 - R}, {-400 - R, -300 - R}, {-400 - R, -300 + R}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lone(c.it), Lines(c.v)) << c.it.x2 << "," << c.it.y2;
}

TEST(PcbItem, RoundEndedTrackIsTwoSidesAndTwoCaps) {
  // Horizontal, R = 150: sides at y = +-150, caps of radius 149.
  const auto figs = Lone({2, 0, 0, 1000, 0, 50, 1});
  ASSERT_EQ(figs.size(), 4u);
  // The second side runs back from the far end, so its x goes from 1000 to 0. The seams between
  // track and caps give no figure.
  EXPECT_EQ(figs[0], (plain::Fig{0, 0, 150, 1000, 150, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(figs[1], (plain::Fig{0, 1000, -150, 0, -150, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(figs[2].type, 1);
  EXPECT_EQ(figs[2].cx, 0);
  EXPECT_EQ(figs[2].r, 149);
  EXPECT_NEAR(figs[2].a0, 1.570796325, 1e-9);
  EXPECT_NEAR(figs[2].a1, 4.712388975, 1e-9);
  EXPECT_EQ(figs[3].cx, 1000);
  EXPECT_NEAR(figs[3].a0, 4.712388975, 1e-9);  // -pi/2 brought into one turn
  EXPECT_NEAR(figs[3].a1, 1.570796325, 1e-9);
}

TEST(PcbItem, RoundEndedTrackOfZeroLengthIsTwoHalfCircles) {
  // With both ends on one point the sides have length 0 and give no line, which leaves the two
  // caps.
  const auto figs = Lone({2, 0, 0, 0, 0, 50, 1});
  ASSERT_EQ(figs.size(), 2u);
  for (const auto& f : figs) {
    EXPECT_EQ(f.type, 1);
    EXPECT_EQ(f.r, 149);
    EXPECT_EQ(f.cx, 0);
  }
}

TEST(PcbItem, DiagonalRoundTrackSidesKeepOffsetR) {
  const auto figs = Lone({2, 0, 0, 3000, 4000, 100, 1}, 100);  // R = 150, direction (0.6, 0.8)
  ASSERT_EQ(figs.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    for (auto [x, y] : {std::pair{figs[i].x1, figs[i].y1}, std::pair{figs[i].x2, figs[i].y2}}) {
      // End points are whole numbers, each coordinate less than 1 off, so this distance can be
      // wrong by up to 0.8 + 0.6 = 1.4; hence the tolerance of 1.5.
      const double d = std::abs(0.8 * double(x) - 0.6 * double(y));  // distance from the centre line
      EXPECT_NEAR(d, 150, 1.5);
    }
  }
}

TEST(PcbItem, RoundOutlineOfRadiusZeroOrBelowEmitsNothing) {
  // Pad and track width 0 or 1 under a tool of width -1 to 1: R is 0, and
  // the outline radius R - 1 would be -1. Width 2 under tool 1 gives R - 1 = 0.
  struct Case {
    plain::Item it;
    int32_t tool;
  };
  // Halving the tool width truncates toward zero, so tools of -1, 0 and 1 all add 0 to the item's
  // radius.
  const Case cases[] = {
      {{0, 500, 500, 0, 0, 0, 1}, 0},   {{0, 500, 500, 0, 0, 0, 1}, -1}, {{0, 500, 500, 0, 0, 0, 1}, 1},
      {{0, 500, 500, 0, 0, 1, 1}, 1},   {{2, 0, 0, 900, 400, 0, 1}, 0},  {{2, 0, 0, 0, 0, 0, 1}, -1},
      {{2, 0, 0, 900, 0, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Lone(c.it, c.tool).empty()) << "type " << c.it.type << " radius " << c.it.radius << " tool " << c.tool;
  }
  // A zero-size pad on a tile corner used to come out as ten overlapping pieces.
  PCBDATA src;
  src.AddItem(testing::MakeItem({0, 0, 0, 0, 0, 0, 1}));
  src.AddItem(testing::MakeItem({0, 3000, 0, 0, 0, 300, 2}));
  FIGUREDATA dst;
  CONVERTDATA conv(1000);
  ASSERT_TRUE(conv.ConvertTiles(dst, src, 0));
  for (const auto& f : Figures(dst)) {
    EXPECT_EQ(f.id, 2);
    EXPECT_GE(f.r, 0);
  }
  // The smallest outline that exists is still traced.
  const auto figs = Lone({0, 0, 0, 0, 0, 1, 1}, 2);  // R = 2, radius 1
  ASSERT_EQ(figs.size(), 1u);
  EXPECT_EQ(figs[0].r, 1);
}

// The arguments are left, right, top, bottom and tool radius. The pad has R = 100 + 100 = 200; the
// track has R = 50 + 50 = 100 and so reaches x = 1100.
TEST(PcbItem, OverlapCountsATouchingEdge) {
  const PCBPOINT pad(1, 0, 0, 100);
  EXPECT_TRUE(pad.Overlaps(200, 500, 100, -100, 100));   // x + R = left
  EXPECT_FALSE(pad.Overlaps(201, 500, 100, -100, 100));
  EXPECT_TRUE(pad.Overlaps(-500, -200, 100, -100, 100));
  const PCBLINESQ track(2, 0, 0, 1000, 0, 50);
  EXPECT_TRUE(track.Overlaps(1100, 2000, 50, -50, 50));
  EXPECT_FALSE(track.Overlaps(1101, 2000, 50, -50, 50));
}

TEST(PcbItem, BoundsGrowByRadiusAndClearUnsetsThem) {
  PCBDATA list;
  EXPECT_FALSE(list.BoundsValid());
  list.AddItem(std::make_unique<PCBPOINT>(1, 0, 0, 100));
  int32_t l, r, t, b;
  list.GetBounds(&l, &r, &t, &b);
  EXPECT_EQ(l, -100);
  EXPECT_EQ(r, 100);
  EXPECT_EQ(t, 100);
  EXPECT_EQ(b, -100);
  // The far end sets the new limits, 700 + 20 and -900 - 20; left and top still come from the pad.
  list.AddItem(std::make_unique<PCBLINE>(2, 500, 0, 700, -900, 20));
  list.GetBounds(&l, &r, &t, &b);
  EXPECT_EQ(r, 720);
  EXPECT_EQ(b, -920);
  list.Clear();
  list.GetBounds(&l, &r, &t, &b);
  EXPECT_FALSE(list.BoundsValid());
  // The OR is 0 only if all four values are 0, so unset bounds must read as zeros.
  EXPECT_EQ(l | r | t | b, 0);
  EXPECT_EQ(list.Count(), 0);
}

TEST(FigureList, AnglesAreBroughtIntoOneTurn) {
  FIGUREDATA figs;
  // -0.5 + 6.2831853 = 5.7831853 and 7.0 - 6.2831853 = 0.7168147.
  figs.AddArc(0, 0, 10, -0.5, 7.0, 1, 2, 3, 4, 9);
  const auto got = Figures(figs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].a0, 5.7831853, 1e-12);
  EXPECT_NEAR(got[0].a1, 0.7168147, 1e-12);
  EXPECT_EQ(got[0].id, 9);
}

}  // namespace
}  // namespace trazel
