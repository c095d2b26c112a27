// The board cutting parameters grid: cell texts, edits and refusals.
#include "quorin/app/PatConvAttrGrid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first argument is the grid column and the second its row, both counted from 1, while
// condition[] counts from 0: column 5, row 9 lands in condition[4].spinspeed.
TEST(PatConvAttrGrid, ConditionCells) {
  TPatConvAttrModel m;
  m.Begin();
  std::string error;
  EXPECT_TRUE(m.SetCondCellText(1, 1, "2", error));
  EXPECT_EQ(m.working.condition[0].toolwidth, 2.0);
  EXPECT_EQ(m.CondCellText(1, 1), "2.000");
  // Spindle speed is a whole number, so the fraction is cut off, not rounded: 12000.7 becomes
  // 12000.
  EXPECT_TRUE(m.SetCondCellText(5, 9, "12000.7", error));
  EXPECT_EQ(m.working.condition[4].spinspeed, 12000);
  EXPECT_EQ(m.CondCellText(5, 9), "12000");
  EXPECT_TRUE(m.SetCondCellText(3, 9, "1e12", error));
  EXPECT_EQ(m.working.condition[2].spinspeed, 2147483647);  // saturates
  EXPECT_TRUE(m.SetCondCellText(4, 7, "-3.5", error));    // a negative Z is fine
  EXPECT_EQ(m.working.condition[3].fastzpos, -3.5);

  const double before = m.working.condition[1].depth;
  // A true result does not prove that a value was stored; false is kept for text that must be
  // reported through error.
  EXPECT_TRUE(m.SetCondCellText(2, 2, "", error));  // empty: nothing changes
  EXPECT_EQ(m.working.condition[1].depth, before);
  EXPECT_FALSE(m.SetCondCellText(2, 2, "abc", error));
  EXPECT_EQ(error, "'abc' は正しい数値ではありません");
  EXPECT_EQ(m.working.condition[1].depth, before);
  EXPECT_FALSE(m.SetCondCellText(1, 1, "-0.2", error));
  EXPECT_EQ(m.working.condition[0].toolwidth, 2.0);

  // The drilled-hole column has no width, Z step or XY/R speeds.
  for (int row = 1; row <= 9; ++row) {
    const bool locked = row == 1 || row == 3 || row == 5 || row == 6;
    EXPECT_EQ(TPatConvAttrModel::CondCellSelectable(2, row), !locked) << row;
    EXPECT_EQ(m.CondCellText(2, row).empty(), locked) << row;
  }
  const TCUTCONDITION drill = m.working.condition[1];
  // Typing into a locked cell is no error either: the call returns true and drops the text.
  EXPECT_TRUE(m.SetCondCellText(2, 1, "9", error));
  EXPECT_EQ(m.working.condition[1].toolwidth, drill.toolwidth);
}

TEST(PatConvAttrGrid, ApertureCells) {
  TPatConvAttrModel m;
  m.Begin();
  // Row 19 shows aperture[18], as row 6 below edits aperture[5].
  EXPECT_EQ(m.ApCellText(0, 19), "1.00");  // aperture 18 is 1000 µm
  EXPECT_EQ(m.ApCellText(0, 1), "0.10");
  EXPECT_EQ(m.ApCellText(1, 1), "drill");
  std::string error;
  EXPECT_TRUE(m.SetApCellText(2, 6, "0.8", error));
  EXPECT_EQ(m.working.aperture[5].apsize, 0.8);
  EXPECT_EQ(m.ApCellText(2, 6), "0.800");
  EXPECT_TRUE(m.SetApCellText(0, 6, "9", error));  // other columns are ignored
  EXPECT_TRUE(m.SetApCellText(1, 6, "9", error));
  EXPECT_FALSE(m.SetApCellText(2, 6, "-1", error));
  // A comma is no decimal separator here, so "1,5" is refused as a whole and not read as 1.
  EXPECT_FALSE(m.SetApCellText(2, 6, "1,5", error));
  EXPECT_EQ(m.working.aperture[5].apsize, 0.8);
  m.SelectApertureRow(6);
  m.SetSelectedMode(2);
  EXPECT_EQ(m.working.aperture[5].apmode, 2);
  EXPECT_EQ(m.ApCellText(1, 6), "endmill");
  // A mode outside the known ones is ignored, so the endmill mode set just before stays.
  m.SetSelectedMode(7);
  EXPECT_EQ(m.working.aperture[5].apmode, 2);
}

}  // namespace
