// The slot-cut property rules: the key filter, the OK state, the width
// question and the read-back.
#include "quorin/app/slicerules.h"

#include <gtest/gtest.h>

#include "quorin/app/tests/ruletables.h"

namespace {

TEST(SliceRules, KeysOkStateAndWidthQuestion) {
  for (char32_t ch : {U'0', U'9', U'.', U'\b'}) EXPECT_TRUE(SliceKeyAllowed(ch));
  for (char32_t ch : {U'-', U'+', U'a', U'e', U',', U' ', U'１'}) EXPECT_FALSE(SliceKeyAllowed(ch));

  EXPECT_TRUE(SliceOkEnabled({"1", "1", "1", "1", "1"}));
  EXPECT_FALSE(SliceOkEnabled({"1", "", "1", "1", "1"}));

  struct Case {
    const char* tool;
    const char* width;
    bool asks;
  } cases[] = {{"4", "1.999", false}, {"4", "2", true}, {"4", "2.5", true},
               {"x", "0", true},      {"4", "1.2.3", false}, {"", "", true}};
  for (const Case& c : cases) EXPECT_EQ(SliceWidthAsks(c.tool, c.width), c.asks) << c.tool << " " << c.width;
}

TEST(SliceRules, ReadBackKeepsEmptyEditsAndReadsJunkAsZero) {
  TSlicePropValues v = SliceValues();
  SliceReadBack({"2", "", "1.2.3", "", "3.25"}, false, v);
  EXPECT_EQ(v.CutWidth, 2);
  EXPECT_EQ(v.CutStep, 0.5);
  EXPECT_EQ(v.ToolWidth, 0);
  EXPECT_EQ(v.ToolHeight, 0.8);
  EXPECT_EQ(v.Depth, 3.25);
  EXPECT_FALSE(v.Clockwise);
}

}  // namespace
