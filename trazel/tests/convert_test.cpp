// The conversion loop: the same figures as the literal dense raster on
// random boards, tile order, progress, cancel and the loop's limits.
#include "trazel/convert.h"

#include <gtest/gtest.h>

#include <random>

#include "trazel/tests/test_util.h"

namespace trazel {
namespace {

using testing::Figures;
using testing::Fill;

std::vector<plain::Fig> ConvertBoard(const std::vector<plain::Item>& items, int32_t tile, int32_t w, bool* ok = nullptr) {
  PCBDATA src;
  Fill(src, items);
  FIGUREDATA dst;
  CONVERTDATA conv(tile);
  const bool r = conv.ConvertTiles(dst, src, w);
  if (ok) *ok = r;
  EXPECT_FALSE(conv.Running());
  return Figures(dst);
}

std::vector<plain::Item> RandomBoard(std::mt19937& rng, int n, int64_t span, int64_t max_radius) {
  std::uniform_int_distribution<int64_t> pos(-span / 2, span / 2), rad(0, max_radius), len(-span / 3, span / 3);
  std::uniform_int_distribution<int> type(0, 3), axis(0, 3);
  std::vector<plain::Item> items;
  for (int i = 0; i < n; ++i) {
    plain::Item it{type(rng), pos(rng), pos(rng), 0, 0, rad(rng), i + 1};
    it.x2 = it.x, it.y2 = it.y;
    if (it.type >= 2) {
      const int a = axis(rng);  // axis-parallel, diagonal and free directions all occur
      const int64_t d = len(rng);
      it.x2 = it.x + (a == 1 ? 0 : d);
      it.y2 = it.y + (a == 0 ? 0 : a == 2 ? d : len(rng));
    }
    items.push_back(it);
  }
  return items;
}

void ExpectSame(const std::vector<plain::Fig>& want, const std::vector<plain::Fig>& got) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto &a = want[i], &b = got[i];
    ASSERT_TRUE(a == b) << "figure " << i << ": want type " << a.type << " id " << a.id << " (" << a.x1 << "," << a.y1
                        << ")->(" << a.x2 << "," << a.y2 << ") a " << a.a0 << ".." << a.a1 << "; got type " << b.type
                        << " id " << b.id << " (" << b.x1 << "," << b.y1 << ")->(" << b.x2 << "," << b.y2 << ") a "
                        << b.a0 << ".." << b.a1;
  }
}

// The library never fills interiors and skips tiles and walk parts; none of
// that may change a single figure.
TEST(Convert, SameFiguresAsTheDenseRaster) {
  std::mt19937 rng(12345);
  size_t lines = 0, arcs = 0;
  for (int board = 0; board < 24; ++board) {
    const int n = 1 + board % 7;
    const auto items = RandomBoard(rng, n, 900, 160);
    const int32_t tile = board % 3 == 0 ? 150 : board % 3 == 1 ? 257 : 400;
    const int32_t w = (board * 37) % 90 - 1;
    SCOPED_TRACE(::testing::Message() << "board " << board << " tile " << tile << " tool " << w);
    const auto want = plain::Convert(items, tile, w);
    ExpectSame(want, ConvertBoard(items, tile, w));
    for (const auto& f : want) (f.type ? arcs : lines)++;
  }
  EXPECT_GT(lines, 100u);  // the boards cross, overlap and cut at borders
  EXPECT_GT(arcs, 50u);
}

TEST(Convert, SameFiguresForLongTracksAcrossManyTiles) {
  // Diagonal tracks far longer than a tile exercise the clipped walks and the
  // grid's per-row reach.
  const std::vector<plain::Item> items = {
      {2, -900, -700, 1100, 800, 40, 1}, {3, -1000, 900, 900, -950, 25, 2}, {3, 0, -1000, 37, 1000, 30, 3},
      {2, -1200, 5, 1200, -17, 20, 4},   {0, 300, 260, 0, 0, 120, 5},         {1, -400, -300, 0, 0, 90, 6}};
  ExpectSame(plain::Convert(items, 300, 50), ConvertBoard(items, 300, 50));
}

TEST(Convert, EmptyListEndsAtHundredWithNothing) {
  PCBDATA src;
  FIGUREDATA dst;
  CONVERTDATA conv(1000);
  EXPECT_TRUE(conv.ConvertTiles(dst, src, 200));
  EXPECT_EQ(dst.Count(), 0);
  EXPECT_EQ(conv.Progress(), 100);
  EXPECT_FALSE(conv.Running());
}

TEST(Convert, TileSizeZeroOrNegativeSelectsTheDefault) {
  EXPECT_EQ(CONVERTDATA(0).TileSize(), 10000);
  EXPECT_EQ(CONVERTDATA(-5).TileSize(), 10000);
  EXPECT_EQ(CONVERTDATA(1000).TileSize(), 1000);
  // A default tile holds the whole lone pad: one full circle.
  const auto figs = ConvertBoard({{0, 0, 0, 0, 0, 100, 1}}, 0, 200);
  ASSERT_EQ(figs.size(), 1u);
  EXPECT_EQ(figs[0].type, 1);
  EXPECT_EQ(figs[0].r, 199);
}

TEST(Convert, ALonePadCutByTileBordersMeetsOnSharedColumns) {
  // Tiles of 1000 from -1300: borders at x = -300 and 700 miss the pad; with
  // tiles of 250 the circle is cut into arcs whose ends meet.
  const auto figs = ConvertBoard({{0, 0, 0, 0, 0, 100, 1}}, 250, 200);
  ASSERT_GE(figs.size(), 2u);
  for (const auto& f : figs) {
    EXPECT_EQ(f.type, 1);
    EXPECT_EQ(f.r, 199);
  }
  double covered = 0;
  for (const auto& f : figs) covered += f.a1 > f.a0 ? f.a1 - f.a0 : f.a1 + 6.2831853 - f.a0;
  EXPECT_GE(covered, 6.2831853 - 1e-6);
}

TEST(Convert, TwiceIntoTheSameListHoldsBoth) {
  PCBDATA src;
  Fill(src, {{0, 0, 0, 0, 0, 100, 1}});
  FIGUREDATA dst;
  CONVERTDATA conv(1000);
  ASSERT_TRUE(conv.ConvertTiles(dst, src, 200));
  const int32_t once = dst.Count();
  ASSERT_TRUE(conv.ConvertTiles(dst, src, 200));
  EXPECT_EQ(dst.Count(), 2 * once);
}

// Cancels the run from inside, at the first figure, as another thread might.
class CancellingList : public FIGUREDATA {
 public:
  explicit CancellingList(CONVERTDATA& c) : conv(c) {}
  void AddArc(int32_t cx, int32_t cy, int32_t r, double a0, double a1, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              int32_t id) override {
    FIGUREDATA::AddArc(cx, cy, r, a0, a1, x1, y1, x2, y2, id);
    conv.Cancel();
  }
  void OnConvertEnd() override { ended = true; }
  CONVERTDATA& conv;
  bool ended = false;
};

TEST(Convert, CancelKeepsFiguresStopsEarlyAndStaysBelowHundred) {
  PCBDATA src;
  Fill(src, {{0, 0, 0, 0, 0, 100, 1}, {0, 5000, 5000, 0, 0, 100, 2}});
  CONVERTDATA conv(1000);
  CancellingList dst(conv);
  EXPECT_TRUE(conv.ConvertTiles(dst, src, 200));
  EXPECT_EQ(dst.Count(), 1);  // the second pad's tile was never made
  EXPECT_LT(conv.Progress(), 100);
  EXPECT_FALSE(conv.Running());
  EXPECT_FALSE(dst.ended);
  // The next run clears the request.
  FIGUREDATA again;
  EXPECT_TRUE(conv.ConvertTiles(again, src, 200));
  EXPECT_EQ(again.Count(), 2);
  EXPECT_EQ(conv.Progress(), 100);
}

TEST(Convert, FarApartItemsAtTheCoordinateLimitFinishQuickly) {
  // Pads 2 km apart: about 4e12 tiles of 1 mm, nearly all empty. The loop
  // counters and the progress product are 64-bit and empty tiles are not made.
  PCBDATA src;
  Fill(src, {{0, -1000000000, -1000000000, 0, 0, 500, 1}, {1, 1000000000, 1000000000, 0, 0, 500, 2}});
  FIGUREDATA dst;
  CONVERTDATA conv(1000);
  EXPECT_TRUE(conv.ConvertTiles(dst, src, 200));
  EXPECT_EQ(conv.Progress(), 100);
  const auto figs = Figures(dst);
  ASSERT_FALSE(figs.empty());
  EXPECT_EQ(figs.front().id, 1);
  EXPECT_EQ(figs.back().id, 2);
}

TEST(Convert, ABoardTooLargeForItsTilesIsAFalseResult) {
  // A track 2 km long in tiles of 1 um would need billions of tile entries.
  PCBDATA src;
  Fill(src, {{2, -1000000000, 0, 1000000000, 0, 1000, 1}});
  FIGUREDATA dst;
  CONVERTDATA conv(1);
  EXPECT_FALSE(conv.ConvertTiles(dst, src, 200));
  EXPECT_FALSE(conv.Running());
  EXPECT_EQ(dst.Count(), 0);
}

TEST(Convert, ATileSizeBeyondTheRowTablesIsAFalseResult) {
  PCBDATA src;
  Fill(src, {{0, 0, 0, 0, 0, 100, 1}});
  FIGUREDATA dst;
  CONVERTDATA conv(2000000);  // 2 m
  EXPECT_FALSE(conv.ConvertTiles(dst, src, 200));
  EXPECT_FALSE(conv.Running());
  EXPECT_EQ(dst.Count(), 0);
}

TEST(Convert, ToolWidthOutOfRangeIsAFalseResult) {
  PCBDATA src;
  Fill(src, {{0, 0, 0, 0, 0, 100, 1}});
  FIGUREDATA dst;
  CONVERTDATA conv(1000);
  EXPECT_FALSE(conv.ConvertTiles(dst, src, -2));
  EXPECT_FALSE(conv.ConvertTiles(dst, src, 200000001));
  EXPECT_EQ(dst.Count(), 0);
  EXPECT_TRUE(conv.ConvertTiles(dst, src, -1));  // the operator program's "0 - 1"
}

}  // namespace
}  // namespace trazel
