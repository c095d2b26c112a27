// The PCBE reader: records of one layer, aperture widths, decimal
// millimetres, and the inputs that used to turn into wrong or huge values.
#include "trazel/pcbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "trazel/convert.h"
#include "trazel/figure.h"

namespace trazel {
namespace {

struct Read {
  PCBEDATA data;
  explicit Read(std::string_view text, int32_t layer = 1) : data(layer) {
    const char* dir = std::getenv("MILL_DATA_DIR");
    const std::filesystem::path base = dir ? dir : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(base);
    const auto path = base / ("pcbe_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    std::ofstream(path, std::ios::binary) << text;
    data.ReadPcbeFile(path.string());
    std::filesystem::remove(path);
  }
  void Bounds(int32_t& l, int32_t& r, int32_t& t, int32_t& b) const { data.GetBounds(&l, &r, &t, &b); }
};

TEST(Pcbe, ParseDecimal) {
  struct Case {
    const char* text;
    int64_t um;
  };
  const Case cases[] = {{"12.5", 12500}, {"0.05", 50},   {"1.2345", 1234}, {"-1.5", -1500}, {"-0.25", -250},
                        {"12", 12000},   {".5", 500},    {"3.", 3000},     {"", 0},         {"2.5\r", 2500},
                        {"2.5 ", 2500},  {"+1.001", 1001}, {"-.125", -125}};
  for (const Case& c : cases) EXPECT_EQ(PCBEDATA::ParseDecimal(c.text), c.um) << '"' << c.text << '"';
  EXPECT_FALSE(PCBEDATA::ParseDecimal("99999999999999999999.5"));  // too large: not a coordinate
}

TEST(Pcbe, ApertureWidth) {
  EXPECT_EQ(PCBEDATA::ApertureWidth(1), 150);
  EXPECT_EQ(PCBEDATA::ApertureWidth(17), 950);
  EXPECT_EQ(PCBEDATA::ApertureWidth(18), 1000);
  EXPECT_EQ(PCBEDATA::ApertureWidth(20), 1200);
}

TEST(Pcbe, ARoundEndedTrackOfItsLayer) {
  Read r("LINE:LE=1,XS=0,YS=0,XE=10.5,YE=0,AP=10\n");
  ASSERT_EQ(r.data.Count(), 1);
  const auto& t = dynamic_cast<const PCBLINE&>(r.data.Item(0));
  EXPECT_EQ(t.Kind(), ItemKind::Line);
  int32_t xe, ye, radius;
  t.GetEnd(&xe, &ye);
  t.GetRadius(&radius);
  EXPECT_EQ(xe, 10500);
  EXPECT_EQ(ye, 0);
  EXPECT_EQ(radius, 300);
  int32_t l, rt, tp, b;
  r.Bounds(l, rt, tp, b);
  EXPECT_EQ(l, -300);
  EXPECT_EQ(rt, 10800);
  EXPECT_EQ(b, -300);
  EXPECT_EQ(tp, 300);
  EXPECT_EQ(Read("LINE:LE=1,XS=0,YS=0,XE=10.5,YE=0,AP=10\n", 2).data.Count(), 0);
}

TEST(Pcbe, RecordKinds) {
  Read r("LINE:LE=1,XS=0,YS=0,XE=1,YE=1,AP=3,SQ=5\n"  // AP= wins
         "LINE:LE=1,XS=0,YS=0,XE=1,YE=1,SQ=5\n"
         "FLSH:LE=1,X=-1.5,Y=2,AP=20\n"
         "LAND:LE=1,X=1,Y=1\n"                         // no AP=: width 100
         "LINE:LE=1,XS=5,YS=5,XE=6,YE=6\n"              // neither: nothing
         "VIA :LE=1,X=1,Y=1,AP=3\n"
         "LAND:X=1,Y=1,AP=3\n"                          // no layer: never taken
         "LAND:LE=2,X=1,Y=1,AP=3\n");
  ASSERT_EQ(r.data.Count(), 4);
  EXPECT_EQ(r.data.Item(0).Kind(), ItemKind::Line);
  EXPECT_EQ(r.data.Item(1).Kind(), ItemKind::LineSq);
  EXPECT_EQ(r.data.Item(2).Kind(), ItemKind::PointSq);
  EXPECT_EQ(r.data.Item(3).Kind(), ItemKind::Point);
  int32_t radius, x, y;
  dynamic_cast<const PCBLINE&>(r.data.Item(0)).GetRadius(&radius);
  EXPECT_EQ(radius, 125);
  dynamic_cast<const PCBLINE&>(r.data.Item(1)).GetRadius(&radius);
  EXPECT_EQ(radius, 175);
  const auto& flash = dynamic_cast<const PCBPOINT&>(r.data.Item(2));
  flash.GetPos(&x, &y);
  flash.GetRadius(&radius);
  EXPECT_EQ(x, -1500);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(radius, 600);
  dynamic_cast<const PCBPOINT&>(r.data.Item(3)).GetRadius(&radius);
  EXPECT_EQ(radius, 50);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.data.Item(i).id(), i + 1);
  // The track that was not taken left the bounds alone.
  int32_t l, rt, tp, b;
  r.Bounds(l, rt, tp, b);
  EXPECT_EQ(rt, 1175);
  EXPECT_EQ(tp, 2600);
}

TEST(Pcbe, CrLfLinesKeepTheirFractions) {
  Read r("LAND:LE=1,X=1.25,Y=2.5\r\nFLSH:LE=1,X=3,Y=-0.5,AP=2\r\n");
  ASSERT_EQ(r.data.Count(), 2);
  int32_t x, y;
  dynamic_cast<const PCBPOINT&>(r.data.Item(0)).GetPos(&x, &y);
  EXPECT_EQ(x, 1250);
  EXPECT_EQ(y, 2500);  // was 2050 when the CR counted as a digit place
  dynamic_cast<const PCBPOINT&>(r.data.Item(1)).GetPos(&x, &y);
  EXPECT_EQ(y, -500);
}

TEST(Pcbe, KeysMatchOnlyAtFieldStarts) {
  // DX= and XE2= must not be read as X= or XE=.
  Read r("LAND:LE=1,DX=9,X=1,DY=8,Y=2,AP=1\n"
         "LINE:LE=1,XS=0,YS=0,XE2=7,YE=1,AP=1\n"
         "LAND:LE=11,X=1,Y=1\n");
  ASSERT_EQ(r.data.Count(), 1);  // the track lacks XE=, the land is on layer 11
  int32_t x, y;
  dynamic_cast<const PCBPOINT&>(r.data.Item(0)).GetPos(&x, &y);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(y, 2000);
}

TEST(Pcbe, RecordsWithAMissingOrUnusableValueAreSkipped) {
  // A missing coordinate used to become 0x80000000 and blow the bounds up
  // to a practically endless tile loop.
  Read r("LAND:LE=1,X=1\n"
         "LINE:LE=1,XS=0,YS=0,XE=5,AP=3\n"
         "FLSH:LE=1,X=5000000,Y=0,AP=3\n"                // beyond the coordinate limit
         "LAND:LE=1,X=1,Y=1,AP=99999999999\n"            // aperture beyond any width
         "LAND:LE=1,X=1,Y=1,AP=-10\n"                    // negative width
         "LAND:LE=1,X=1,Y=1,AP=2\n");
  ASSERT_EQ(r.data.Count(), 1);
  int32_t l, rt, tp, b;
  r.Bounds(l, rt, tp, b);
  EXPECT_EQ(l, 1000 - 100);
  EXPECT_EQ(rt, 1000 + 100);
  FIGUREDATA dst;
  CONVERTDATA conv(1000);
  EXPECT_TRUE(conv.ConvertTiles(dst, r.data, 200));
  EXPECT_EQ(dst.Count(), 1);
}

TEST(Pcbe, AnUnreadableFileGivesAnEmptyList) {
  PCBEDATA data(1);
  data.ReadPcbeFile("/nonexistent/dir/board.txt");
  EXPECT_EQ(data.Count(), 0);
  EXPECT_FALSE(data.BoundsValid());
}

}  // namespace
}  // namespace trazel
