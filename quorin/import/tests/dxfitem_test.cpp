// Drawing items: colour bits, kinds and the owning list.
#include <gtest/gtest.h>

#include <stdexcept>

#include "quorin/import/dxfitem.h"

namespace {

// Checks that the top colour bit is split off as the text mark, leaving 5 of 0x80000005, and that
// items keep their order and kind.
TEST(DxfItems, ColourBitsAndKinds) {
  TDXFITEMS list;
  list.Emplace<TDXFITEM_LINE>(static_cast<std::int32_t>(0x80000005u), 0, 0, 1, 1, DXF_NO_DEPTH, 1, 3);
  list.Emplace<TDXFITEM_CIRCLE>(256, 0, 0, 1, 0.0, 0, -1);
  list.Emplace<TDXFITEM_ARC>(7, 0, 0, 1, 0, 90, DXF_NO_DEPTH, 1, -1);
  list.Emplace<TDXFITEM_POINT>(1, 2, 3, DXF_NO_DEPTH, 1, -1);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_TRUE(list.GetItem(0)->IsTextStroke());
  EXPECT_EQ(list.GetItem(0)->ColourIndex(), 5);
  EXPECT_EQ(list.GetItem(1)->ColourIndex(), 0);  // by layer selects colour 0
  EXPECT_FALSE(list.GetItem(1)->IsTextStroke());
  EXPECT_EQ(list.GetItem(1)->depth, 0.0);
  EXPECT_EQ(list.GetItem(2)->kind, TDXFITEM_ARC::Kind);
  EXPECT_EQ(list.GetItem(3)->kind, TDXFITEMKIND::Point);
  EXPECT_EQ(list.GetItem(3)->taken, 0);
  // Four items make 0 to 3 valid; the first index past the end must throw.
  EXPECT_THROW(list.GetItem(4), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clearing a list that is already empty must do no harm.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
