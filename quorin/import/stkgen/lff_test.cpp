// The generator's LFF reading and the file it writes, read back through TFONTLINE.
#include <gtest/gtest.h>

#include <cmath>

#include "quorin/import/font.h"
#include "quorin/import/stkgen/lff.h"

namespace {

// Grid of 1 unit per text height, baseline at 0, full-width cell of 2.
const stkgen::Metrics kM{0.0, 1.0, 2.0};

const char* kLff =
    "# Format: LibreCAD Font 1\n"
    "[0041] A\n"
    "0,0;0.5,1;1,0\n"
    "\n"
    "[0042] B\n"
    "C0041\n"
    "0,0.5;1,0.5\n"
    "\n"
    "[0020]  \n"
    "\n"
    "[4E00] \xE4\xB8\x80\n"
    "0,0.5;2,0.5\n"
    "\n"
    "[004F] O\n"
    "1,0;1,1,A1;1,0,A1\n"
    "\n";

TEST(StkGen, GlyphsLandInTheirSlotsWithAdvanceByCodeWidth) {
  stkgen::Coverage cov;
  std::string stk = stkgen::BuildStk(stkgen::ParseLff(kLff), kM, &cov);
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontBytes(stk));
  f.outline = false;

  EXPECT_NEAR(f.MakeText("A"), 1.0, 0.002);  // half cell
  ASSERT_EQ(f.Count(), 2u);
  EXPECT_NEAR(f.GetItem(0).x2, 0.5, 0.002);
  EXPECT_NEAR(f.GetItem(0).y2, 1.0, 0.002);

  EXPECT_NEAR(f.MakeText("B"), 1.0, 0.002);  // "C0041" includes A's strokes
  EXPECT_EQ(f.Count(), 3u);

  EXPECT_NEAR(f.MakeText(" "), 1.0, 0.002);  // an empty glyph still advances
  EXPECT_EQ(f.Count(), 0u);

  // U+4E00 is Shift_JIS 0x88EA: a full-width code.
  EXPECT_NEAR(f.MakeText("\xE4\xB8\x80"), 2.0, 0.002);
  EXPECT_EQ(f.Count(), 1u);

  EXPECT_EQ(cov.single_byte, 4);
  EXPECT_EQ(cov.kanji1, 1);
}

TEST(StkGen, BulgeArcsBecomeCurveStrokesOnTheCircle) {
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontBytes(stkgen::BuildStk(stkgen::ParseLff(kLff), kM)));
  f.outline = false;
  f.MakeText("O");
  // Two half circles of radius 0.5 about (1, 0.5): 4 quadratic pieces each,
  // ten lines per piece.
  ASSERT_EQ(f.Count(), 80u);
  for (std::size_t i = 0; i < f.Count(); ++i) {
    const auto& s = f.GetItem(i);
    EXPECT_NEAR(std::hypot(s.x1 - 1.0, s.y1 - 0.5), 0.5, 0.004) << i;
  }
  EXPECT_NEAR(f.GetItem(0).x1, 1.0, 0.002);
  EXPECT_NEAR(f.GetItem(0).y1, 0.0, 0.002);
  EXPECT_NEAR(f.GetItem(39).x2, 1.0, 0.002);  // first half ends at the top
  EXPECT_NEAR(f.GetItem(39).y2, 1.0, 0.002);
}

}  // namespace
