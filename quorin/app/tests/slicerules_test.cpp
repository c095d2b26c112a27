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

// Pasted text passes the filter as typed text would; what the edit held
// around it stays as it was.
TEST(SliceRules, InsertedTextIsFilteredAsTyped) {
  struct Case {
    std::u32string before, after, kept;
    std::size_t cursor;
  } cases[] = {
      {U"1.000", U"-5", U"5", 1},                // the whole value replaced
      {U"2", U"-22", U"22", 1},                  // pasted in front of an equal digit
      {U"1.000", U"1.0a-b+00", U"1.000", 3},     // nothing of it passes
      {U"", U"１2e3,4.5 ", U"234.5", 5},         // wide digits, exponent, comma, blank
      {U"-1.000", U"-1.0005", U"-1.0005", 7},    // a sign shown before stays
      {U"3.5", U"3.5", U"3.5", 3},
  };
  for (const Case& c : cases) {
    std::size_t cursor = 99;
    EXPECT_EQ(SliceFilterInserted(c.before, c.after, cursor), c.kept);
    EXPECT_EQ(cursor, c.cursor);
  }
}

// A mistyped number is refused, naming the first edit that holds one; the
// thickness may stay empty.
TEST(SliceRules, TextThatIsNoNumberIsRefused) {
  struct Case {
    TSliceTexts texts;
    int refused;
    const char* message;
  } cases[] = {
      {{"1", "0.5", "4", "", "1..5"}, 4, "'1..5' は正しい数値ではありません"},
      {{"1", "0.5", "4", "0.8", "."}, 4, "'.' は正しい数値ではありません"},
      {{"1.2.3", "0.5", "4", "0.8", "x"}, 0, "'1.2.3' は正しい数値ではありません"},
      {{"1", "-", "4", "0.8", "1"}, 1, "'-' は正しい数値ではありません"},
      {{"1", "0.5", "1e3", "0.8", "1"}, 2, "'1e3' は正しい数値ではありません"},
      {{"1", ".5", "4.", "", "-2.000"}, -1, ""},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(SliceRefusedEdit(c.texts, message), c.refused) << c.message;
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
